#include "print/CupsConnection_p.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include <fmt/format.h>

#include "platform/KvWaitWhile.h"

namespace {

using TClock = std::chrono::steady_clock;

// libcups waits for the server in slices of this; after each silent one it
// asks whether the bound has passed or the cancel came.
constexpr double WaitSliceSeconds = 1.0;

bool CancelSet(const int* Cancel) { return Cancel && __atomic_load_n(Cancel, __ATOMIC_SEQ_CST) != 0; }

// The addresses of Host and Port as libcups takes them, looked up for at
// most Ms and only while the cancel is not set: nullptr with Why and the
// state of the failure.
http_addrlist_t* LookUp(const std::string& Host, int Port, int Ms, int* Cancel,
                        TCupsConnection::TState& Failure, std::string& Why) {
    // A socket's path needs no look-up.
    if (!Host.empty() && Host.front() == '/') {
        http_addrlist_t* List = httpAddrGetList(Host.c_str(), AF_UNSPEC, "0");
        if (!List) {
            Failure = TCupsConnection::TState::Unreachable;
            Why = "its socket cannot be found";
        }
        return List;
    }
    addrinfo Hints{};
    Hints.ai_family = AF_UNSPEC;
    Hints.ai_socktype = SOCK_STREAM;
    addrinfo* Found = nullptr;
    const auto Ends = TClock::now() + std::chrono::milliseconds(Ms);
    const int Rc = KvGetAddrInfoWhile(Host.c_str(), std::to_string(Port).c_str(), &Hints, &Found,
                                      [&] { return !CancelSet(Cancel) && TClock::now() < Ends; });
    if (Rc != 0 || !Found) {
        if (CancelSet(Cancel)) {
            Failure = TCupsConnection::TState::Cancelled;
        } else if (Rc == EAI_AGAIN && TClock::now() >= Ends) {
            Failure = TCupsConnection::TState::NotAnswering;
            Why = fmt::format("could not be found: the name service did not answer for its name within {} s",
                              Ms / 1000);
        } else {
            Failure = TCupsConnection::TState::Unreachable;
            Why = fmt::format("its name cannot be resolved ({})",
                              Rc == EAI_SYSTEM ? std::strerror(errno) : gai_strerror(Rc));
        }
        return nullptr;
    }
    // libcups frees a list with free(): each entry is allocated so.
    http_addrlist_t* First = nullptr;
    http_addrlist_t** Next = &First;
    for (const addrinfo* A = Found; A; A = A->ai_next) {
        if (A->ai_addrlen > sizeof(http_addr_t))
            continue;
        auto* Entry = static_cast<http_addrlist_t*>(std::calloc(1, sizeof(http_addrlist_t)));
        if (!Entry)
            break;
        std::memcpy(&Entry->addr, A->ai_addr, A->ai_addrlen);
        *Next = Entry;
        Next = &Entry->next;
    }
    freeaddrinfo(Found);
    if (!First) {
        Failure = TCupsConnection::TState::Unreachable;
        Why = "its name has no address";
    }
    return First;
}

} // namespace

TCupsConnection::TCupsConnection(const TPrintLimits& Limits)
    : FTimeoutSeconds(Limits.TimeoutSeconds > 0 ? Limits.TimeoutSeconds : 1), FCancel(Limits.Cancel),
      FDeadline(TClock::now() + std::chrono::seconds(FTimeoutSeconds)), FWatch(Limits.Cancel) {
    FServerName = CupsServerName();
    Connect(Limits);
}

TCupsConnection::~TCupsConnection() {
    if (FHttp)
        httpClose(FHttp);
}

bool TCupsConnection::IsCancelled() const { return CancelSet(FCancel); }

bool TCupsConnection::TimedOut() const {
    return !IsCancelled() && (FWatch.Expired() || TClock::now() >= FDeadline);
}

void TCupsConnection::Connect(const TPrintLimits& Limits) {
    const std::string Host = cupsServer();
    const int Port = ippPort();
    const int Ms = FTimeoutSeconds * 1000;
    TState Failure = TState::Unreachable;
    http_addrlist_t* Addresses = LookUp(Host, Port, Ms, Limits.Cancel, Failure, FWhy);
    if (!Addresses) {
        FState = Failure;
        return;
    }
    // The connect gives up at the bound, or when the cancel is set (libcups
    // looks at it every quarter of a second).
    const auto Left = std::chrono::duration_cast<std::chrono::milliseconds>(FDeadline - TClock::now());
    errno = 0;
    FHttp = httpConnect2(Host.c_str(), Port, Addresses, AF_UNSPEC, cupsEncryption(), 1,
                         std::max(250, static_cast<int>(Left.count())), Limits.Cancel);
    const int Errno = errno;
    httpAddrFreeList(Addresses);
    if (FHttp) {
        // Every request from here on lasts no longer than what is left of
        // the bound: the watch ends the connection then.
        FWatchedSocket = httpGetFd(FHttp);
        FWatch.Watch(FWatchedSocket);
        FWatch.ArmUntil(FDeadline);
        httpSetTimeout(FHttp, WaitSliceSeconds, &TCupsConnection::OnSilence, this);
        FState = TState::Connected;
        return;
    }
    if (IsCancelled()) {
        FState = TState::Cancelled;
    } else if (Errno == ETIMEDOUT || TClock::now() >= FDeadline) {
        FState = TState::NotAnswering;
        FWhy = fmt::format("did not take the connection within {} s", FTimeoutSeconds);
    } else {
        FState = TState::Unreachable;
        FWhy = Errno != 0 ? std::strerror(Errno) : "the connection failed";
    }
}

bool TCupsConnection::BeginRequest() {
    if (!FHttp || TimedOut() || IsCancelled())
        return false;
    // libcups opens the connection again after some answers (one that
    // closes it, an authentication): the watch follows the new socket.
    if (const int Socket = httpGetFd(FHttp); Socket != FWatchedSocket) {
        FWatchedSocket = Socket;
        FWatch.Watch(Socket);
    }
    return true;
}

int TCupsConnection::OnSilence(http_t*, void* Data) {
    // A wait for the server goes on while the bound lasts; the watch ends
    // one the server keeps busy with a trickle.
    const auto& Self = *static_cast<const TCupsConnection*>(Data);
    return Self.TimedOut() || Self.IsCancelled() || Self.FWatch.Fired() ? 0 : 1;
}

std::string CupsServerName() {
    const std::string Server = cupsServer();
    if (!Server.empty() && Server.front() == '/')
        return Server;
    return Server + ":" + std::to_string(ippPort());
}
