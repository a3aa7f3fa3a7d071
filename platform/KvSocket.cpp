#include "platform/KvSocket.h"

#include <sys/socket.h>
#include <unistd.h>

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

std::optional<std::string> KvReceiveMessage(int Socket, size_t MaxSize) {
    std::string Out(MaxSize, '\0');
    for (;;) {
        const ssize_t N = ::recv(Socket, Out.data(), Out.size(), 0);
        if (N > 0) {
            Out.resize(static_cast<size_t>(N));
            return Out;
        }
        if (N < 0 && errno == EINTR)
            continue;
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
