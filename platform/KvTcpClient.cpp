#include "platform/KvTcpClient.h"

#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <memory>
#include <string>

#include "platform/KvError.h"
#include "platform/KvWaitWhile.h"

namespace {

struct AddrInfoFree {
    void operator()(addrinfo* Info) const { ::freeaddrinfo(Info); }
};

// Waits are cut into slices of this, between which GoOn is asked.
constexpr int SliceMs = 100;

// One connect with a time-out; the socket is left blocking again. -1 with
// errno set on failure.
int ConnectOne(const addrinfo& Addr, int TimeoutMs, const std::function<bool()>& GoOn) {
    const int Socket = ::socket(Addr.ai_family, Addr.ai_socktype | SOCK_CLOEXEC, Addr.ai_protocol);
    if (Socket < 0)
        return -1;
    const int Flags = ::fcntl(Socket, F_GETFL);
    ::fcntl(Socket, F_SETFL, Flags | O_NONBLOCK);
    int Error = 0;
    if (::connect(Socket, Addr.ai_addr, Addr.ai_addrlen) != 0) {
        Error = errno;
        if (Error == EINPROGRESS) {
            const auto Deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(TimeoutMs);
            pollfd P{Socket, POLLOUT, 0};
            int N = 0;
            for (;;) {
                const auto Left =
                    std::chrono::ceil<std::chrono::milliseconds>(Deadline - std::chrono::steady_clock::now())
                        .count();
                if (Left <= 0) {
                    N = 0;
                    break;
                }
                if (GoOn && !GoOn()) {
                    N = -1;
                    errno = ECANCELED;
                    break;
                }
                N = ::poll(&P, 1, static_cast<int>(GoOn ? std::min<int64_t>(Left, SliceMs) : Left));
                if (N < 0 && errno == EINTR)
                    continue;
                if (N != 0)
                    break;
            }
            if (N == 0) {
                Error = ETIMEDOUT;
            } else if (N < 0) {
                Error = errno;
            } else {
                socklen_t Len = sizeof(Error);
                if (::getsockopt(Socket, SOL_SOCKET, SO_ERROR, &Error, &Len) != 0)
                    Error = errno;
            }
        }
    }
    if (Error != 0) {
        ::close(Socket);
        errno = Error;
        return -1;
    }
    ::fcntl(Socket, F_SETFL, Flags & ~O_NONBLOCK);
    return Socket;
}

} // namespace

KvTcpConnection KvTcpConnectHost(std::string_view Host, int Port, int TimeoutMs,
                                 const std::function<bool()>& GoOn) {
    const std::string Where = std::string(Host) + ":" + std::to_string(Port);
    if (Port <= 0 || Port > 65535)
        throw KvError(ErrGeneral, std::strerror(EINVAL), Where, EINVAL);
    addrinfo Hints{};
    Hints.ai_family = AF_UNSPEC;
    Hints.ai_socktype = SOCK_STREAM;
    addrinfo* Raw = nullptr;
    const std::string Name(Host);
    // The resolver cannot be cancelled: its answer is waited for only as long
    // as the caller allows.
    const auto LookUpEnds =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(std::max(TimeoutMs, 0));
    bool Cancelled = false;
    const int Rc = KvGetAddrInfoWhile(Name.c_str(), std::to_string(Port).c_str(), &Hints, &Raw, [&] {
        Cancelled = GoOn && !GoOn();
        return !Cancelled && std::chrono::steady_clock::now() < LookUpEnds;
    });
    if (Rc != 0 || !Raw) {
        if (Rc == EAI_AGAIN && (Cancelled || std::chrono::steady_clock::now() >= LookUpEnds)) {
            const int Why = Cancelled ? ECANCELED : ETIMEDOUT;
            throw KvError(ErrGeneral,
                          Cancelled
                              ? std::string(std::strerror(Why))
                              : "the name service did not answer within " + std::to_string(TimeoutMs) + " ms",
                          Where, Why);
        }
        const std::string Text = Rc == EAI_SYSTEM ? std::strerror(errno) : ::gai_strerror(Rc);
        throw KvError(ErrGeneral, Text, Where, EHOSTUNREACH);
    }
    std::unique_ptr<addrinfo, AddrInfoFree> List(Raw);
    int LastError = ECONNREFUSED;
    for (const addrinfo* Addr = List.get(); Addr; Addr = Addr->ai_next) {
        const int Socket = ConnectOne(*Addr, TimeoutMs, GoOn);
        if (Socket >= 0)
            return KvTcpConnection(Socket);
        LastError = errno;
        if (LastError == ECANCELED)
            break;
    }
    throw KvError(ErrGeneral, std::strerror(LastError), Where, LastError);
}
