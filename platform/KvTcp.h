#pragma once
// TCP sockets of the print-job listener: a listening socket on a port, of
// IPv6 and IPv4 alike where the system has IPv6 (IPv4 alone where not), the
// connections it accepts (and, for tests and benchmarks, connections made to
// it), and the host name.
//
// Every wait has a time-out, so no peer can hold a connection thread beyond
// what the caller allows. Sends never raise SIGPIPE (MSG_NOSIGNAL); a peer
// that went away makes a send fail. Failures to open or accept come back as
// KvError with ErrGeneral as Code, the system's text and its errno beside;
// the other operations report through their results, for the caller to
// record.

#include <netinet/in.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

class KvError;

// Result of waiting for data on a connection.
enum class KvWaitResult { Ready, TimedOut, Failed };

class KvTcpConnection {
public:
    KvTcpConnection() = default;
    explicit KvTcpConnection(int Socket) : FSocket(Socket) {}
    // A connection accepted from Peer (an IPv4 peer in its IPv4-mapped form).
    KvTcpConnection(int Socket, const sockaddr_in6& Peer) : FSocket(Socket), FPeer(Peer), FPeerKnown(true) {}
    ~KvTcpConnection();
    KvTcpConnection(KvTcpConnection&& Other) noexcept
        : FSocket(Other.FSocket), FPeer(Other.FPeer), FPeerKnown(Other.FPeerKnown), FNoDelay(Other.FNoDelay),
          FReadTimeOutMs(Other.FReadTimeOutMs) {
        Other.FSocket = -1;
        Other.FPeerKnown = false;
    }
    KvTcpConnection& operator=(KvTcpConnection&& Other) noexcept;
    KvTcpConnection(const KvTcpConnection&) = delete;
    KvTcpConnection& operator=(const KvTcpConnection&) = delete;

    bool Valid() const { return FSocket >= 0; }
    int Socket() const { return FSocket; }

    // Small writes (one-byte acknowledgements) leave at once. Throws KvError.
    // A connection accepted by a KvTcpListener has it already.
    void SetNoDelay();
    // The peer's address and its port (asked of the system once a
    // connection): an IPv4 peer in dotted form ("10.1.2.3", also where it
    // came to an IPv6 socket), an IPv6 peer in its text form ("::1"). Throw
    // KvError.
    std::string PeerAddress() const;
    int PeerPort() const;

    // Waits up to TimeoutMs for data or the peer's close. On Failed,
    // ErrorText tells why.
    KvWaitResult WaitReadable(int TimeoutMs, std::string* ErrorText = nullptr) const;
    // Reads what has arrived, at most Max bytes: the count, 0 when the peer
    // closed, -1 on failure (ErrorText tells why). On a connection read with
    // ReceiveWithin it waits no longer than the time-out that set, and on one
    // accepted by a listener that waits with a time-out (Accept's IdleMs) no
    // longer than that.
    int64_t Receive(void* Buffer, size_t Max, std::string* ErrorText = nullptr);
    // Reads what has arrived, at most Max bytes, waiting up to TimeoutMs for
    // the first of them: Ready with the count in Count (0 when the peer
    // closed or Shutdown ended the connection), TimedOut, or Failed
    // (ErrorText tells why). Where data has arrived, or comes within the
    // time, this is one read: the wait is the socket's own receive time-out,
    // set again only when the one set would run past TimeoutMs, or is short
    // beside a long wait.
    KvWaitResult ReceiveWithin(void* Buffer, size_t Max, int TimeoutMs, int64_t& Count,
                               std::string* ErrorText = nullptr);
    // Sends all of Bytes, waiting at most TimeoutMs whenever the peer does
    // not take data. False on failure (ErrorText tells why).
    bool SendAll(std::string_view Bytes, int TimeoutMs = 60000, std::string* ErrorText = nullptr);
    // True when the peer has closed its direction and nothing of it is left
    // to read. Does not wait.
    bool PeerHasClosed() const;
    // Ends our direction of the connection (the peer reads its end).
    void ShutdownSend();
    // Ends both directions: a wait or read on another thread returns at once.
    void Shutdown();
    // The close resets the connection instead of the orderly close.
    void SetLingerZero();
    void Close();

private:
    const sockaddr_in6& Peer() const;

    friend class KvTcpListener;
    int FSocket = -1;
    mutable sockaddr_in6 FPeer{};
    mutable bool FPeerKnown = false;
    bool FNoDelay = false;  // known to be set
    int FReadTimeOutMs = 0; // the socket's receive time-out (0: none)
};

class KvTcpListener {
public:
    KvTcpListener();
    ~KvTcpListener();
    KvTcpListener(const KvTcpListener&) = delete;
    KvTcpListener& operator=(const KvTcpListener&) = delete;

    // Listens on Port of every local address, IPv6 and IPv4 on one socket;
    // on IPv4 alone where the system has no IPv6. Throws KvError; the
    // address being taken by another program is KvIsAddressInUse.
    void Open(int Port);
    bool IsOpen() const { return FSocket >= 0; }
    // Waits for the next connection, at most IdleMs when IdleMs is above 0;
    // an invalid connection when that time ran out, Wake was called or the
    // listener is closed. Several threads may wait at once; each connection
    // goes to one of them. Throws KvError on a failure of the listening
    // socket itself.
    KvTcpConnection Accept(int IdleMs = 0);
    // Makes every waiting (and the next) Accept return at once, and stops
    // taking connections: what follows is Close (or Open again). Thread-safe.
    void Wake();
    bool Woken() const { return FWoken; }
    // Stops listening (Accept must not be running).
    void Close();

private:
    // Small writes leave at once on every connection: the listening socket
    // has TCP_NODELAY, which the system hands on to the connections it
    // accepts; whether it does is asked once (-1: not yet asked).
    KvTcpConnection Accepted(KvTcpConnection Connection);
    int FSocket = -1;
    std::atomic<bool> FWoken{false};
    std::atomic<int> FIdleMs{0}; // the listening socket's receive time-out, which bounds an accept
    std::atomic<int> FNoDelayInherited{-1};
};

// True when the error says that another socket holds the address and port.
bool KvIsAddressInUse(const KvError& Error);

// Connects to Host (dotted IPv4 or IPv6 text) and Port, from the local
// address From (of the same kind; empty: the system's choice). Throws
// KvError.
KvTcpConnection KvTcpConnect(std::string_view Host, int Port, std::string_view From = {});

// This computer's host name; empty when the system has none.
std::string KvHostName();
// True when Address (IPv4 dotted or IPv6 text) lies in Network: one address,
// or an address with "/" and a prefix length ("10.1.0.0/16", "fd00::/8"). An
// entry that does not parse matches nothing.
bool KvAddressInNetwork(std::string_view Address, std::string_view Network);
