#include "platform/KvBackgroundProcess.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "platform/KvError.h"
#include "platform/KvFile.h"
#include "platform/KvIgnore.h"
#include "platform/KvProc_p.h"

extern char** environ;

namespace {

struct TDescriptor {
    int Fd = -1;
    ~TDescriptor() {
        if (Fd >= 0)
            ::close(Fd);
    }
};

bool IsExecutable(const std::string& Path) {
    struct stat Info {};
    return ::stat(Path.c_str(), &Info) == 0 && S_ISREG(Info.st_mode) && ::access(Path.c_str(), X_OK) == 0;
}

// Only async-signal-safe calls between fork and exec: the parent may have
// other threads holding locks.
[[noreturn]] void RunChild(const char* Path, char* const* Argv, char* const* Envp, int Input, int Output,
                           int ErrorPipe, int Lifeline, unsigned Umask) {
    ::setpgid(0, 0);
    ::umask(Umask);
    sigset_t None;
    sigemptyset(&None);
    ::sigprocmask(SIG_SETMASK, &None, nullptr);
    struct sigaction Default {};
    Default.sa_handler = SIG_DFL;
    for (int Signal = 1; Signal < NSIG; ++Signal)
        ::sigaction(Signal, &Default, nullptr);
    if (::dup2(Input, 0) < 0 || ::dup2(Output, 1) < 0 || ::dup2(Output, 2) < 0 || ::dup2(ErrorPipe, 3) < 0 ||
        ::fcntl(3, F_SETFD, FD_CLOEXEC) < 0 || ::dup2(Lifeline, KvLifelineDescriptor) < 0 ||
        ::fcntl(KvLifelineDescriptor, F_SETFD, 0) < 0) {
        const int Error = errno;
        (void)!::write(ErrorPipe, &Error, sizeof Error);
        ::_exit(127);
    }
    ::syscall(SYS_close_range, static_cast<unsigned>(KvLifelineDescriptor) + 1, ~0U, 0U);
    ::execve(Path, Argv, Envp);
    const int Error = errno;
    (void)!::write(3, &Error, sizeof Error);
    ::_exit(127);
}

} // namespace

std::string KvFindProgram(std::string_view Program) {
    if (Program.empty())
        return {};
    if (Program.find('/') != std::string_view::npos)
        return IsExecutable(std::string(Program)) ? std::string(Program) : std::string();
    const char* Path = std::getenv("PATH");
    std::string_view Folders = Path ? Path : "/usr/bin:/bin";
    while (true) {
        const size_t Colon = Folders.find(':');
        std::string Folder(Folders.substr(0, Colon));
        if (Folder.empty())
            Folder = ".";
        const std::string Candidate = Folder + "/" + std::string(Program);
        if (IsExecutable(Candidate))
            return Candidate;
        if (Colon == std::string_view::npos)
            return {};
        Folders.remove_prefix(Colon + 1);
    }
}

KvBackgroundProcess KvBackgroundProcess::Start(const std::vector<std::string>& Argv, unsigned Umask,
                                               const std::string& LogPath,
                                               const std::vector<std::string>& Environment) {
    if (Argv.empty())
        throw KvError(ErrGeneral, "No program to start");
    const std::string Path = KvFindProgram(Argv[0]);
    if (Path.empty())
        throw KvError::FromErrno("Cannot start", Argv[0], ENOENT);
    std::vector<char*> Args;
    for (const std::string& Arg : Argv)
        Args.push_back(const_cast<char*>(Arg.c_str()));
    Args.push_back(nullptr);
    // Made before the fork: the child may only make async-signal-safe calls.
    std::vector<char*> Envp;
    for (char** Variable = environ; *Variable; ++Variable) {
        const std::string_view Entry(*Variable);
        const std::string_view Name = Entry.substr(0, Entry.find('=') + 1);
        bool Replaced = false;
        for (const std::string& Own : Environment)
            Replaced = Replaced || std::string_view(Own).substr(0, Own.find('=') + 1) == Name;
        if (!Replaced)
            Envp.push_back(*Variable);
    }
    for (const std::string& Own : Environment)
        Envp.push_back(const_cast<char*>(Own.c_str()));
    Envp.push_back(nullptr);

    TDescriptor Input{::open("/dev/null", O_RDONLY | O_CLOEXEC)};
    TDescriptor Output{LogPath.empty()
                           ? ::open("/dev/null", O_WRONLY | O_CLOEXEC)
                           : ::open(LogPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0660)};
    if (Input.Fd < 0 || Output.Fd < 0)
        throw KvError::FromErrno("Cannot open the output of", LogPath.empty() ? Argv[0] : LogPath, errno);
    int Pipe[2];
    if (::pipe2(Pipe, O_CLOEXEC) != 0)
        throw KvError::FromErrno("Cannot start", Argv[0], errno);
    TDescriptor ReadEnd{Pipe[0]}, WriteEnd{Pipe[1]};
    int Line[2];
    if (::pipe2(Line, O_CLOEXEC) != 0)
        throw KvError::FromErrno("Cannot start", Argv[0], errno);
    TDescriptor LineEnd{Line[0]}, LineHeld{Line[1]};

    const pid_t Pid = ::fork();
    if (Pid < 0)
        throw KvError::FromErrno("Cannot start", Argv[0], errno);
    if (Pid == 0)
        RunChild(Path.c_str(), Args.data(), Envp.data(), Input.Fd, Output.Fd, WriteEnd.Fd, LineEnd.Fd, Umask);
    ::setpgid(Pid, Pid);
    ::close(WriteEnd.Fd);
    WriteEnd.Fd = -1;

    // The pipe closes on a successful exec; an errno arrives when it failed.
    int Error = 0;
    ssize_t Got;
    while ((Got = ::read(ReadEnd.Fd, &Error, sizeof Error)) < 0 && errno == EINTR) {
    }
    KvBackgroundProcess Child;
    Child.FPid = Pid;
    Child.FReaped = false;
    Child.FLifeline = std::exchange(LineHeld.Fd, -1);
    if (Got == static_cast<ssize_t>(sizeof Error)) {
        Child.Stop();
        throw KvError::FromErrno("Cannot start", Argv[0], Error);
    }
    return Child;
}

KvBackgroundProcess::~KvBackgroundProcess() { Stop(); }

KvBackgroundProcess::KvBackgroundProcess(KvBackgroundProcess&& Other) noexcept
    : FPid(std::exchange(Other.FPid, 0)), FReaped(std::exchange(Other.FReaped, true)),
      FExitCode(std::exchange(Other.FExitCode, -1)), FLifeline(std::exchange(Other.FLifeline, -1)) {}

KvBackgroundProcess& KvBackgroundProcess::operator=(KvBackgroundProcess&& Other) noexcept {
    if (this != &Other) {
        Stop();
        FPid = std::exchange(Other.FPid, 0);
        FReaped = std::exchange(Other.FReaped, true);
        FExitCode = std::exchange(Other.FExitCode, -1);
        FLifeline = std::exchange(Other.FLifeline, -1);
    }
    return *this;
}

bool KvBackgroundProcess::Running() {
    if (FPid <= 0 || FReaped)
        return false;
    int Status = 0;
    const pid_t Done = ::waitpid(FPid, &Status, WNOHANG);
    if (Done == FPid && WIFEXITED(Status))
        FExitCode = WEXITSTATUS(Status);
    if (Done == FPid || (Done < 0 && errno == ECHILD))
        FReaped = true;
    return !FReaped;
}

bool KvBackgroundProcess::WaitFor(std::chrono::milliseconds Limit) {
    const auto Deadline = std::chrono::steady_clock::now() + Limit;
    while (Running()) {
        if (std::chrono::steady_clock::now() >= Deadline)
            return false;
        ::usleep(20000);
    }
    return true;
}

void KvBackgroundProcess::KillGroupOf(int Pid) {
    if (Pid > 0)
        ::kill(-Pid, SIGKILL);
}

void KvBackgroundProcess::Stop() {
    if (FLifeline >= 0)
        ::close(std::exchange(FLifeline, -1));
    if (FPid <= 0)
        return;
    KillGroup();
    if (!FReaped) {
        int Status = 0;
        while (::waitpid(FPid, &Status, 0) < 0 && errno == EINTR) {
        }
        FReaped = true;
    }
    FPid = 0;
}

int KvKillProcessesWithArgument(std::string_view Argument) {
    const KvDirHandle Proc(::opendir("/proc"));
    if (!Proc)
        return 0;
    const uid_t Me = ::geteuid();
    int Killed = 0;
    while (const dirent* Entry = ::readdir(Proc.get())) {
        char* End = nullptr;
        const long Pid = std::strtol(Entry->d_name, &End, 10);
        if (Pid <= 0 || *End != '\0' || Pid == ::getpid())
            continue;
        const std::string Folder = std::string("/proc/") + Entry->d_name;
        struct stat Info {};
        if (::stat(Folder.c_str(), &Info) != 0 || Info.st_uid != Me)
            continue;
        // A process that ended meanwhile tells no arguments.
        if (KvHasNulEntry(KvReadProcFile(Folder + "/cmdline"), Argument) &&
            ::kill(static_cast<pid_t>(Pid), SIGKILL) == 0)
            ++Killed;
    }
    return Killed;
}
