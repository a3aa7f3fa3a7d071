#pragma once
// A server that takes every connection and never answers: a print server or
// mail server that hangs. It listens on a free loopback port, accepts each
// connection and keeps it open without reading or writing a byte, until the
// object goes. Tests wait for its connections (WaitForConnections) rather
// than for time. KvTricklePeer, built on it, answers a byte at a time and
// never ends its answer.

#include <poll.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/KvTcp.h"
#include "tests/support/TestSupport.h"

// The other side of C has not closed it (what it sent may lie unread).
inline bool KvPeerStillOpen(const KvTcpConnection& C) {
    pollfd P{C.Socket(), POLLRDHUP, 0};
    return !(::poll(&P, 1, 0) == 1 && (P.revents & (POLLRDHUP | POLLHUP | POLLERR)));
}

class KvSilentPeer {
public:
    KvSilentPeer() {
        FPort = KvOccupyFreePort(FListener, 20000, 29999);
        FThread = std::thread([this] { Serve(); });
    }
    ~KvSilentPeer() {
        FListener.Wake();
        FThread.join();
        FListener.Close();
    }
    KvSilentPeer(const KvSilentPeer&) = delete;
    KvSilentPeer& operator=(const KvSilentPeer&) = delete;

    int Port() const { return FPort; }
    std::string Address() const { return "127.0.0.1:" + std::to_string(FPort); }
    int Connections() const { return FCount; }
    // Waits until Count connections have been taken in all.
    bool WaitForConnections(int Count, const KvChildProcess* Owner = nullptr) const {
        return KvWaitUntil([&] { return FCount >= Count; }, [Owner] { return Owner && !Owner->Running(); });
    }
    // Connections the other side has not closed yet: a client still waits
    // on them.
    int Open() {
        std::lock_guard Lock(FGuard);
        int Count = 0;
        for (const KvTcpConnection& C : FKept)
            Count += KvPeerStillOpen(C) ? 1 : 0;
        return Count;
    }

protected:
    // The connections taken, in order, under FGuard.
    std::mutex FGuard;
    std::vector<KvTcpConnection> FKept;

private:
    void Serve() {
        for (;;) {
            KvTcpConnection C = FListener.Accept();
            if (!C.Valid()) {
                if (FListener.Woken())
                    return;
                continue;
            }
            std::lock_guard Lock(FGuard);
            FKept.push_back(std::move(C));
            ++FCount;
        }
    }

    KvTcpListener FListener;
    int FPort = 0;
    std::atomic<int> FCount{0};
    std::thread FThread;
};

// A server that takes every connection and sends on each, one byte every
// Pause, an answer that never ends: Head, then Filler over and over. It
// reads nothing. A print server or mail server that trickles. Open tells
// how many of its connections the other side has not closed.
class KvTricklePeer : public KvSilentPeer {
public:
    KvTricklePeer(std::string Head, char Filler, std::chrono::milliseconds Pause = std::chrono::seconds(1))
        : FHead(std::move(Head)), FFiller(Filler), FPause(Pause) {
        FTrickle = std::thread([this] { Trickle(); });
    }
    ~KvTricklePeer() {
        {
            std::lock_guard Lock(FGuard);
            FEnd = true;
        }
        FWake.notify_all();
        FTrickle.join();
    }

private:
    void Trickle() {
        std::unique_lock Lock(FGuard);
        while (!FEnd) {
            FWake.wait_for(Lock, FPause, [this] { return FEnd; });
            FSent.resize(FKept.size(), 0);
            for (size_t I = 0; I < FKept.size(); ++I) {
                const char Byte = FSent[I] < FHead.size() ? FHead[FSent[I]] : FFiller;
                if (FKept[I].SendAll(std::string_view(&Byte, 1), 0))
                    ++FSent[I];
            }
        }
    }

    const std::string FHead;
    const char FFiller;
    const std::chrono::milliseconds FPause;
    std::condition_variable FWake;
    bool FEnd = false;
    std::vector<size_t> FSent; // bytes sent on each of FKept
    std::thread FTrickle;
};
