#include "platform/KvProcess.h"

#include <dlfcn.h>
#include <limits.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>

#include "platform/KvSyslog.h"

std::string KvProgramPath() {
    char Buffer[PATH_MAX];
    const ssize_t N = ::readlink("/proc/self/exe", Buffer, sizeof Buffer - 1);
    return N > 0 ? std::string(Buffer, static_cast<size_t>(N)) : std::string();
}

std::string KvModulePathOf(const void* Address, bool ResolveLinks) {
    Dl_info Info{};
    if (::dladdr(Address, &Info) == 0 || !Info.dli_fname)
        return {};
    char Resolved[PATH_MAX];
    if (ResolveLinks && ::realpath(Info.dli_fname, Resolved))
        return Resolved;
    if (Info.dli_fname[0] == '/' || !::getcwd(Resolved, sizeof Resolved))
        return Info.dli_fname;
    return std::string(Resolved) + "/" + Info.dli_fname;
}

void KvIgnoreBrokenPipes() { ::signal(SIGPIPE, SIG_IGN); }

namespace {

// SIGTERM and SIGINT stop the program, and so does SIGHUP (the end of the
// session that started it) where the program does not read its settings
// again on it. The others end a process by default, and none of ours uses
// them: they are passed over.
constexpr int StopSignals[] = {SIGTERM, SIGINT, SIGHUP};
struct TPassedOver {
    int Signal;
    const char* Name;
};
constexpr TPassedOver PassedOver[] = {{SIGUSR1, "SIGUSR1"}, {SIGUSR2, "SIGUSR2"}, {SIGALRM, "SIGALRM"}};

sigset_t WaitedSignals() {
    sigset_t Set;
    sigemptyset(&Set);
    for (const int Signal : StopSignals)
        sigaddset(&Set, Signal);
    for (const TPassedOver& Other : PassedOver)
        sigaddset(&Set, Other.Signal);
    return Set;
}

// The signal's number when it stops the program; 0 for one passed over,
// which the system log notes.
int StopSignalOf(int Signal) {
    for (const TPassedOver& Other : PassedOver) {
        if (Signal != Other.Signal)
            continue;
        KvSyslogWrite(KvLogLevel::Warning,
                      std::string(Other.Name) + " ignored: only SIGTERM and SIGINT stop the program.");
        return 0;
    }
    return Signal;
}

} // namespace

bool KvIsRereadSignal(int Signal) { return Signal == SIGHUP; }

void KvBlockStopSignals() {
    KvIgnoreBrokenPipes();
    const sigset_t Set = WaitedSignals();
    ::pthread_sigmask(SIG_BLOCK, &Set, nullptr);
}

int KvWaitStopSignal() {
    const sigset_t Set = WaitedSignals();
    for (;;) {
        int Signal = 0;
        if (::sigwait(&Set, &Signal) == 0 && StopSignalOf(Signal) != 0)
            return Signal;
    }
}

int KvStopSignalDescriptor() {
    const sigset_t Set = WaitedSignals();
    return ::signalfd(-1, &Set, SFD_CLOEXEC | SFD_NONBLOCK);
}

int KvReadStopSignal(int Descriptor) {
    signalfd_siginfo Info{};
    for (;;) {
        const ssize_t N = ::read(Descriptor, &Info, sizeof Info);
        if (N == static_cast<ssize_t>(sizeof Info))
            return StopSignalOf(static_cast<int>(Info.ssi_signo));
        if (N < 0 && errno == EINTR)
            continue;
        return 0;
    }
}

void KvCloseStopSignalDescriptor(int Descriptor) {
    if (Descriptor >= 0)
        ::close(Descriptor);
}
