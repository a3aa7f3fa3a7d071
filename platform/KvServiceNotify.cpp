/*
 * Sends one datagram holding State to the service manager's socket named in NOTIFY_SOCKET, with a
 * socket made and closed on each call and no state kept between calls.
 */
#include "platform/KvServiceNotify.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <string>

bool KvNotifyServiceManager(std::string_view State) {
    const char* Name = std::getenv("NOTIFY_SOCKET");
    if (!Name || !*Name)
        return false;
    const std::string Path = Name;
    sockaddr_un Address{};
    Address.sun_family = AF_UNIX;
    // Only an absolute path or an @ name is taken, and it must leave room in sun_path: with
    // Linux's 108 bytes, at most 107 characters.
    if (Path.size() >= sizeof Address.sun_path || (Path[0] != '/' && Path[0] != '@'))
        return false;
    std::memcpy(Address.sun_path, Path.data(), Path.size());
    // "@name" is a socket in the abstract namespace: its first byte is 0.
    if (Path[0] == '@')
        Address.sun_path[0] = '\0';
    // The length counts the name's bytes and no terminating NUL, since an abstract name is exactly
    // that many bytes.
    const socklen_t Size = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + Path.size());
    const int Socket = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (Socket < 0)
        return false;
    const ssize_t N = ::sendto(Socket, State.data(), State.size(), MSG_NOSIGNAL,
                               reinterpret_cast<const sockaddr*>(&Address), Size);
    ::close(Socket);
    // A datagram that was only partly sent counts as not sent.
    return N == static_cast<ssize_t>(State.size());
}
