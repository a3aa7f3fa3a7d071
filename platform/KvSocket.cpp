/*
 * Wraps the socket calls the message protocol needs. Sends and receives are retried when a signal
 * interrupts them, and MSG_NOSIGNAL keeps a vanished peer from raising SIGPIPE. A reader peeks a
 * message's size with KvNextMessageSize and then sizes its receive buffer to it. KvUnsentBytes
 * reads the kernel's count of queued output.
 */
#include "platform/KvSocket.h"

#include <linux/sockios.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "platform/KvError.h"

bool KvSendMessage(int Socket, std::string_view Bytes) {
    for (;;) {
        const ssize_t N = ::send(Socket, Bytes.data(), Bytes.size(), MSG_NOSIGNAL);
        // Fewer bytes than asked is reported as a failure and not resent, since the rest would go
        // out as a separate message.
        if (N >= 0)
            return static_cast<size_t>(N) == Bytes.size();
        if (errno != EINTR)
            return false;
    }
}

KvTrySend KvTrySendMessage(int Socket, std::string_view Bytes) {
    for (;;) {
        const ssize_t N = ::send(Socket, Bytes.data(), Bytes.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (N >= 0)
            return static_cast<size_t>(N) == Bytes.size() ? KvTrySend::Sent : KvTrySend::Failed;
        if (errno == EAGAIN || errno == EWOULDBLOCK)
            return KvTrySend::Full;
        if (errno != EINTR)
            return KvTrySend::Failed;
    }
}

bool KvHasUnreadMessages(int Socket) {
    // A local socket counts what it sent until the reader has taken it.
    return KvUnsentBytes(Socket) > 0;
}

long KvUnsentBytes(int Socket) {
    int Pending = 0;
    // SIOCOUTQ gives the bytes still queued for output; an invalid socket or a failed ioctl gives
    // -1.
    if (Socket < 0 || ::ioctl(Socket, SIOCOUTQ, &Pending) != 0)
        return -1;
    return Pending;
}

std::vector<size_t> KvWaitWritable(const std::vector<int>& Sockets, int TimeoutMs) {
    std::vector<pollfd> Fds;
    for (const int Socket : Sockets)
        Fds.push_back({Socket, POLLOUT, 0});
    std::vector<size_t> Ready;
    // A negative timeout is raised to 0 so poll never waits without end; a timeout or a poll error
    // gives an empty list.
    if (::poll(Fds.data(), Fds.size(), std::max(TimeoutMs, 0)) <= 0)
        return Ready;
    for (size_t I = 0; I < Fds.size(); ++I)
        if (Fds[I].revents != 0)
            Ready.push_back(I);
    return Ready;
}

long KvNextMessageSize(int Socket, bool Wait) {
    ssize_t Size = 0;
    do
        Size = ::recv(Socket, nullptr, 0, (Wait ? 0 : MSG_DONTWAIT) | MSG_PEEK | MSG_TRUNC);
    while (Size < 0 && errno == EINTR);
    return static_cast<long>(Size);
}

std::optional<std::string> KvReceiveMessage(int Socket, size_t MaxSize) {
    const long Size = KvNextMessageSize(Socket, true);
    if (Size < 0)
        return std::nullopt;
    // An empty message and the end of the connection both peek as 0; the
    // receive tells them apart no more than a plain receive would.
    std::string Out(std::clamp<size_t>(static_cast<size_t>(Size), 1, std::max<size_t>(MaxSize, 1)), '\0');
    for (;;) {
        const ssize_t N = ::recv(Socket, Out.data(), Out.size(), 0);
        if (N > 0) {
            Out.resize(static_cast<size_t>(N));
            return Out;
        }
        if (N < 0 && errno == EINTR)
            continue;
        // recv returning 0 (an empty message or the end) and any failure other than EINTR both
        // give nullopt.
        return std::nullopt;
    }
}

std::pair<int, int> KvMessageSocketPair() {
    int Fds[2];
    if (::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, Fds) != 0)
        throw KvError::FromErrno("Cannot create", "socket pair", errno);
    return {Fds[0], Fds[1]};
}

void KvCloseSocket(int Socket) {
    if (Socket >= 0)
        ::close(Socket);
}

void KvShutdownSocket(int Socket) {
    if (Socket >= 0)
        ::shutdown(Socket, SHUT_RDWR);
}
