#include "platform/KvSocket.h"

#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "platform/KvError.h"

bool KvSendMessage(int Socket, std::string_view Bytes) {
    for (;;) {
        const ssize_t N = ::send(Socket, Bytes.data(), Bytes.size(), MSG_NOSIGNAL);
        if (N >= 0)
            return static_cast<size_t>(N) == Bytes.size();
        if (errno != EINTR)
            return false;
    }
}

long KvReceiveInto(int Socket, std::string& Out, size_t MaxSize, bool Wait) {
    const int Flags = Wait ? 0 : MSG_DONTWAIT;
    ssize_t Size = 0;
    // A message socket tells the size of its next message when peeked at.
    do
        Size = ::recv(Socket, nullptr, 0, Flags | MSG_PEEK | MSG_TRUNC);
    while (Size < 0 && errno == EINTR);
    if (Size < 0)
        return -1;
    // An empty message and the end of the connection both peek as 0; the
    // receive below tells them apart no more than a plain receive would.
    Out.resize(std::clamp<size_t>(static_cast<size_t>(Size), 1, std::max<size_t>(MaxSize, 1)));
    ssize_t N = 0;
    do
        N = ::recv(Socket, Out.data(), Out.size(), Flags);
    while (N < 0 && errno == EINTR);
    Out.resize(N > 0 ? static_cast<size_t>(N) : 0);
    return static_cast<long>(N);
}

std::optional<std::string> KvReceiveMessage(int Socket, size_t MaxSize) {
    std::string Out;
    if (KvReceiveInto(Socket, Out, MaxSize, true) > 0)
        return Out;
    return std::nullopt;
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
