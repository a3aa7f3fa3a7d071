#include "platform/KvAccounts.h"

#include <grp.h>
#include <pwd.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <memory>

#include "platform/KvError.h"
#include "platform/KvOrphans.h"
#include "platform/KvSpawn_p.h"

extern char** environ;

namespace {

const passwd* FindAccount(const std::string& User, passwd& Entry, std::vector<char>& Buffer) {
    passwd* Found = nullptr;
    Buffer.resize(16384);
    if (::getpwnam_r(User.c_str(), &Entry, Buffer.data(), Buffer.size(), &Found) != 0)
        return nullptr;
    return Found;
}

const group* FindGroup(const std::string& Name, group& Entry, std::vector<char>& Buffer) {
    group* Found = nullptr;
    Buffer.resize(65536);
    if (::getgrnam_r(Name.c_str(), &Entry, Buffer.data(), Buffer.size(), &Found) != 0)
        return nullptr;
    return Found;
}

// The argument vector posix_spawnp takes: Argv's strings, then a null.
std::vector<char*> ArgumentPointers(const std::vector<std::string>& Argv) {
    std::vector<char*> Args;
    for (const std::string& Arg : Argv)
        Args.push_back(const_cast<char*>(Arg.c_str()));
    Args.push_back(nullptr);
    return Args;
}

// Starts Argv[0] (looked up on PATH) with Argv, the signals a program
// expects and, with OwnSession, in a session of its own; Pid is the started
// program's.
KvSysResult SpawnProgram(const std::vector<std::string>& Argv, bool OwnSession, pid_t& Pid) {
    if (Argv.empty() || Argv.front().empty())
        return KvSysResult::Failed(ENOENT);
    std::vector<char*> Args = ArgumentPointers(Argv);
    posix_spawnattr_t Attributes;
    ::posix_spawnattr_init(&Attributes);
    const std::unique_ptr<posix_spawnattr_t, int (*)(posix_spawnattr_t*)> Owner(&Attributes,
                                                                                ::posix_spawnattr_destroy);
    if (OwnSession)
        KvSpawnInSessionOfItsOwn(Attributes);
    else
        KvSpawnWithDefaultSignals(Attributes);
    if (const int Error = ::posix_spawnp(&Pid, Args[0], nullptr, &Attributes, Args.data(), environ);
        Error != 0)
        return KvSysResult::Failed(Error);
    return {};
}

} // namespace

bool KvAccountExists(const std::string& User) {
    passwd Entry{};
    std::vector<char> Buffer;
    return FindAccount(User, Entry, Buffer) != nullptr;
}

bool KvGroupExists(const std::string& Group) {
    group Entry{};
    std::vector<char> Buffer;
    return FindGroup(Group, Entry, Buffer) != nullptr;
}

int KvRunProgram(const std::vector<std::string>& Argv) {
    int ExitCode = -1;
    return KvRunProgramWaiting(Argv, ExitCode).Ok() ? ExitCode : -1;
}

KvSysResult KvRunProgramWaiting(const std::vector<std::string>& Argv, int& ExitCode) {
    ExitCode = -1;
    pid_t Pid = -1;
    if (const KvSysResult Started = SpawnProgram(Argv, false, Pid); !Started.Ok())
        return Started;
    int Status = 0;
    while (::waitpid(Pid, &Status, 0) < 0) {
        if (errno != EINTR)
            return KvSysResult::Failed(errno);
    }
    constexpr int SignalBase = 128;
    ExitCode = WIFEXITED(Status) ? WEXITSTATUS(Status) : SignalBase + WTERMSIG(Status);
    return {};
}

KvSysResult KvRunProgramWhile(const std::vector<std::string>& Argv, KvProgramEnd& End,
                              const std::function<bool()>& GoOn) {
    End = {};
    // A session of its own (and so a group), so that what the program starts
    // ends with it and none of it can join this process's groups
    // (KvOrphans.h).
    pid_t Pid = -1;
    if (const KvSysResult Started = SpawnProgram(Argv, true, Pid); !Started.Ok())
        return Started;
    KvNoteCommandStarted();
    // The program's end wakes the wait at once where the system gives a
    // descriptor for it; else the wait looks again every 100 ms.
    const int Ends = static_cast<int>(::syscall(SYS_pidfd_open, Pid, 0));
    int Status = 0;
    for (;;) {
        const pid_t Done = ::waitpid(Pid, &Status, WNOHANG);
        if (Done == Pid)
            break;
        if (Done < 0 && errno != EINTR) {
            const int Error = errno;
            if (Ends >= 0)
                ::close(Ends);
            return KvSysResult::Failed(Error);
        }
        if (!GoOn()) {
            ::kill(-Pid, SIGKILL);
            ::kill(Pid, SIGKILL);
            while (::waitpid(Pid, &Status, 0) < 0 && errno == EINTR) {
            }
            if (Ends >= 0)
                ::close(Ends);
            return KvSysResult::Failed(ECANCELED);
        }
        if (Ends >= 0) {
            pollfd Wait{Ends, POLLIN, 0};
            ::poll(&Wait, 1, 100);
        } else {
            ::usleep(100 * 1000);
        }
    }
    if (Ends >= 0)
        ::close(Ends);
    End.Signalled = WIFSIGNALED(Status);
    End.Code = End.Signalled ? WTERMSIG(Status) : WEXITSTATUS(Status);
    return {};
}

void KvChangeOwner(const std::string& Path, const std::string& User, const std::string& Group) {
    passwd Account{};
    group Members{};
    std::vector<char> AccountBuffer, GroupBuffer;
    const passwd* U = FindAccount(User, Account, AccountBuffer);
    const group* G = FindGroup(Group, Members, GroupBuffer);
    if (!U || !G)
        throw KvError(ErrGeneral, "Unknown account or group", User + ":" + Group);
    if (::chown(Path.c_str(), U->pw_uid, G->gr_gid) != 0)
        throw KvError::FromErrno("Cannot change the owner of", Path, errno);
}

bool KvAccountInGroup(unsigned Uid, unsigned Gid) {
    std::vector<char> Buffer(16384);
    passwd Entry{};
    passwd* Found = nullptr;
    if (::getpwuid_r(Uid, &Entry, Buffer.data(), Buffer.size(), &Found) != 0 || !Found)
        return false;
    if (Found->pw_gid == Gid)
        return true;
    int Count = 64;
    std::vector<gid_t> Groups(static_cast<size_t>(Count));
    if (::getgrouplist(Found->pw_name, Found->pw_gid, Groups.data(), &Count) < 0) {
        Groups.resize(static_cast<size_t>(Count));
        if (::getgrouplist(Found->pw_name, Found->pw_gid, Groups.data(), &Count) < 0)
            return false;
    }
    Groups.resize(static_cast<size_t>(Count));
    return std::find(Groups.begin(), Groups.end(), static_cast<gid_t>(Gid)) != Groups.end();
}

std::string KvCurrentUserName() {
    std::vector<char> Buffer(16384);
    passwd Entry{};
    passwd* Found = nullptr;
    if (::getpwuid_r(::geteuid(), &Entry, Buffer.data(), Buffer.size(), &Found) != 0 || !Found)
        return std::to_string(::geteuid());
    return Found->pw_name;
}
