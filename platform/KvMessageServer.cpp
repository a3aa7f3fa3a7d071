/*
 * Wraps AF_UNIX SOCK_SEQPACKET sockets for both ends. The free functions connect, check a peer's
 * credentials, set time-outs and take one message at a time. KvMessageServer owns a listening
 * socket, its file path and a wake-up pipe. Listen comes first; Accept and AcceptOrRead then poll
 * the listener together with the pipe, so the byte Unblock writes ends their waits, and each
 * accepted peer must pass KvPeerAllowed. Close, also run by the destructor, releases all three.
 */
#include "platform/KvMessageServer.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include "platform/KvAccounts.h"
#include "platform/KvError.h"
#include "platform/KvPath.h"
#include "platform/KvSocket.h"

namespace {

sockaddr_un AddressOf(const std::string& Path) {
    sockaddr_un Address{};
    Address.sun_family = AF_UNIX;
    // Throws when Path and its terminating NUL would not fit sun_path, so the copy below always
    // has room for Path.size() + 1 bytes.
    if (Path.size() >= sizeof Address.sun_path)
        throw KvError(ErrGeneral, "Socket path too long", Path);
    std::memcpy(Address.sun_path, Path.c_str(), Path.size() + 1);
    return Address;
}

} // namespace

bool KvPeerAllowed(int Socket) {
    ucred Peer{};
    socklen_t Size = sizeof Peer;
    if (::getsockopt(Socket, SOL_SOCKET, SO_PEERCRED, &Peer, &Size) != 0)
        return false;
    if (Peer.uid == 0 || Peer.uid == ::geteuid() || Peer.gid == ::getegid())
        return true;
    return KvAccountInGroup(Peer.uid, ::getegid());
}

void KvSetSocketTimeouts(int Socket, int SendMs, int ReceiveMs) {
    // Milliseconds are split into seconds and microseconds: 2500 gives {2, 500000}. A value of 0
    // gives a zero timeval, which means no time-out for these options.
    const timeval Send{SendMs / 1000, (SendMs % 1000) * 1000};
    const timeval Receive{ReceiveMs / 1000, (ReceiveMs % 1000) * 1000};
    ::setsockopt(Socket, SOL_SOCKET, SO_SNDTIMEO, &Send, sizeof Send);
    ::setsockopt(Socket, SOL_SOCKET, SO_RCVTIMEO, &Receive, sizeof Receive);
}

std::optional<std::string> KvReceiveMessageWithin(int Socket, int TimeoutMs, size_t MaxSize, bool& Closed) {
    KvReceived Got = KvReceiveMessageChecked(Socket, TimeoutMs, MaxSize);
    // Only Closed and Failed mark the connection as ended; TimedOut and Truncated leave Closed
    // false, so the caller may keep reading.
    Closed = Got.Status == KvReceiveStatus::Closed || Got.Status == KvReceiveStatus::Failed;
    if (Got.Status != KvReceiveStatus::Message)
        return std::nullopt;
    return std::move(Got.Bytes);
}

KvReceived KvReceiveMessageChecked(int Socket, int TimeoutMs, size_t MaxSize) {
    KvReceived Got;
    pollfd Fd{Socket, POLLIN, 0};
    for (;;) {
        const int N = ::poll(&Fd, 1, TimeoutMs);
        if (N < 0 && errno == EINTR)
            continue;
        if (N == 0)
            return Got;
        break;
    }
    // The buffer takes the message's own size: a listing of thousands of
    // short records never allocates and clears MaxSize bytes per record.
    // MSG_TRUNC makes recv tell the whole length of a longer message.
    const long Size = KvNextMessageSize(Socket, false);
    // For example, a 40-byte message with MaxSize 4096 gets a 40-byte buffer, and a 10000-byte one
    // gets 4096 bytes, for which recv below then reports 10000. The buffer is never smaller than
    // one byte, even when MaxSize is 0.
    Got.Bytes.assign(
        Size < 0 ? 1 : std::clamp<size_t>(static_cast<size_t>(Size), 1, std::max<size_t>(MaxSize, 1)), '\0');
    for (;;) {
        const ssize_t N = ::recv(Socket, Got.Bytes.data(), Got.Bytes.size(), MSG_DONTWAIT | MSG_TRUNC);
        // With MSG_TRUNC a sequenced packet is taken whole and N is its full length, so a message
        // above MaxSize is already gone from the socket when it is reported as Truncated with
        // EMSGSIZE.
        if (N > 0 && static_cast<size_t>(N) > MaxSize) {
            Got.Bytes.clear();
            Got.Status = KvReceiveStatus::Truncated;
            Got.Errno = EMSGSIZE;
            return Got;
        }
        if (N > 0) {
            Got.Bytes.resize(static_cast<size_t>(N));
            Got.Status = KvReceiveStatus::Message;
            return Got;
        }
        if (N < 0 && errno == EINTR)
            continue;
        Got.Bytes.clear();
        // MSG_DONTWAIT makes recv return at once when nothing is there; the status stays at its
        // default, TimedOut.
        if (N < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            return Got;
        Got.Status = N == 0 ? KvReceiveStatus::Closed : KvReceiveStatus::Failed;
        Got.Errno = N == 0 ? 0 : errno;
        return Got;
    }
}

int KvConnectMessageSocket(const std::string& Path, int WaitMs) {
    const sockaddr_un Address = AddressOf(Path);
    // With WaitMs 0 the socket is non-blocking, so connect fails at once instead of waiting for
    // room in the queue.
    const int Socket =
        ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC | (WaitMs == 0 ? SOCK_NONBLOCK : 0), 0);
    if (Socket < 0) {
        throw KvError::FromErrno("Cannot create socket for", Path, errno);
    }
    // A connect waits for room in the listener's queue as long as the send time-out allows.
    if (WaitMs > 0)
        KvSetSocketTimeouts(Socket, WaitMs, 0);
    for (;;) {
        if (::connect(Socket, reinterpret_cast<const sockaddr*>(&Address), sizeof Address) == 0) {
            // The non-blocking flag served only the connect, so the caller gets a blocking socket;
            // a send time-out set for a WaitMs above 0 stays on the returned socket.
            if (WaitMs == 0)
                ::fcntl(Socket, F_SETFL, ::fcntl(Socket, F_GETFL) & ~O_NONBLOCK);
            return Socket;
        }
        if (errno == EINTR)
            continue;
        // A non-blocking connect that could not finish is reported as EAGAIN, the errno the header
        // gives for a full queue.
        const int Err = errno == EINPROGRESS ? EAGAIN : errno;
        ::close(Socket);
        throw KvError::FromErrno("Cannot connect to", Path, Err);
    }
}

KvMessageServer::~KvMessageServer() { Close(); }

void KvMessageServer::Listen(const std::string& Path, int Backlog) {
    // Releases the socket, pipe and file of an earlier Listen before new ones are made.
    Close();
    // The socket is made ready under a name of its own and then renamed: a
    // client that sees Path can connect at once (bound is not yet listening).
    const std::string Ready = Path + "~";
    const sockaddr_un Address = AddressOf(Ready);
    // The folder of the sockets is the service's; others get no way in.
    struct stat Folder {};
    const std::string FolderPath = KvFolderOf(Path);
    // This runs only when the folder belongs to this account and others have some permission bit;
    // the mask 07770 clears the three bits for others and keeps the rest.
    if (::stat(FolderPath.c_str(), &Folder) == 0 && (Folder.st_mode & 07) != 0 &&
        Folder.st_uid == ::geteuid())
        ::chmod(FolderPath.c_str(), Folder.st_mode & 07770);
    if (::pipe2(FWake, O_CLOEXEC) != 0)
        throw KvError::FromErrno("Cannot create wake-up pipe for", Path, errno);
    FSocket = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
    if (FSocket < 0)
        throw KvError::FromErrno("Cannot create socket", Path, errno);
    ::unlink(Ready.c_str());
    if (::bind(FSocket, reinterpret_cast<const sockaddr*>(&Address), sizeof Address) != 0) {
        const int Err = errno;
        Close();
        throw KvError::FromErrno("Cannot bind socket", Path, Err);
    }
    // From here on, Close removes the temporary file if a later step fails.
    FPath = Ready;
    ::chmod(Ready.c_str(), 0660);
    // The owner stays unchanged (-1); only the group is set to this process's effective group.
    if (::chown(Ready.c_str(), static_cast<uid_t>(-1), ::getegid()) != 0) {
        // The socket already has the service's group when the call fails.
    }
    if (::listen(FSocket, Backlog) != 0) {
        const int Err = errno;
        Close();
        throw KvError::FromErrno("Cannot listen on socket", Path, Err);
    }
    // rename replaces a stale socket file at Path in one step, so a client never finds the path
    // missing or not yet listening.
    if (::rename(Ready.c_str(), Path.c_str()) != 0) {
        const int Err = errno;
        Close();
        throw KvError::FromErrno("Cannot bind socket", Path, Err);
    }
    FPath = Path;
}

int KvMessageServer::Accept() {
    for (;;) {
        if (FSocket < 0)
            return -1;
        pollfd Fds[2] = {{FSocket, POLLIN, 0}, {FWake[0], POLLIN, 0}};
        const int N = ::poll(Fds, 2, -1);
        if (N < 0 && errno == EINTR)
            continue;
        // The byte Unblock writes is never read, so once it is written every later poll returns
        // here with -1.
        if (N < 0 || (Fds[1].revents & POLLIN))
            return -1;
        if (!(Fds[0].revents & POLLIN))
            continue;
        const int Client = ::accept4(FSocket, nullptr, nullptr, SOCK_CLOEXEC);
        if (Client < 0) {
            // These errors end only this attempt (an interrupt, a client that went away, nothing
            // left to accept), and the wait goes on.
            if (errno == EINTR || errno == ECONNABORTED || errno == EAGAIN)
                continue;
            return -1;
        }
        if (KvPeerAllowed(Client))
            return Client;
        ::close(Client);
    }
}

KvMessageServer::TWaited KvMessageServer::AcceptOrRead(const std::vector<int>& Watched, int TimeoutMs) {
    TWaited Out;
    if (FSocket < 0) {
        Out.Ended = true;
        return Out;
    }
    std::vector<pollfd> Fds;
    // The listener goes at index 0 and the wake-up pipe at 1, then Watched follow in their order
    // from 2.
    Fds.reserve(Watched.size() + 2);
    Fds.push_back({FSocket, POLLIN, 0});
    Fds.push_back({FWake[0], POLLIN, 0});
    for (const int Fd : Watched)
        Fds.push_back({Fd, POLLIN, 0});
    const int N = ::poll(Fds.data(), Fds.size(), TimeoutMs);
    // An interrupt returns an empty result that is not Ended, so the caller simply waits again.
    if (N < 0 && errno == EINTR)
        return Out;
    if (N < 0 || (Fds[1].revents & POLLIN)) {
        Out.Ended = true;
        return Out;
    }
    // Any event counts, POLLHUP and POLLERR included, so a connection that ended is reported and
    // its reader finds the end.
    for (size_t I = 2; I < Fds.size(); ++I)
        if (Fds[I].revents != 0)
            Out.Readable.push_back(Fds[I].fd);
    if (Fds[0].revents & POLLIN) {
        const int Client = ::accept4(FSocket, nullptr, nullptr, SOCK_CLOEXEC);
        if (Client >= 0 && KvPeerAllowed(Client))
            Out.Client = Client;
        else if (Client >= 0)
            ::close(Client);
        else if (errno != EINTR && errno != ECONNABORTED && errno != EAGAIN)
            Out.Ended = true;
    }
    return Out;
}

void KvMessageServer::Unblock() {
    if (FWake[1] >= 0) {
        const char Byte = 1;
        // Only an interrupt makes the write repeat; one byte is enough because it is never
        // drained.
        while (::write(FWake[1], &Byte, 1) < 0 && errno == EINTR) {
        }
    }
}

void KvMessageServer::Close() {
    if (FSocket >= 0) {
        ::close(FSocket);
        FSocket = -1;
        if (!FPath.empty())
            ::unlink(FPath.c_str());
    }
    // Each descriptor is reset to -1, so Close may run again, as the destructor does after an
    // explicit call.
    for (int& Fd : FWake) {
        if (Fd >= 0)
            ::close(Fd);
        Fd = -1;
    }
    FPath.clear();
}
