#include "platform/KvTcp.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/KvError.h"
#include "platform/KvTcpClient.h"
#include "tests/support/TestSupport.h"

namespace {

// A listener on a free loopback port.
struct TListening {
    KvTcpListener Listener;
    int Port = 0;
    TListening() {
        for (int Try = 0; Try < 50 && !Listener.IsOpen(); ++Try) {
            Port = 20000 + (::getpid() * 7 + Try * 131) % 20000;
            try {
                Listener.Open(Port);
            } catch (const KvError&) {
            }
        }
    }
};

} // namespace

// The listener takes IPv6 and IPv4 senders on one socket; each is named as
// it knows itself, an IPv4 sender in dotted form.
TEST(KvTcp, ListenerTakesIPv6AndIPv4Senders) {
    TListening L;
    ASSERT_TRUE(L.Listener.IsOpen());
    for (const std::string Address : {"127.0.0.1", "::1"}) {
        SCOPED_TRACE(Address);
        KvTcpConnection Client;
        try {
            Client = KvTcpConnect(Address, L.Port);
        } catch (const KvError& E) {
            // A machine without an IPv6 loopback address has no IPv6 to take.
            if (Address == "::1" &&
                (E.Errno() == EADDRNOTAVAIL || E.Errno() == ENETUNREACH || E.Errno() == EAFNOSUPPORT))
                GTEST_SKIP() << "no IPv6 loopback: " << E.what();
            throw;
        }
        KvTcpConnection Served = L.Listener.Accept();
        ASSERT_TRUE(Served.Valid());
        EXPECT_EQ(Served.PeerAddress(), Address);
        ASSERT_TRUE(Client.SendAll("x"));
        char Byte = 0;
        ASSERT_EQ(Served.WaitReadable(KvWaitLimitMs), KvWaitResult::Ready);
        EXPECT_EQ(Served.Receive(&Byte, 1), 1);
        EXPECT_EQ(Byte, 'x');
    }
}

TEST(KvTcp, ConnectionCarriesBytesBothWaysAndSeesTheClose) {
    TListening L;
    ASSERT_TRUE(L.Listener.IsOpen());
    KvTcpConnection Client = KvTcpConnect("127.0.0.1", L.Port);
    KvTcpConnection Served = L.Listener.Accept();
    ASSERT_TRUE(Served.Valid());
    // Acknowledgements of one byte leave at once, from the accept on.
    const auto NoDelay = [](const KvTcpConnection& C) {
        int Value = 0;
        socklen_t Size = sizeof Value;
        return ::getsockopt(C.Socket(), IPPROTO_TCP, TCP_NODELAY, &Value, &Size) == 0 && Value != 0;
    };
    EXPECT_TRUE(NoDelay(Served));
    Served.SetNoDelay();
    EXPECT_TRUE(NoDelay(Served));
    EXPECT_EQ(Served.PeerAddress(), "127.0.0.1");
    EXPECT_GT(Served.PeerPort(), 0);

    // Nothing sent yet: the wait ends without data.
    EXPECT_EQ(Served.WaitReadable(0), KvWaitResult::TimedOut);
    ASSERT_TRUE(Client.SendAll("\x02PRT01\n"));
    ASSERT_EQ(Served.WaitReadable(KvWaitLimitMs), KvWaitResult::Ready);
    char Buffer[64];
    std::string Got;
    while (Got.size() < 7) {
        ASSERT_EQ(Served.WaitReadable(KvWaitLimitMs), KvWaitResult::Ready);
        const int64_t N = Served.Receive(Buffer, sizeof Buffer);
        ASSERT_GT(N, 0);
        Got.append(Buffer, static_cast<size_t>(N));
    }
    EXPECT_EQ(Got, "\x02PRT01\n");
    ASSERT_TRUE(Served.SendAll(std::string(1, '\0')));
    ASSERT_EQ(Client.WaitReadable(KvWaitLimitMs), KvWaitResult::Ready);
    EXPECT_EQ(Client.Receive(Buffer, sizeof Buffer), 1);

    Client.ShutdownSend();
    ASSERT_EQ(Served.WaitReadable(KvWaitLimitMs), KvWaitResult::Ready);
    EXPECT_TRUE(Served.PeerHasClosed());
    EXPECT_EQ(Served.Receive(Buffer, sizeof Buffer), 0);
    Client.Close();
    // A send to a peer that has gone fails; it never raises SIGPIPE.
    std::string Why;
    bool Sent = true;
    for (int I = 0; I < 100 && Sent; ++I)
        Sent = Served.SendAll(std::string(65536, 'x'), 1000, &Why);
    EXPECT_FALSE(Sent);
    EXPECT_FALSE(Why.empty());
}

// A read with a time-out is the listener's only wait for a sender's bytes:
// it ends when bytes come, when the time runs out (and not before), at the
// peer's close, and at a shutdown from another thread (a stopping engine).
TEST(KvTcp, AReadWithATimeOutEndsAtDataTimeCloseOrShutdown) {
    TListening L;
    ASSERT_TRUE(L.Listener.IsOpen());
    KvTcpConnection Client = KvTcpConnect("127.0.0.1", L.Port);
    KvTcpConnection Served = L.Listener.Accept();
    ASSERT_TRUE(Served.Valid());
    char Buffer[64];
    int64_t N = -1;

    const auto Start = std::chrono::steady_clock::now();
    EXPECT_EQ(Served.ReceiveWithin(Buffer, sizeof Buffer, 60, N), KvWaitResult::TimedOut);
    EXPECT_GE(std::chrono::steady_clock::now() - Start, std::chrono::milliseconds(60));
    EXPECT_EQ(Served.ReceiveWithin(Buffer, sizeof Buffer, 0, N), KvWaitResult::TimedOut);

    // A long wait after a short one still waits for bytes that come late.
    EXPECT_EQ(Served.ReceiveWithin(Buffer, sizeof Buffer, 1, N), KvWaitResult::TimedOut);
    std::thread Late([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        Client.SendAll("\x02PRT01\n");
    });
    ASSERT_EQ(Served.ReceiveWithin(Buffer, sizeof Buffer, KvWaitLimitMs, N), KvWaitResult::Ready);
    Late.join();
    std::string Got(Buffer, static_cast<size_t>(N));

    // Moved elsewhere, the connection reads on to the peer's close.
    KvTcpConnection Moved = std::move(Served);
    Client.ShutdownSend();
    for (;;) {
        ASSERT_EQ(Moved.ReceiveWithin(Buffer, sizeof Buffer, KvWaitLimitMs, N), KvWaitResult::Ready);
        if (N == 0)
            break;
        Got.append(Buffer, static_cast<size_t>(N));
    }
    EXPECT_EQ(Got, "\x02PRT01\n");
    EXPECT_TRUE(Moved.PeerHasClosed());

    // A read blocked on a silent peer ends at a shutdown from another thread.
    KvTcpConnection Silent = KvTcpConnect("127.0.0.1", L.Port);
    KvTcpConnection Waiting = L.Listener.Accept();
    KvWaitResult Result = KvWaitResult::Failed;
    std::thread Reader([&] { Result = Waiting.ReceiveWithin(Buffer, sizeof Buffer, KvWaitLimitMs, N); });
    Waiting.Shutdown();
    Reader.join();
    EXPECT_EQ(Result, KvWaitResult::Ready);
    EXPECT_EQ(N, 0);
}

TEST(KvTcp, TakenPortAndRefusedConnectGiveTheirErrors) {
    TListening L;
    ASSERT_TRUE(L.Listener.IsOpen());
    KvTcpListener Second;
    try {
        Second.Open(L.Port);
        ADD_FAILURE() << "a second listener on one port";
    } catch (const KvError& E) {
        EXPECT_TRUE(KvIsAddressInUse(E)) << E.what();
    }
    L.Listener.Close();
    try {
        KvTcpConnect("127.0.0.1", L.Port);
        ADD_FAILURE() << "connected to a closed port";
    } catch (const KvError& E) {
        EXPECT_FALSE(KvIsAddressInUse(E));
        // The system's reason travels beside our own code, never in it.
        EXPECT_EQ(E.Code(), ErrGeneral);
        EXPECT_EQ(E.Errno(), ECONNREFUSED);
        EXPECT_NE(std::string(E.what()).find(std::to_string(L.Port)), std::string::npos) << E.what();
    }
    try {
        KvTcpConnectHost("no-such-host.invalid", L.Port, 1000);
        ADD_FAILURE() << "connected to a host that does not exist";
    } catch (const KvError& E) {
        EXPECT_EQ(E.Code(), ErrGeneral);
        EXPECT_EQ(E.Errno(), EHOSTUNREACH);
    }
}

TEST(KvTcp, WakeEndsAWaitingAccept) {
    TListening L;
    ASSERT_TRUE(L.Listener.IsOpen());
    bool Valid = true;
    std::thread Waiter([&] { Valid = L.Listener.Accept().Valid(); });
    L.Listener.Wake();
    Waiter.join();
    EXPECT_FALSE(Valid);
    EXPECT_FALSE(L.Listener.Accept().Valid());
    // Opened again (a stopped listener started again), it takes connections.
    L.Listener.Close();
    L.Listener.Open(L.Port);
    KvTcpConnection Client = KvTcpConnect("127.0.0.1", L.Port);
    EXPECT_TRUE(L.Listener.Accept().Valid());
}

// The listener's threads wait in the accept itself: each connection goes to
// one of them, a wait with a limit ends empty when it passes, and Wake ends
// every wait at once.
TEST(KvTcp, ThreadsWaitingInTheAcceptEachTakeOneConnection) {
    TListening L;
    ASSERT_TRUE(L.Listener.IsOpen());
    const auto Start = std::chrono::steady_clock::now();
    EXPECT_FALSE(L.Listener.Accept(60).Valid());
    EXPECT_GE(std::chrono::steady_clock::now() - Start, std::chrono::milliseconds(60));
    EXPECT_FALSE(L.Listener.Woken());

    constexpr int Waiters = 3;
    std::atomic<int> Taken{0};
    std::vector<std::thread> Threads;
    for (int I = 0; I < Waiters; ++I)
        Threads.emplace_back([&] {
            if (L.Listener.Accept(KvWaitLimitMs).Valid())
                ++Taken;
        });
    std::vector<KvTcpConnection> Clients;
    for (int I = 0; I < Waiters; ++I)
        Clients.push_back(KvTcpConnect("127.0.0.1", L.Port));
    for (std::thread& T : Threads)
        T.join();
    EXPECT_EQ(Taken, Waiters);

    Threads.clear();
    for (int I = 0; I < Waiters; ++I)
        Threads.emplace_back([&] {
            if (L.Listener.Accept(KvWaitLimitMs).Valid())
                ++Taken;
        });
    L.Listener.Wake();
    for (std::thread& T : Threads)
        T.join();
    EXPECT_EQ(Taken, Waiters);
    EXPECT_TRUE(L.Listener.Woken());
}

TEST(KvTcp, HostNamesResolveForTheClients) {
    TListening L;
    ASSERT_TRUE(L.Listener.IsOpen());
    KvTcpConnection Client = KvTcpConnectHost("localhost", L.Port, KvWaitLimitMs);
    EXPECT_TRUE(Client.Valid());
    EXPECT_TRUE(L.Listener.Accept().Valid());
    EXPECT_FALSE(KvHostName().empty());
}

// The client allow-list's rule: an address, or a network with its prefix
// length, IPv4 or IPv6; IPv4 addresses also in their IPv4-mapped IPv6 form.
TEST(KvTcp, AddressesLieInTheirNetworks) {
    struct TNetworkCase {
        const char* Address;
        const char* Network;
        bool In;
    };
    const TNetworkCase Cases[] = {
        {"192.0.2.7", "192.0.2.7", true},
        {"192.0.2.7", "192.0.2.8", false},
        {"10.200.3.4", "10.0.0.0/8", true},
        {"11.0.0.1", "10.0.0.0/8", false},
        {"192.0.2.130", "192.0.2.128/25", true},
        {"192.0.2.127", "192.0.2.128/25", false},
        {"203.0.113.9", "0.0.0.0/0", true},
        {"2001:db8:1::5", "2001:db8::/32", true},
        {"2001:db9::5", "2001:db8::/32", false},
        {"::1", "::1", true},
        {"::1", "::1/128", true},
        {"fe80::1", "::1", false},
        {"192.0.2.7", "::ffff:192.0.2.0/120", true},
        {"::ffff:192.0.2.7", "192.0.2.0/24", true},
        {"2001:db8::1", "0.0.0.0/0", false},
        {"192.0.2.7", "::/0", true},
        // Entries that do not parse match nothing.
        {"192.0.2.7", "192.0.2.0/33", false},
        {"192.0.2.7", "192.0.2.0/", false},
        {"192.0.2.7", "192.0.2.0/-1", false},
        {"192.0.2.7", "192.0.2.0/8x", false},
        {"192.0.2.7", "192.0.2.999", false},
        {"192.0.2.7", "", false},
        {"192.0.2.7", "host.example.com", false},
        {"2001:db8::1", "2001:db8::/129", false},
        {"", "0.0.0.0/0", false},
    };
    for (const TNetworkCase& C : Cases)
        EXPECT_EQ(KvAddressInNetwork(C.Address, C.Network), C.In) << C.Address << " in " << C.Network;
}
