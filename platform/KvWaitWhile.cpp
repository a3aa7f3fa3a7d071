#include "platform/KvWaitWhile.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/KvOrphans.h"
#include "platform/KvSpawn_p.h"

extern char** environ;

namespace {

// The longest single wait between two looks at GoOn.
constexpr int SliceMs = 100;

// A descriptor behind a stream whose waits are bounded.
struct TBoundedFile {
    int Fd;
    KvGoOn GoOn;
};

// Waits until Fd is ready for Events or GoOn no longer holds (false, errno
// EINTR).
bool WaitReady(const TBoundedFile& F, short Events) {
    for (;;) {
        if (F.GoOn && !F.GoOn()) {
            errno = EINTR;
            return false;
        }
        pollfd Wait{F.Fd, Events, 0};
        const int Ready = ::poll(&Wait, 1, SliceMs);
        if (Ready > 0)
            return true;
        if (Ready < 0 && errno != EINTR)
            return false;
    }
}

ssize_t ReadBounded(void* Cookie, char* Buffer, size_t Size) {
    auto* F = static_cast<TBoundedFile*>(Cookie);
    for (;;) {
        // A FIFO whose writer has not come yet reads as its end without
        // waiting: the wait for readiness comes first.
        if (!WaitReady(*F, POLLIN))
            return -1;
        const ssize_t Got = ::read(F->Fd, Buffer, Size);
        if (Got >= 0)
            return Got;
        if (errno != EAGAIN && errno != EINTR)
            return -1;
    }
}

ssize_t WriteBounded(void* Cookie, const char* Buffer, size_t Size) {
    auto* F = static_cast<TBoundedFile*>(Cookie);
    size_t Done = 0;
    while (Done < Size) {
        const ssize_t Put = ::write(F->Fd, Buffer + Done, Size - Done);
        if (Put > 0) {
            Done += static_cast<size_t>(Put);
            continue;
        }
        if (Put < 0 && errno != EAGAIN && errno != EINTR)
            return Done > 0 ? static_cast<ssize_t>(Done) : -1;
        if (!WaitReady(*F, POLLOUT))
            return Done > 0 ? static_cast<ssize_t>(Done) : -1;
    }
    return static_cast<ssize_t>(Done);
}

int SeekBounded(void*, off64_t*, int) {
    errno = ESPIPE;
    return -1;
}

int CloseBounded(void* Cookie) {
    auto* F = static_cast<TBoundedFile*>(Cookie);
    const int Result = ::close(F->Fd);
    delete F;
    return Result;
}

// A stream over Fd whose waits are bounded (Fd taken over: closed with the
// stream, also on failure).
FILE* CookieStream(int Fd, const char* Mode, KvGoOn GoOn) {
    auto* F = new TBoundedFile{Fd, std::move(GoOn)};
    FILE* Stream = ::fopencookie(F, Mode, {ReadBounded, WriteBounded, SeekBounded, CloseBounded});
    if (!Stream) {
        const int Error = errno;
        CloseBounded(F);
        errno = Error;
    }
    return Stream;
}

// The same over a descriptor of our own, which never blocks.
FILE* BoundedStream(int Fd, const char* Mode, KvGoOn GoOn) {
    ::fcntl(Fd, F_SETFL, ::fcntl(Fd, F_GETFL) | O_NONBLOCK);
    return CookieStream(Fd, Mode, std::move(GoOn));
}

int OpenFlags(const char* Mode) {
    const bool Update = std::strchr(Mode, '+') != nullptr;
    switch (Mode[0]) {
    case 'w': return (Update ? O_RDWR : O_WRONLY) | O_CREAT | O_TRUNC;
    case 'a': return (Update ? O_RDWR : O_WRONLY) | O_CREAT | O_APPEND;
    default: return Update ? O_RDWR : O_RDONLY;
    }
}

bool IsFifo(const char* Path) {
    struct stat Info {};
    return ::stat(Path, &Info) == 0 && S_ISFIFO(Info.st_mode);
}

// Sleeps one slice; false when GoOn no longer holds.
bool NextSlice(const KvGoOn& GoOn) {
    if (GoOn && !GoOn())
        return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(SliceMs / 2));
    return true;
}

// A look-up on a thread of its own: Run fills the state's result; the
// caller waits for it while GoOn holds. A look-up given up lives on with its
// thread, which frees what it found (Drop) once the resolver answers.
template <class TResult> struct TLookup {
    std::mutex Lock;
    std::condition_variable Done;
    bool Finished = false;
    bool Abandoned = false;
    TResult Result{};
};

template <class TResult, class TRun, class TDrop>
bool LookUpWhile(TResult& Out, TRun Run, TDrop Drop, const KvGoOn& GoOn) {
    auto State = std::make_shared<TLookup<TResult>>();
    try {
        std::thread([State, Run, Drop] {
            TResult Found = Run();
            std::lock_guard<std::mutex> Hold(State->Lock);
            if (State->Abandoned) {
                Drop(Found);
                return;
            }
            State->Result = std::move(Found);
            State->Finished = true;
            State->Done.notify_all();
        }).detach();
    } catch (const std::system_error&) {
        // No thread to spare: the look-up runs here, as before.
        Out = Run();
        return true;
    }
    std::unique_lock<std::mutex> Hold(State->Lock);
    while (!State->Finished) {
        if (GoOn && !GoOn()) {
            State->Abandoned = true;
            return false;
        }
        State->Done.wait_for(Hold, std::chrono::milliseconds(SliceMs));
    }
    Out = std::move(State->Result);
    return true;
}

// A hostent with its own storage, as gethostbyname_r fills it.
struct THostEntry {
    hostent Entry{};
    std::vector<char> Buffer = std::vector<char>(16384);
    int Error = 0;
    bool Found = false;
};

// The caller's copy of a found hostent, valid until its next look-up.
hostent* KeepEntry(const std::shared_ptr<THostEntry>& Found) {
    thread_local std::shared_ptr<THostEntry> Kept;
    if (!Found || !Found->Found) {
        h_errno = Found ? Found->Error : TRY_AGAIN;
        return nullptr;
    }
    Kept = Found;
    return &Kept->Entry;
}

} // namespace

FILE* KvOpenStreamWhile(const char* Path, const char* Mode, KvGoOn GoOn) {
    const int Flags = OpenFlags(Mode) | O_CLOEXEC | O_NONBLOCK;
    int Fd = -1;
    for (;;) {
        Fd = ::open(Path, Flags, 0666);
        if (Fd >= 0)
            break;
        // A FIFO opened for writing waits for its reader.
        if (errno == EINTR || (errno == ENXIO && (Flags & O_ACCMODE) == O_WRONLY && IsFifo(Path))) {
            if (!NextSlice(GoOn)) {
                errno = EINTR;
                return nullptr;
            }
            continue;
        }
        return nullptr;
    }
    struct stat Info {};
    if (::fstat(Fd, &Info) == 0 && (S_ISREG(Info.st_mode) || S_ISDIR(Info.st_mode))) {
        ::fcntl(Fd, F_SETFL, ::fcntl(Fd, F_GETFL) & ~O_NONBLOCK);
        FILE* Stream = ::fdopen(Fd, Mode);
        if (!Stream) {
            const int Error = errno;
            ::close(Fd);
            errno = Error;
        }
        return Stream;
    }
    return BoundedStream(Fd, Mode, std::move(GoOn));
}

FILE* KvStreamOfDescriptorWhile(int Fd, const char* Mode, KvGoOn GoOn) {
    const int Copy = ::fcntl(Fd, F_DUPFD_CLOEXEC, 3);
    if (Copy < 0)
        return nullptr;
    // The copy shares its file's non-blocking flag with the original: it
    // stays as it was, and reads wait for readiness first.
    return CookieStream(Copy, Mode, std::move(GoOn));
}

KvCommandStream KvOpenCommandWhile(const char* Command, bool Write, KvGoOn GoOn) {
    int Ends[2];
    if (::pipe2(Ends, O_CLOEXEC) != 0)
        return {};
    const int Ours = Write ? Ends[1] : Ends[0];
    const int Theirs = Write ? Ends[0] : Ends[1];
    posix_spawn_file_actions_t Actions;
    ::posix_spawn_file_actions_init(&Actions);
    ::posix_spawn_file_actions_adddup2(&Actions, Theirs, Write ? STDIN_FILENO : STDOUT_FILENO);
    posix_spawnattr_t Attributes;
    ::posix_spawnattr_init(&Attributes);
    // A session of its own (and so a group), so that what the command starts
    // ends with it and none of it can join this process's groups
    // (KvOrphans.h).
    KvSpawnInSessionOfItsOwn(Attributes);
    const char* Argv[] = {"sh", "-c", Command, nullptr};
    pid_t Pid = -1;
    const int Error =
        ::posix_spawn(&Pid, "/bin/sh", &Actions, &Attributes, const_cast<char* const*>(Argv), environ);
    ::posix_spawn_file_actions_destroy(&Actions);
    ::posix_spawnattr_destroy(&Attributes);
    ::close(Theirs);
    if (Error != 0) {
        ::close(Ours);
        errno = Error;
        return {};
    }
    KvNoteCommandStarted();
    KvCommandStream Started;
    Started.Pid = Pid;
    Started.Stream = BoundedStream(Ours, Write ? "w" : "r", std::move(GoOn));
    if (!Started.Stream) {
        const int Failure = errno;
        KvEndCommandWhile(Pid, {});
        errno = Failure;
        return {};
    }
    return Started;
}

int KvEndCommandWhile(int Pid, const KvGoOn& GoOn) {
    int Status = 0;
    for (;;) {
        const pid_t Done = ::waitpid(Pid, &Status, WNOHANG);
        if (Done == Pid)
            return Status;
        if (Done < 0 && errno != EINTR)
            return -1;
        if (!GoOn || !GoOn()) {
            ::kill(-Pid, SIGKILL);
            ::kill(Pid, SIGKILL);
            while (::waitpid(Pid, &Status, 0) < 0 && errno == EINTR) {
            }
            errno = ECANCELED;
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(SliceMs / 4));
    }
}

int KvGetAddrInfoWhile(const char* Node, const char* Service, const addrinfo* Hints, addrinfo** Result,
                       const KvGoOn& GoOn) {
    struct TFound {
        int Code = EAI_AGAIN;
        addrinfo* List = nullptr;
    };
    const bool HasNode = Node != nullptr;
    const bool HasService = Service != nullptr;
    const std::string NodeText = HasNode ? Node : "";
    const std::string ServiceText = HasService ? Service : "";
    const bool HasHints = Hints != nullptr;
    addrinfo HintsCopy{};
    if (HasHints) {
        HintsCopy.ai_flags = Hints->ai_flags;
        HintsCopy.ai_family = Hints->ai_family;
        HintsCopy.ai_socktype = Hints->ai_socktype;
        HintsCopy.ai_protocol = Hints->ai_protocol;
    }
    TFound Found;
    const bool Answered = LookUpWhile(
        Found,
        [=] {
            TFound F;
            F.Code = ::getaddrinfo(HasNode ? NodeText.c_str() : nullptr,
                                   HasService ? ServiceText.c_str() : nullptr,
                                   HasHints ? &HintsCopy : nullptr, &F.List);
            return F;
        },
        [](TFound& F) {
            if (F.Code == 0 && F.List)
                ::freeaddrinfo(F.List);
        },
        GoOn);
    if (!Answered)
        return EAI_AGAIN;
    *Result = Found.Code == 0 ? Found.List : nullptr;
    return Found.Code;
}

int KvGetNameInfoWhile(const sockaddr* Address, socklen_t Length, char* Host, socklen_t HostLength,
                       char* Service, socklen_t ServiceLength, int Flags, const KvGoOn& GoOn) {
    struct TFound {
        int Code = EAI_AGAIN;
        std::string Host;
        std::string Service;
    };
    sockaddr_storage Copy{};
    std::memcpy(&Copy, Address, std::min<size_t>(Length, sizeof Copy));
    const bool WantHost = Host && HostLength > 0;
    const bool WantService = Service && ServiceLength > 0;
    TFound Found;
    const bool Answered = LookUpWhile(
        Found,
        [=] {
            TFound F;
            std::vector<char> H(WantHost ? HostLength : 0), S(WantService ? ServiceLength : 0);
            F.Code = ::getnameinfo(reinterpret_cast<const sockaddr*>(&Copy), Length,
                                   WantHost ? H.data() : nullptr, WantHost ? HostLength : 0,
                                   WantService ? S.data() : nullptr, WantService ? ServiceLength : 0, Flags);
            if (F.Code == 0) {
                F.Host = WantHost ? H.data() : "";
                F.Service = WantService ? S.data() : "";
            }
            return F;
        },
        [](TFound&) {}, GoOn);
    if (!Answered)
        return EAI_AGAIN;
    if (Found.Code == 0) {
        if (WantHost)
            std::memcpy(Host, Found.Host.c_str(), Found.Host.size() + 1);
        if (WantService)
            std::memcpy(Service, Found.Service.c_str(), Found.Service.size() + 1);
    }
    return Found.Code;
}

hostent* KvGetHostByNameWhile(const char* Name, const KvGoOn& GoOn) {
    const std::string Text = Name ? Name : "";
    std::shared_ptr<THostEntry> Found;
    const bool Answered = LookUpWhile(
        Found,
        [Text] {
            auto E = std::make_shared<THostEntry>();
            hostent* Result = nullptr;
            while (::gethostbyname_r(Text.c_str(), &E->Entry, E->Buffer.data(), E->Buffer.size(), &Result,
                                     &E->Error) == ERANGE)
                E->Buffer.resize(E->Buffer.size() * 2);
            E->Found = Result != nullptr;
            return E;
        },
        [](std::shared_ptr<THostEntry>&) {}, GoOn);
    return KeepEntry(Answered ? Found : nullptr);
}

hostent* KvGetHostByAddrWhile(const void* Address, socklen_t Length, int Type, const KvGoOn& GoOn) {
    const std::string Bytes(static_cast<const char*>(Address), Length);
    std::shared_ptr<THostEntry> Found;
    const bool Answered = LookUpWhile(
        Found,
        [Bytes, Length, Type] {
            auto E = std::make_shared<THostEntry>();
            hostent* Result = nullptr;
            while (::gethostbyaddr_r(Bytes.data(), Length, Type, &E->Entry, E->Buffer.data(),
                                     E->Buffer.size(), &Result, &E->Error) == ERANGE)
                E->Buffer.resize(E->Buffer.size() * 2);
            E->Found = Result != nullptr;
            return E;
        },
        [](std::shared_ptr<THostEntry>&) {}, GoOn);
    return KeepEntry(Answered ? Found : nullptr);
}
