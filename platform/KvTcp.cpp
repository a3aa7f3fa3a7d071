/*
 * Serves TCP for the service over POSIX sockets: a listener, its connections, outgoing connects
 * and address matching. KvTcpListener::Open makes one socket that takes IPv6 and IPv4 peers, and
 * falls back to IPv4 alone where IPv6 is missing. Accept waits inside accept4, bounded by the
 * socket's receive time-out and ended by Wake. Accepted hands each new KvTcpConnection the
 * listener's TCP_NODELAY state and receive time-out, which ReceiveWithin then reuses. Peer
 * addresses are kept in IPv6 form, with IPv4 peers IPv4-mapped, which is also the form
 * KvAddressInNetwork compares in.
 */
#include "platform/KvTcp.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/time.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <string>

#include "platform/KvError.h"

namespace {

// A failed system call: the system's text, its errno beside our code.
KvError SystemError(int Errno, std::string_view Where) {
    // The errno is kept on the error as well as turned into text, so callers such as
    // KvIsAddressInUse can test it.
    return KvError(ErrGeneral, std::strerror(Errno), std::string(Where), Errno);
}

// ErrorText may be null when the caller only wants the result.
void SetError(std::string* ErrorText, int Errno) {
    if (ErrorText)
        *ErrorText = std::strerror(Errno);
}

// An IPv4 address and port in the IPv4-mapped form of IPv6.
sockaddr_in6 MappedOf(const sockaddr_in& V4) {
    sockaddr_in6 Out{};
    Out.sin6_family = AF_INET6;
    Out.sin6_port = V4.sin_port;
    Out.sin6_addr.s6_addr[10] = Out.sin6_addr.s6_addr[11] = 0xFF;
    std::memcpy(Out.sin6_addr.s6_addr + 12, &V4.sin_addr, 4);
    return Out;
}

// A peer's address as accept or getpeername gave it, in IPv6 form; false
// for a family that is neither.
bool PeerOf(const sockaddr_storage& Addr, socklen_t Len, sockaddr_in6& Out) {
    // The length check keeps a short address from being copied as a full one.
    if (Addr.ss_family == AF_INET6 && Len >= sizeof(sockaddr_in6)) {
        std::memcpy(&Out, &Addr, sizeof Out);
        return true;
    }
    if (Addr.ss_family == AF_INET && Len >= sizeof(sockaddr_in)) {
        sockaddr_in V4{};
        std::memcpy(&V4, &Addr, sizeof V4);
        Out = MappedOf(V4);
        return true;
    }
    return false;
}

} // namespace

// Looked up once and cached until Close. It throws when getpeername fails, or when the peer is
// neither IPv4 nor IPv6 (EAFNOSUPPORT).
const sockaddr_in6& KvTcpConnection::Peer() const {
    if (!FPeerKnown) {
        sockaddr_storage Addr{};
        socklen_t Len = sizeof(Addr);
        if (::getpeername(FSocket, reinterpret_cast<sockaddr*>(&Addr), &Len) != 0)
            throw SystemError(errno, "peer address of the connection");
        if (!PeerOf(Addr, Len, FPeer))
            throw SystemError(EAFNOSUPPORT, "peer address of the connection");
        FPeerKnown = true;
    }
    return FPeer;
}

KvTcpConnection::~KvTcpConnection() { Close(); }

// Closes its own socket first, then takes the other's. The moved-from object is left at -1 so its
// destructor closes nothing.
KvTcpConnection& KvTcpConnection::operator=(KvTcpConnection&& Other) noexcept {
    if (this != &Other) {
        Close();
        FSocket = Other.FSocket;
        FPeer = Other.FPeer;
        FPeerKnown = Other.FPeerKnown;
        FNoDelay = Other.FNoDelay;
        FReadTimeOutMs = Other.FReadTimeOutMs;
        Other.FSocket = -1;
        Other.FPeerKnown = false;
    }
    return *this;
}

// Does nothing when FNoDelay is already true, which Accepted sets when the connection inherited
// the option from the listener.
void KvTcpConnection::SetNoDelay() {
    if (FNoDelay)
        return;
    const int On = 1;
    if (::setsockopt(FSocket, IPPROTO_TCP, TCP_NODELAY, &On, sizeof(On)) != 0)
        throw SystemError(errno, "TCP_NODELAY on the connection");
    FNoDelay = true;
}

std::string KvTcpConnection::PeerAddress() const {
    const sockaddr_in6& Addr = Peer();
    char Text[INET6_ADDRSTRLEN] = {};
    // An IPv4 peer on the IPv6 socket is named as IPv4: as the sender knows
    // itself, and as [LPD] ALLOW and the job's HOST name it.
    const bool Mapped = IN6_IS_ADDR_V4MAPPED(&Addr.sin6_addr);
    // For a mapped address only the last four bytes are formatted, as IPv4.
    const void* Bytes = Mapped ? static_cast<const void*>(Addr.sin6_addr.s6_addr + 12) : &Addr.sin6_addr;
    if (!::inet_ntop(Mapped ? AF_INET : AF_INET6, Bytes, Text, sizeof(Text)))
        throw SystemError(errno, "peer address of the connection");
    return Text;
}

int KvTcpConnection::PeerPort() const { return ntohs(Peer().sin6_port); }

// A negative time-out becomes 0, so poll only looks and does not wait. After EINTR poll is called
// again with the whole time-out.
KvWaitResult KvTcpConnection::WaitReadable(int TimeoutMs, std::string* ErrorText) const {
    pollfd P{FSocket, POLLIN, 0};
    for (;;) {
        const int N = ::poll(&P, 1, TimeoutMs < 0 ? 0 : TimeoutMs);
        if (N > 0)
            return KvWaitResult::Ready; // data, the peer's close or an error the read reports
        if (N == 0)
            return KvWaitResult::TimedOut;
        if (errno == EINTR)
            continue;
        SetError(ErrorText, errno);
        return KvWaitResult::Failed;
    }
}

// Returns the byte count, 0 when the peer closed in order, or -1 on failure. The read waits as
// long as any receive time-out set on the socket allows.
int64_t KvTcpConnection::Receive(void* Buffer, size_t Max, std::string* ErrorText) {
    for (;;) {
        const ssize_t N = ::recv(FSocket, Buffer, Max, 0);
        if (N >= 0)
            return N;
        if (errno == EINTR)
            continue;
        SetError(ErrorText, errno);
        return -1;
    }
}

// Bounds the read with SO_RCVTIMEO rather than poll. FReadTimeOutMs remembers what is set on the
// socket, so most calls skip setsockopt. The deadline is fixed once; each EAGAIN recomputes Left,
// and TimedOut comes when Left reaches 0. Count is written only on Ready.
KvWaitResult KvTcpConnection::ReceiveWithin(void* Buffer, size_t Max, int TimeoutMs, int64_t& Count,
                                            std::string* ErrorText) {
    using std::chrono::milliseconds;
    using std::chrono::steady_clock;
    const steady_clock::time_point Deadline =
        steady_clock::now() + milliseconds(TimeoutMs < 0 ? 0 : TimeoutMs);
    for (int Left = TimeoutMs;;) {
        if (Left <= 0)
            return KvWaitResult::TimedOut;
        // The time-out set is kept while it ends no later than the wait (a
        // wait's own rounding aside) and is not a short one left from the end
        // of an earlier wait: a read that comes back early only looks at the
        // clock again.
        const bool RunsPast = FReadTimeOutMs > int64_t{Left} + Left / 256;
        // For Left 10000, a kept 300 (under 1000 and under 5000) is replaced; a kept 2000 stays,
        // and its expiry only loops back here.
        const bool TooShort = FReadTimeOutMs < 1000 && FReadTimeOutMs < Left / 2;
        if (FReadTimeOutMs == 0 || RunsPast || TooShort) {
            // Milliseconds split for timeval: 2500 gives 2 s and 500000 µs.
            const timeval Time{Left / 1000, (Left % 1000) * 1000};
            if (::setsockopt(FSocket, SOL_SOCKET, SO_RCVTIMEO, &Time, sizeof Time) != 0) {
                SetError(ErrorText, errno);
                return KvWaitResult::Failed;
            }
            FReadTimeOutMs = Left;
        }
        const ssize_t N = ::recv(FSocket, Buffer, Max, 0);
        if (N >= 0) {
            Count = N;
            return KvWaitResult::Ready;
        }
        // EAGAIN and EWOULDBLOCK are the receive time-out running out, not a failure.
        if (errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK) {
            SetError(ErrorText, errno);
            return KvWaitResult::Failed;
        }
        const auto Rest = std::chrono::duration_cast<milliseconds>(Deadline - steady_clock::now()).count();
        // Clamped so a deadline already passed gives Left 0 and ends the loop as TimedOut.
        Left = Rest <= 0 ? 0 : static_cast<int>(Rest);
    }
}

// MSG_DONTWAIT makes each send non-blocking without changing the socket's mode. MSG_NOSIGNAL turns
// a closed peer into an EPIPE error instead of a signal. TimeoutMs bounds each stall of a full
// send buffer, not the whole send.
bool KvTcpConnection::SendAll(std::string_view Bytes, int TimeoutMs, std::string* ErrorText) {
    size_t Done = 0;
    while (Done < Bytes.size()) {
        const ssize_t N =
            ::send(FSocket, Bytes.data() + Done, Bytes.size() - Done, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (N > 0) {
            Done += static_cast<size_t>(N);
            continue;
        }
        if (N < 0 && errno == EINTR)
            continue;
        if (N < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            pollfd P{FSocket, POLLOUT, 0};
            const int R = ::poll(&P, 1, TimeoutMs);
            // A signal during poll retries the send rather than failing.
            if (R > 0 || (R < 0 && errno == EINTR))
                continue;
            // A stall that outlasts TimeoutMs is reported with the text of ETIMEDOUT.
            SetError(ErrorText, R == 0 ? ETIMEDOUT : errno);
            return false;
        }
        // A send that returns 0 is reported as EPIPE.
        SetError(ErrorText, N < 0 ? errno : EPIPE);
        return false;
    }
    return true;
}

// Peeks one byte without waiting. Only a result of 0, an orderly close with nothing unread,
// answers true; pending data or nothing yet (EAGAIN) answers false.
bool KvTcpConnection::PeerHasClosed() const {
    char Byte;
    return FSocket >= 0 && ::recv(FSocket, &Byte, 1, MSG_PEEK | MSG_DONTWAIT) == 0;
}

// Half-close: the peer sees end of stream while this side can still read.
void KvTcpConnection::ShutdownSend() {
    if (FSocket >= 0)
        ::shutdown(FSocket, SHUT_WR);
}

void KvTcpConnection::Shutdown() {
    if (FSocket >= 0)
        ::shutdown(FSocket, SHUT_RDWR);
}

// Linger on with zero seconds makes close drop unsent data and reset the connection instead of
// closing it in order.
void KvTcpConnection::SetLingerZero() {
    const linger L{1, 0};
    if (FSocket >= 0)
        ::setsockopt(FSocket, SOL_SOCKET, SO_LINGER, &L, sizeof(L));
}

// FPeerKnown is cleared so a cached peer is not reported for a closed socket.
void KvTcpConnection::Close() {
    if (FSocket >= 0)
        ::close(FSocket);
    FSocket = -1;
    FPeerKnown = false;
}

KvTcpListener::KvTcpListener() = default;

KvTcpListener::~KvTcpListener() { Close(); }

// Closes any socket opened before. It tries IPv6 first; a port outside 1 to 65535 throws before
// any socket is made.
void KvTcpListener::Open(int Port) {
    Close();
    const std::string Where = "port " + std::to_string(Port);
    if (Port <= 0 || Port > 65535)
        throw KvError(ErrGeneral, "Invalid TCP port number.", Where, EINVAL);
    // One socket for IPv6 and IPv4 senders; a system without IPv6 (the
    // module not loaded, or switched off) listens on IPv4 alone.
    int S = ::socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // EAFNOSUPPORT means the system has no IPv6; any other failure is thrown.
    bool V6 = S >= 0;
    if (!V6 && errno != EAFNOSUPPORT)
        throw KvError::FromErrno("create", "the listening socket", errno);
    for (;;) {
        if (!V6)
            S = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (S < 0)
            throw KvError::FromErrno("create", "the listening socket", errno);
        // A restarted engine takes its port back while old connections linger.
        const int On = 1, Off = 0;
        ::setsockopt(S, SOL_SOCKET, SO_REUSEADDR, &On, sizeof(On));
        // -1 means the option was set on the listener, and the first accepted connection will show
        // whether the system passed it on; 0 means it was not set.
        FNoDelayInherited = ::setsockopt(S, IPPROTO_TCP, TCP_NODELAY, &On, sizeof(On)) == 0 ? -1 : 0;
        int Bound = -1;
        if (V6) {
            ::setsockopt(S, IPPROTO_IPV6, IPV6_V6ONLY, &Off, sizeof(Off));
            sockaddr_in6 Addr{};
            Addr.sin6_family = AF_INET6;
            Addr.sin6_addr = in6addr_any;
            Addr.sin6_port = htons(static_cast<uint16_t>(Port));
            Bound = ::bind(S, reinterpret_cast<sockaddr*>(&Addr), sizeof(Addr));
        } else {
            sockaddr_in Addr{};
            Addr.sin_family = AF_INET;
            Addr.sin_addr.s_addr = htonl(INADDR_ANY);
            Addr.sin_port = htons(static_cast<uint16_t>(Port));
            Bound = ::bind(S, reinterpret_cast<sockaddr*>(&Addr), sizeof(Addr));
        }
        // 128 is the backlog of connections waiting to be accepted.
        if (Bound == 0 && ::listen(S, 128) == 0)
            break;
        const int E = errno;
        ::close(S);
        // IPv6 that is present but switched off fails at bind; the socket is already closed, so
        // the loop starts over with IPv4.
        if (V6 && Bound != 0 && (E == EADDRNOTAVAIL || E == EAFNOSUPPORT)) {
            V6 = false;
            continue;
        }
        throw SystemError(E, Where);
    }
    // FIdleMs 0 matches a fresh socket with no receive time-out, so Accept sets one only for a
    // positive IdleMs.
    FWoken = false;
    FIdleMs = 0;
    FSocket = S;
}

// Returns an empty connection when woken, closed, or when IdleMs passed with no connection.
KvTcpConnection KvTcpListener::Accept(int IdleMs) {
    // The wait is the accept itself: Wake shuts the listening socket down,
    // which ends it, and the socket's receive time-out bounds it.
    if (IdleMs < 0)
        IdleMs = 0;
    // setsockopt runs only when IdleMs differs from the last call. On failure FIdleMs becomes -1,
    // so the next call sets it again.
    if (FSocket >= 0 && FIdleMs.exchange(IdleMs) != IdleMs) {
        const timeval Time{IdleMs / 1000, (IdleMs % 1000) * 1000};
        if (::setsockopt(FSocket, SOL_SOCKET, SO_RCVTIMEO, &Time, sizeof Time) != 0) {
            FIdleMs = -1;
            throw KvError::FromErrno("set the wait of", "the listening socket", errno);
        }
    }
    for (;;) {
        if (FSocket < 0 || FWoken)
            return {};
        sockaddr_storage Addr{};
        socklen_t Len = sizeof(Addr);
        const int C = ::accept4(FSocket, reinterpret_cast<sockaddr*>(&Addr), &Len, SOCK_CLOEXEC);
        // A connection taken after Wake is dropped with a reset when Late goes out of scope.
        if (C >= 0 && FWoken) {
            KvTcpConnection Late(C);
            Late.SetLingerZero();
            return {};
        }
        // The address from accept4 is cached on the connection; otherwise Peer looks it up later.
        if (sockaddr_in6 Peer{}; C >= 0 && PeerOf(Addr, Len, Peer))
            return Accepted(KvTcpConnection(C, Peer));
        if (C >= 0)
            return Accepted(KvTcpConnection(C));
        // With IdleMs positive, EAGAIN is the idle time-out; with IdleMs 0 it falls to the retry
        // list below.
        if (FWoken || (IdleMs > 0 && (errno == EAGAIN || errno == EWOULDBLOCK)))
            return {};
        // A connection that was reset before we took it, or a short shortage
        // of descriptors, is no reason to stop listening.
        if (errno == EINTR || errno == ECONNABORTED || errno == EAGAIN || errno == EPROTO ||
            errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) {
            // A 50 ms pause for a shortage of descriptors or memory keeps the loop from spinning.
            if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM)
                ::poll(nullptr, 0, 50);
            continue;
        }
        throw KvError::FromErrno("accept on", "the listening socket", errno);
    }
}

// The first accepted connection settles FNoDelayInherited from -1 to 1 or 0 via getsockopt; later
// ones reuse the answer.
KvTcpConnection KvTcpListener::Accepted(KvTcpConnection Connection) {
    if (FNoDelayInherited < 0) {
        int Value = 0;
        socklen_t Size = sizeof Value;
        FNoDelayInherited =
            ::getsockopt(Connection.FSocket, IPPROTO_TCP, TCP_NODELAY, &Value, &Size) == 0 && Value != 0 ? 1
                                                                                                         : 0;
    }
    Connection.FNoDelay = FNoDelayInherited == 1;
    // The system hands the listening socket's receive time-out on too: a
    // read of the connection waits no longer than that until one is set.
    Connection.FReadTimeOutMs = std::max(FIdleMs.load(), 0);
    return Connection;
}

// FWoken is set before the shutdown, so an accept4 that returns because of it sees the flag.
void KvTcpListener::Wake() {
    FWoken = true;
    if (FSocket >= 0)
        ::shutdown(FSocket, SHUT_RDWR);
}

void KvTcpListener::Close() {
    if (FSocket >= 0)
        ::close(FSocket);
    FSocket = -1;
}

// Tells a port that is already taken from other failures, by the errno Open keeps on its bind
// error.
bool KvIsAddressInUse(const KvError& Error) { return Error.Errno() == EADDRINUSE; }

// Host and From must be literal IP addresses; no name is looked up. From binds the local address
// with port 0, so the system picks the port. The connect blocks, and is called again after EINTR.
KvTcpConnection KvTcpConnect(std::string_view Host, int Port, std::string_view From) {
    // An address text as a socket address of its own family.
    const auto AddressOf = [](const std::string& Text, int Port, sockaddr_storage& Out) -> socklen_t {
        Out = {};
        auto* V4 = reinterpret_cast<sockaddr_in*>(&Out);
        if (::inet_pton(AF_INET, Text.c_str(), &V4->sin_addr) == 1) {
            V4->sin_family = AF_INET;
            V4->sin_port = htons(static_cast<uint16_t>(Port));
            return sizeof(sockaddr_in);
        }
        auto* V6 = reinterpret_cast<sockaddr_in6*>(&Out);
        if (::inet_pton(AF_INET6, Text.c_str(), &V6->sin6_addr) == 1) {
            V6->sin6_family = AF_INET6;
            V6->sin6_port = htons(static_cast<uint16_t>(Port));
            return sizeof(sockaddr_in6);
        }
        throw KvError(ErrGeneral, "Not an IP address.", Text, EINVAL);
    };
    const std::string HostText(Host);
    sockaddr_storage Addr{};
    const socklen_t Len = AddressOf(HostText, Port, Addr);
    // The connection owns the socket from here, so each throw below closes it.
    KvTcpConnection C(::socket(Addr.ss_family, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!C.Valid())
        throw KvError::FromErrno("create", "a socket", errno);
    if (!From.empty()) {
        const std::string FromText(From);
        sockaddr_storage Local{};
        const socklen_t LocalLen = AddressOf(FromText, 0, Local);
        if (::bind(C.Socket(), reinterpret_cast<sockaddr*>(&Local), LocalLen) != 0)
            throw KvError::FromErrno("bind to", FromText, errno);
    }
    for (;;) {
        if (::connect(C.Socket(), reinterpret_cast<sockaddr*>(&Addr), Len) == 0)
            return C;
        if (errno != EINTR)
            throw KvError::FromErrno("connect to", HostText + ":" + std::to_string(Port), errno);
    }
}

std::string KvHostName() {
    char Name[256] = {};
    // One byte is kept back from the zeroed buffer, so a truncated name still ends with a null.
    // Failure gives an empty name.
    if (::gethostname(Name, sizeof(Name) - 1) != 0)
        return {};
    return Name;
}

namespace {

// The bytes of an IPv4 or IPv6 address text (IPv4 also as IPv4-mapped IPv6).
bool AddressBytes(const std::string& Text, unsigned char (&Bytes)[16], int& Bits) {
    // IPv4 is tried first and stored mapped, with Bits 32: only the last 32 of the 128 bits are
    // the address.
    in_addr V4{};
    if (::inet_pton(AF_INET, Text.c_str(), &V4) == 1) {
        std::memset(Bytes, 0, sizeof Bytes);
        Bytes[10] = Bytes[11] = 0xFF;
        std::memcpy(Bytes + 12, &V4, 4);
        Bits = 32;
        return true;
    }
    in6_addr V6{};
    if (::inet_pton(AF_INET6, Text.c_str(), &V6) == 1) {
        std::memcpy(Bytes, &V6, 16);
        Bits = 128;
        return true;
    }
    return false;
}

} // namespace

bool KvAddressInNetwork(std::string_view Address, std::string_view Network) {
    const size_t Slash = Network.find('/');
    unsigned char Have[16], Want[16];
    int HaveBits = 0, WantBits = 0;
    if (!AddressBytes(std::string(Address), Have, HaveBits) ||
        !AddressBytes(std::string(Network.substr(0, Slash)), Want, WantBits))
        return false;
    int Prefix = WantBits;
    if (Slash != std::string_view::npos) {
        const std::string_view Length = Network.substr(Slash + 1);
        Prefix = -1;
        // The length must be one to three digits and no more than the network's width; otherwise
        // Prefix stays -1 and the answer is false.
        if (!Length.empty() && Length.size() <= 3 &&
            Length.find_first_not_of("0123456789") == std::string_view::npos)
            Prefix = std::stoi(std::string(Length));
        if (Prefix < 0 || Prefix > WantBits)
            return false;
    }
    // IPv4 prefixes count within the last 32 bits of the mapped form.
    const int Skip = 128 - WantBits;
    const int Total = Skip + Prefix;
    for (int Bit = 0; Bit < Total; ++Bit) {
        // Bits are taken high bit first within each byte.
        const unsigned char Mask = static_cast<unsigned char>(0x80 >> (Bit % 8));
        if ((Have[Bit / 8] & Mask) != (Want[Bit / 8] & Mask))
            return false;
    }
    return true;
}
