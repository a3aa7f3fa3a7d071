/*
 * Runs programs of the build and reads what they leave behind. KvRun runs a program to its end and
 * collects its standard output and error through pipes, polled together with the input it writes.
 * KvChildProcess runs one in the background with one stream in a file, and keeps its pid only
 * until waitpid reaps it. The waits poll every 10 ms until ready, until the awaited party is gone,
 * or until a limit. Ports are guarded by lock files under /tmp that every test program shares. An
 * atexit handler set at static initialisation kills leftover processes that still hold this
 * program's output pipes.
 */
#include "tests/support/TestSupport.h"

#include <fcntl.h>
#include <pthread.h>
#include <netinet/in.h>
#include <poll.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <random>
#include <set>
#include <sstream>
#include <stdexcept>
#include <thread>

#include <fmt/format.h>

#include "platform/KvError.h"
#include "platform/KvTcp.h"
#include "settings/AnsiText.h"

// Passed to posix_spawnp and execve, so every child gets this process's environment.
extern char** environ;

namespace fs = std::filesystem;

namespace {

// Writes to a program's input. A program that ends, or closes its input,
// before it has read all (one that refuses its arguments first) has the
// rest dropped: the write fails with EPIPE, and the SIGPIPE it raises is
// taken here instead of ending the test.
ssize_t WriteToChild(int Fd, const char* Bytes, size_t Size) {
    // SIGPIPE is blocked on this thread only, so a failed write leaves it pending here. It is
    // collected before the old mask comes back, because a pending SIGPIPE would otherwise be
    // delivered then and end the process.
    sigset_t Pipe, Old;
    sigemptyset(&Pipe);
    sigaddset(&Pipe, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &Pipe, &Old);
    const ssize_t N = ::write(Fd, Bytes, Size);
    if (N < 0 && errno == EPIPE) {
        const timespec Now{0, 0};
        // The zero timeout makes sigtimedwait return at once once none is pending, so the loop
        // takes every pending SIGPIPE and then stops.
        while (sigtimedwait(&Pipe, nullptr, &Now) == SIGPIPE) {
        }
    }
    pthread_sigmask(SIG_SETMASK, &Old, nullptr);
    return N;
}

// What a test leaves running (a command's background child, a server it
// never stopped) and that still holds this program's standard output or
// error would hold ctest's output until ctest's own time-out, long after
// the test said why it failed. So when the program ends, however its tests
// ended, every process that holds either for writing is ended with it. Only
// the program itself does this (a forked child that exits leaves its
// parent be), and only where the output is a pipe: a terminal is shared.
using TPipes = std::set<std::pair<dev_t, ino_t>>;

// Set at static initialisation, so in a forked child getpid differs and EndOutputHolders returns
// at once.
const pid_t Program = ::getpid();

// Whether one of Pid's descriptors is one of Pipes open for writing (the
// reading end, ctest's, is the same pipe).
bool HoldsForWriting(const std::string& Pid, const TPipes& Pipes) {
    // Errors are swallowed: a process that has exited, or whose fd folder cannot be read, is
    // simply passed over.
    std::error_code Error;
    for (fs::directory_iterator Fd("/proc/" + Pid + "/fd", Error), End; !Error && Fd != End;
         Fd.increment(Error)) {
        // stat follows the /proc fd link to the pipe itself, so its device and inode can be
        // compared with those of our own outputs.
        struct stat Info {};
        if (::stat(Fd->path().c_str(), &Info) != 0 || !S_ISFIFO(Info.st_mode) ||
            !Pipes.count({Info.st_dev, Info.st_ino}))
            continue;
        // The "flags:" value is octal, and +6 skips the key; strtol skips the tab after it. Flags
        // of 01 (O_WRONLY) or 02 (O_RDWR) count as holding the pipe for writing.
        const std::string FdInfo = KvReadAll("/proc/" + Pid + "/fdinfo/" + Fd->path().filename().string());
        const size_t Flags = FdInfo.find("flags:");
        if (Flags != std::string::npos &&
            (std::strtol(FdInfo.c_str() + Flags + 6, nullptr, 8) & O_ACCMODE) != O_RDONLY)
            return true;
    }
    return false;
}

void EndOutputHolders() {
    if (::getpid() != Program)
        return;
    // Only standard output and error that are FIFOs are collected; a terminal or a regular file
    // leaves the set empty and nothing is killed.
    TPipes Pipes;
    for (const int Fd : {STDOUT_FILENO, STDERR_FILENO}) {
        struct stat Info {};
        if (::fstat(Fd, &Info) == 0 && S_ISFIFO(Info.st_mode))
            Pipes.insert({Info.st_dev, Info.st_ino});
    }
    if (Pipes.empty())
        return;
    std::error_code Error;
    // Names in /proc that are not numbers give atoi 0 and are skipped by the Pid > 0 test.
    for (fs::directory_iterator Entry("/proc", Error), End; !Error && Entry != End; Entry.increment(Error)) {
        const std::string Name = Entry->path().filename().string();
        const int Pid = std::atoi(Name.c_str());
        // This process and its parent (ctest, reading the pipe) are spared; SIGKILL gives
        // leftovers no chance to linger.
        if (Pid > 0 && Pid != Program && Pid != ::getppid() && HoldsForWriting(Name, Pipes))
            ::kill(Pid, SIGKILL);
    }
}

// The result is kept only so the registration runs as a static initialiser.
[[maybe_unused]] const int OutputHoldersEnded = std::atexit(EndOutputHolders);

} // namespace

KvTempDir::KvTempDir() {
    const char* Tmp = std::getenv("TMPDIR");
    // An unset or empty TMPDIR falls back to /tmp. mkdtemp fills the XXXXXX in place, which is why
    // it gets Pattern's own buffer.
    std::string Pattern = std::string(Tmp && *Tmp ? Tmp : "/tmp") + "/korvel-test-XXXXXX";
    if (!::mkdtemp(Pattern.data()))
        throw std::runtime_error("mkdtemp failed");
    FRoot = Pattern;
}

KvTempDir::~KvTempDir() {
    std::error_code Ec;
    // The error_code form keeps the destructor from throwing.
    fs::remove_all(FRoot, Ec);
}

std::string KvTempDir::Path(std::string_view Name) const { return FRoot + "/" + std::string(Name); }

std::string KvTempDir::Write(std::string_view Name, std::string_view Bytes) const {
    const std::string Full = Path(Name);
    // Creates every folder above the file, so a Name such as "a/b/c.txt" works in a fresh root.
    fs::create_directories(fs::path(Full).parent_path());
    std::ofstream Out(Full, std::ios::binary | std::ios::trunc);
    Out.write(Bytes.data(), static_cast<std::streamsize>(Bytes.size()));
    return Full;
}

KvRunResult KvRun(const std::string& Program, const std::vector<std::string>& Args, std::string_view Input) {
    // Every pipe is close-on-exec, so the child keeps only the copies dup2 makes on 0, 1 and 2,
    // and no other spawned program inherits these ends.
    int InPipe[2], OutPipe[2], ErrPipe[2];
    if (::pipe2(InPipe, O_CLOEXEC) || ::pipe2(OutPipe, O_CLOEXEC) || ::pipe2(ErrPipe, O_CLOEXEC))
        throw std::runtime_error("pipe failed");
    posix_spawn_file_actions_t Actions;
    posix_spawn_file_actions_init(&Actions);
    posix_spawn_file_actions_adddup2(&Actions, InPipe[0], 0);
    posix_spawn_file_actions_adddup2(&Actions, OutPipe[1], 1);
    posix_spawn_file_actions_adddup2(&Actions, ErrPipe[1], 2);
    std::vector<char*> Argv;
    // argv[0] is Program as given; posix_spawnp searches PATH when it has no slash.
    Argv.push_back(const_cast<char*>(Program.c_str()));
    for (const auto& A : Args)
        Argv.push_back(const_cast<char*>(A.c_str()));
    Argv.push_back(nullptr);
    pid_t Pid;
    const int Rc = ::posix_spawnp(&Pid, Program.c_str(), &Actions, nullptr, Argv.data(), environ);
    // Once spawned, the child's ends are closed here, so reads see end of file when the child and
    // whatever it started close their copies.
    posix_spawn_file_actions_destroy(&Actions);
    ::close(InPipe[0]);
    ::close(OutPipe[1]);
    ::close(ErrPipe[1]);
    KvRunResult Result;
    // On a failed start Status stays -1 and Err names the program.
    if (Rc != 0) {
        ::close(InPipe[1]);
        ::close(OutPipe[0]);
        ::close(ErrPipe[0]);
        Result.Err = "cannot start " + Program;
        return Result;
    }
    size_t Written = 0;
    // Without input, standard input is closed at once so the child reads end of file. The -1 makes
    // poll ignore the third entry.
    if (Input.empty()) {
        ::close(InPipe[1]);
        InPipe[1] = -1;
    }
    pollfd Fds[3] = {{OutPipe[0], POLLIN, 0}, {ErrPipe[0], POLLIN, 0}, {InPipe[1], POLLOUT, 0}};
    // The two output pipes still open; the loop runs until both reach end of file and the input is
    // done with.
    int Open = 2;
    while (Open > 0 || Fds[2].fd >= 0) {
        // A poll error, EINTR included, ends the collection and goes on to reap the child.
        if (::poll(Fds, 3, -1) < 0)
            break;
        for (int I = 0; I < 2; ++I) {
            // POLLHUP is read as well: after the writer closes, read returns 0 and the pipe is
            // closed and counted off.
            if (Fds[I].fd < 0 || !(Fds[I].revents & (POLLIN | POLLHUP | POLLERR)))
                continue;
            char Buffer[65536];
            const ssize_t N = ::read(Fds[I].fd, Buffer, sizeof Buffer);
            if (N <= 0) {
                ::close(Fds[I].fd);
                Fds[I].fd = -1;
                --Open;
            } else {
                (I == 0 ? Result.Out : Result.Err).append(Buffer, static_cast<size_t>(N));
            }
        }
        // POLLERR or POLLHUP without POLLOUT means the reader is gone. N = -1 then closes the end,
        // just as a finished write closes it so the child sees end of file.
        if (Fds[2].fd >= 0 && (Fds[2].revents & (POLLOUT | POLLERR | POLLHUP))) {
            const ssize_t N = (Fds[2].revents & POLLOUT)
                                  ? WriteToChild(Fds[2].fd, Input.data() + Written, Input.size() - Written)
                                  : -1;
            if (N > 0)
                Written += static_cast<size_t>(N);
            if (N < 0 || Written == Input.size()) {
                ::close(Fds[2].fd);
                Fds[2].fd = -1;
            }
        }
    }
    int Status = 0;
    ::waitpid(Pid, &Status, 0);
    // A normal exit gives its code; a signal gives 128 + its number, so SIGKILL (9) gives 137.
    Result.Status = WIFEXITED(Status) ? WEXITSTATUS(Status) : 128 + WTERMSIG(Status);
    return Result;
}

KvRunResult KvSendWithRlpr(int Port, const std::string& Queue, const std::string& File,
                           const std::vector<std::string>& Extra) {
    std::vector<std::string> Args = {"-H", "127.0.0.1", "--port=" + std::to_string(Port), "-P", Queue, "-N"};
    // Extra goes before File, so options come ahead of the file name.
    Args.insert(Args.end(), Extra.begin(), Extra.end());
    Args.push_back(File);
    return KvRun("rlpr", Args);
}

KvChildProcess::KvChildProcess(const std::string& Program, const std::vector<std::string>& Args,
                               const std::string& OutPath, int OutFd)
    : FOutPath(OutPath) {
    // Argv is built before the fork, because the child of a program that may have several threads
    // must not allocate.
    std::vector<char*> Argv{const_cast<char*>(Program.c_str())};
    for (const auto& A : Args)
        Argv.push_back(const_cast<char*>(A.c_str()));
    Argv.push_back(nullptr);
    const pid_t Parent = ::getpid();
    const pid_t Pid = ::fork();
    if (Pid == 0) {
        // A test program that is killed (ctest's timeout) takes its hosts
        // along instead of leaving them on their ports and folders. Only
        // async-signal-safe calls from here on.
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        // If the parent died before prctl took effect, the child has already been reparented and
        // the death signal would never come, so it ends at once.
        if (::getppid() != Parent)
            ::_exit(127);
        // Opened in the child with truncation. Any failure there or in execve exits with 127,
        // which Finish then reports.
        const int Fd = ::open(OutPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (Fd < 0)
            ::_exit(127);
        // If open already returned OutFd (that descriptor was closed), no dup2 is needed.
        if (Fd != OutFd) {
            ::dup2(Fd, OutFd);
            ::close(Fd);
        }
        ::execve(Program.c_str(), Argv.data(), environ);
        ::_exit(127);
    }
    // A failed fork leaves FPid at -1: Running is false and Finish reports 0 from the zero
    // FStatus.
    if (Pid > 0)
        FPid = Pid;
}

KvChildProcess::~KvChildProcess() {
    // An already reaped child has FPid -1, so only one still unreaped is killed and waited for.
    if (FPid > 0) {
        ::kill(FPid, SIGKILL);
        ::waitpid(FPid, nullptr, 0);
    }
}

std::string KvChildProcess::Output() const { return KvReadAll(FOutPath); }

bool KvChildProcess::Running() const {
    if (FPid <= 0)
        return false;
    // WNOHANG gives 0 while the child runs. Any other result marks it reaped by setting FPid to
    // -1, with FStatus kept for Finish.
    if (::waitpid(FPid, &FStatus, WNOHANG) == 0)
        return true;
    FPid = -1;
    return false;
}

int KvChildProcess::Finish(int Signal) {
    // After the first reap, later calls only decode the same FStatus again.
    if (FPid > 0) {
        if (Signal)
            ::kill(FPid, Signal);
        ::waitpid(FPid, &FStatus, 0);
        FPid = -1;
    }
    return WIFEXITED(FStatus) ? WEXITSTATUS(FStatus) : 128 + WTERMSIG(FStatus);
}

int KvChildProcess::FinishWithin(int Signal, std::chrono::milliseconds Limit) {
    // The signal is sent once, then Running is asked every 10 ms; a Limit of 500 ms means about 50
    // checks before SIGKILL and -1.
    if (FPid > 0 && Signal)
        ::kill(FPid, Signal);
    const auto Deadline = std::chrono::steady_clock::now() + Limit;
    while (Running()) {
        if (std::chrono::steady_clock::now() > Deadline) {
            Finish(SIGKILL);
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return Finish(0);
}

void KvChildProcess::Signal(int Signal) const {
    // Checking Running first keeps the signal from going to a reaped pid, which the system may
    // have handed to another process.
    if (Running())
        ::kill(FPid, Signal);
}

bool KvChildProcess::WaitForOutput(std::string_view Text) const {
    return WaitForOutput([Text](const std::string& Out) { return Out.find(Text) != std::string::npos; });
}

bool KvChildProcess::WaitForOutput(const std::function<bool(const std::string& Output)>& Seen) const {
    // When the child has ended, KvWaitUntil asks once more, so output written just before the end
    // still counts.
    return KvWaitUntil([&] { return Seen(Output()); }, [this] { return !Running(); });
}

bool KvWaitUntil(const std::function<bool()>& Ready, const std::function<bool()>& Gone,
                 std::chrono::seconds Within) {
    using Clock = std::chrono::steady_clock;
    const auto Limit = Clock::now() + Within;
    // A short pause between questions: the work goes on in other threads or
    // processes, and the answer does not depend on how long the pause is.
    while (!Ready()) {
        // Ready is asked again after Gone, so a result that arrived together with the end is not
        // lost.
        if (Gone && Gone())
            return Ready();
        if (Clock::now() > Limit)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

bool KvWaitForFile(const std::string& Path, const KvChildProcess* Owner) {
    // Without an owner Gone stays empty, and KvWaitUntil tests for that before calling it.
    std::function<bool()> Gone;
    if (Owner)
        Gone = [Owner] { return !Owner->Running(); };
    return KvWaitUntil([&Path] { return fs::exists(Path); }, Gone);
}

std::vector<int> KvProcessesWith(const std::string& Text) {
    std::vector<int> Found;
    // Throws if /proc cannot be listed. A process that ends meanwhile gives an empty cmdline and
    // is not found.
    for (const auto& Entry : fs::directory_iterator("/proc")) {
        const int Pid = std::atoi(Entry.path().filename().c_str());
        if (Pid > 0 && KvReadAll(Entry.path().string() + "/cmdline").find(Text) != std::string::npos)
            Found.push_back(Pid);
    }
    return Found;
}

bool KvPortListens(int Port) {
    // Lines of /proc/net/tcp and tcp6: "sl local_address:PORT rem_address st ...",
    // the port in hex, the state 0A for a listening socket.
    const std::string Suffix = fmt::format(":{:04X}", Port);
    for (const char* Table : {"/proc/net/tcp", "/proc/net/tcp6"}) {
        std::istringstream Lines(KvReadAll(Table));
        for (std::string Line; std::getline(Lines, Line);) {
            std::istringstream Fields(Line);
            std::string Slot, Local, Remote, State;
            Fields >> Slot >> Local >> Remote >> State;
            // The size test requires an address before the port part.
            if (State == "0A" && Local.size() > Suffix.size() &&
                Local.compare(Local.size() - Suffix.size(), Suffix.size(), Suffix) == 0)
                return true;
        }
    }
    return false;
}

bool KvWaitForListener(int Port, const KvChildProcess* Owner) {
    std::function<bool()> Gone;
    if (Owner)
        Gone = [Owner] { return !Owner->Running(); };
    return KvWaitUntil([Port] { return KvPortListens(Port); }, Gone);
}

int KvInChild(const std::function<int()>& Body) {
    const pid_t Pid = ::fork();
    // _exit in the child skips atexit handlers and static destructors, so EndOutputHolders never
    // runs there. A child ended by a signal gives -1.
    if (Pid == 0)
        ::_exit(Body());
    int Status = 0;
    ::waitpid(Pid, &Status, 0);
    return WIFEXITED(Status) ? WEXITSTATUS(Status) : -1;
}

namespace {

bool PortBindable(int Port) {
    const int S = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (S < 0)
        return false;
    const int On = 1;
    ::setsockopt(S, SOL_SOCKET, SO_REUSEADDR, &On, sizeof On);
    sockaddr_in A{};
    A.sin_family = AF_INET;
    A.sin_port = htons(static_cast<uint16_t>(Port));
    const bool Free = ::bind(S, reinterpret_cast<sockaddr*>(&A), sizeof A) == 0;
    ::close(S);
    return Free;
}

// The lock file of Port, one for every test program of every build on this
// machine; -1 when it cannot be opened. A lock taken on it is held (never
// closed) until the process ends; a second take in this process opens the
// file anew and is refused too.
int OpenPortLock(int Port) {
    const std::string Folder = "/tmp/korvel-test-ports";
    // The mode given to mkdir is cut by the umask, so chmod sets world-writable and sticky
    // explicitly, but only when this call made the folder.
    if (::mkdir(Folder.c_str(), 01777) == 0)
        ::chmod(Folder.c_str(), 01777);
    const std::string Lock = Folder + "/" + std::to_string(Port);
    // 0666 (less the umask) lets other users' test programs open and lock the same file.
    return ::open(Lock.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
}

} // namespace

int KvFreePort(int Low, int High) {
    // Seeded once per process, so separate programs pick different sequences.
    static std::mt19937 Random(std::random_device{}());
    std::uniform_int_distribution<int> Pick(Low, High);
    for (int Try = 0; Try < 500; ++Try) {
        const int Port = Pick(Random);
        const int Fd = OpenPortLock(Port);
        if (Fd < 0)
            continue;
        // flock works per open file description, so a port this process already locked is refused
        // too. On success Fd stays open and the lock lives until the process ends; on failure the
        // close drops it.
        if (::flock(Fd, LOCK_EX | LOCK_NB) == 0 && PortBindable(Port))
            return Port;
        ::close(Fd);
    }
    return 0;
}

void KvHoldPort(int Port) {
    static std::mutex Guard;
    static std::set<int> Held;
    std::lock_guard Lock(Guard);
    // A second lock on a port this process already holds would wait on itself forever, so repeats
    // return at once.
    if (Held.count(Port) != 0)
        return;
    const int Fd = OpenPortLock(Port);
    if (Fd < 0)
        throw std::runtime_error("cannot open the lock file of port " + std::to_string(Port));
    // Blocks until the other holder ends, retrying after EINTR. Guard stays held meanwhile, so
    // other threads' calls wait too.
    while (::flock(Fd, LOCK_EX) != 0)
        if (errno != EINTR)
            throw std::runtime_error("cannot lock port " + std::to_string(Port));
    Held.insert(Port);
}

int KvOccupyFreePort(KvTcpListener& Listener, int Low, int High) {
    // Another program may bind the port between the pick and the open.
    for (int Try = 0; Try < 20; ++Try) {
        // A port whose Open throws keeps its lock, so the next pick cannot return it again.
        const int Port = KvFreePort(Low, High);
        if (Port == 0)
            return 0;
        try {
            Listener.Open(Port);
            return Port;
        } catch (const KvError&) {
        }
    }
    return 0;
}

namespace {

struct TNeedCheck {
    KvNeed Need;
    const char* Path;
    int Access;       // X_OK for a program, R_OK for a file
    const char* Name; // what is missing, and the package that brings it
};

// A need listed in no entry is never reported missing.
constexpr TNeedCheck NeedChecks[] = {
    {KvNeed::Soffice, "/usr/bin/soffice", X_OK, "LibreOffice Calc (libreoffice-calc-nogui)"},
    {KvNeed::Ghostscript, "/usr/bin/gs", X_OK, "ghostscript (ghostscript)"},
    {KvNeed::TlwgMono, "/usr/share/fonts/truetype/tlwg/TlwgMono.ttf", R_OK, "TlwgMono (fonts-tlwg-mono-ttf)"},
    {KvNeed::Dovecot, "/usr/sbin/dovecot", X_OK, "dovecot (dovecot-core, dovecot-pop3d)"},
    {KvNeed::Cupsd, "/usr/sbin/cupsd", X_OK, "cupsd (cups-daemon)"},
};

} // namespace

std::string KvMissingNeeds(std::initializer_list<KvNeed> Needs) {
    std::string Missing;
    for (const KvNeed Need : Needs)
        for (const TNeedCheck& Check : NeedChecks)
            if (Check.Need == Need && ::access(Check.Path, Check.Access) != 0)
                Missing += (Missing.empty() ? "" : ", ") + std::string(Check.Name);
    // With Ghostscript and Cupsd missing: "not installed: ghostscript (ghostscript), cupsd
    // (cups-daemon)".
    return Missing.empty() ? Missing : "not installed: " + Missing;
}

bool KvOnCi() {
    const char* Ci = std::getenv("CI");
    return Ci && *Ci;
}

std::string KvStageFolder() {
    const char* Stage = std::getenv("KORVEL_STAGE");
    // Only an unset KORVEL_STAGE falls back to the default; an empty one is used as it is.
    return Stage ? Stage : KORVEL_STAGE_DEFAULT;
}

std::string KvStageProgram(std::string_view Name) { return KvStagedBase().Programs().Program(Name); }

KvBaseFolder KvStagedBase() { return KvBaseFolder(KvStageFolder()); }

void KvLinkStagedResources(const KvBaseFolder& Base) {
    std::filesystem::create_directories(Base.Root());
    // symlink_status makes a dangling link count as present, so it is left as it is.
    if (!std::filesystem::exists(std::filesystem::symlink_status(Base.Res())))
        std::filesystem::create_directory_symlink(KvStagedBase().Res(), Base.Res());
}

namespace {

// Base's Res/ as a folder of its own. A link to the staged resources goes
// first: what a test adds must never land in the installation every test
// shares.
void OwnResFolder(const KvBaseFolder& Base) {
    // Removes only the link, never the staged folder it points to.
    if (std::filesystem::is_symlink(Base.Res()))
        std::filesystem::remove(Base.Res());
    std::filesystem::create_directories(Base.Res());
}

} // namespace

void KvLinkEachStagedResource(const KvBaseFolder& Base, std::initializer_list<std::string_view> Except) {
    OwnResFolder(Base);
    for (const auto& Entry : std::filesystem::directory_iterator(KvStagedBase().Res())) {
        const std::string Name = Entry.path().filename().string();
        if (std::find(Except.begin(), Except.end(), Name) == Except.end())
            std::filesystem::create_symlink(Entry.path(), Base.Resources().File(Name));
    }
}

void KvCopyStagedResource(const KvBaseFolder& Base, std::string_view Name) {
    OwnResFolder(Base);
    // overwrite_existing lets a repeated copy replace the earlier one.
    std::filesystem::copy_file(KvStagedBase().Resources().File(Name), Base.Resources().File(Name),
                               std::filesystem::copy_options::overwrite_existing);
}

KvRunResult KvRunTool(const std::vector<std::string>& Args, std::string_view Input) {
    return KvRun(KvStageProgram("korvel-tool"), Args, Input);
}

std::string KvOutputField(std::string_view Out, std::string_view Name) {
    // The newline before both the key and the text lets a field on the first line match, and keeps
    // "AB=" from matching Name "B".
    const std::string Key = "\n" + std::string(Name) + "=";
    const std::string Text = "\n" + std::string(Out);
    const size_t At = Text.find(Key);
    if (At == std::string::npos)
        return "<missing>";
    const size_t Begin = At + Key.size();
    // On a last line without a newline, find gives npos and substr takes the rest; "A=1\nB=2" with
    // Name "B" gives "2".
    return Text.substr(Begin, Text.find('\n', Begin) - Begin);
}

std::string KvSourceFolder() {
    const char* Source = std::getenv("KORVEL_SOURCE");
    return Source ? Source : KORVEL_SOURCE_DEFAULT;
}

std::string KvReadAll(const std::string& Path) {
    std::ifstream In(Path, std::ios::binary);
    std::ostringstream S;
    // A missing file leaves In closed; nothing is copied and the result is "".
    S << In.rdbuf();
    return S.str();
}

size_t KvCountOf(std::string_view Text, std::string_view Part) {
    size_t Seen = 0;
    // The search goes on from At + 1, so "aa" stands 3 times in "aaaa". An empty Part counts
    // Text's size plus one.
    for (size_t At = Text.find(Part); At != std::string_view::npos; At = Text.find(Part, At + 1))
        ++Seen;
    return Seen;
}

std::string KvUnhex(std::string_view Hex) {
    std::string Out;
    int Pending = -1;
    for (char C : Hex) {
        const int D = KvHexDigit(C);
        // Anything but a hex digit is skipped and a trailing odd digit is dropped: "a1 b" gives
        // the one byte 0xA1.
        if (D < 0)
            continue;
        if (Pending < 0) {
            Pending = D;
        } else {
            Out += static_cast<char>(Pending * 16 + D);
            Pending = -1;
        }
    }
    return Out;
}

KvHostSignals::KvHostSignals() {
    sigset_t Stop;
    sigemptyset(&Stop);
    sigaddset(&Stop, SIGTERM);
    sigaddset(&Stop, SIGINT);
    ::pthread_sigmask(SIG_BLOCK, &Stop, &FSaved);
    FPipe = ::signal(SIGPIPE, SIG_IGN);
}

KvHostSignals::~KvHostSignals() {
    ::signal(SIGPIPE, FPipe);
    ::pthread_sigmask(SIG_SETMASK, &FSaved, nullptr);
}

bool KvHasProgramSignals(const std::string& SignalState) {
    const size_t Ignored = SignalState.find("SigIgn:\t");
    // SigIgn is a 16-digit hex mask after "SigIgn:\t" (+8), with bit SIGPIPE-1 (bit 12 on Linux)
    // for SIGPIPE. stoull throws when no hex digits follow.
    return SignalState.find("SigBlk:\t0000000000000000") != std::string::npos &&
           Ignored != std::string::npos &&
           (std::stoull(SignalState.substr(Ignored + 8, 16), nullptr, 16) & (1ULL << (SIGPIPE - 1))) == 0;
}
