/*
 * Reads this process's and its threads' resource use from getrusage, /proc and per-thread CPU
 * clocks, and hands free heap back to the system; none of it throws, and unreadable values become
 * 0 or -1.
 */
#include "platform/KvUsage.h"

#include <malloc.h>
#include <pthread.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "platform/KvProc_p.h"

namespace {

rusage Usage() {
    // Zeroed first, so a failed getrusage reports nothing used.
    rusage U{};
    ::getrusage(RUSAGE_SELF, &U);
    return U;
}

} // namespace

int64_t KvPeakMemoryKb() { return Usage().ru_maxrss; }

// Zero past the six-character prefix, atoll skipping spaces and stopping at " kB"; -1 where the
// process or its line is gone.
int64_t KvPeakMemoryKbOf(int Pid) {
    std::ifstream Status("/proc/" + std::to_string(Pid) + "/status");
    for (std::string Line; std::getline(Status, Line);)
        if (Line.rfind("VmHWM:", 0) == 0)
            return std::atoll(Line.c_str() + 6);
    return -1;
}

double KvCpuSeconds() {
    const rusage U = Usage();
    // Seconds and microseconds are summed apart, so 900000 plus 300000 microseconds adds 1.2
    // seconds.
    return double(U.ru_utime.tv_sec + U.ru_stime.tv_sec) +
           double(U.ru_utime.tv_usec + U.ru_stime.tv_usec) / 1e6;
}

int64_t KvResidentMemoryKb() {
    // statm: the program's size, then its resident pages.
    std::ifstream Statm("/proc/self/statm");
    int64_t Size = 0;
    int64_t Resident = 0;
    if (!(Statm >> Size >> Resident))
        return 0;
    // With 4096-byte pages, 1000 resident pages give 4000 KB.
    return Resident * (::sysconf(_SC_PAGESIZE) / 1024);
}

void KvReturnFreeMemory() { ::malloc_trim(0); }

KvThreadProbe KvThisThread() {
    // Asked once per thread; Tid is set only where its CPU clock was found.
    thread_local const KvThreadProbe This = [] {
        KvThreadProbe Probe;
        if (::pthread_getcpuclockid(::pthread_self(), &Probe.Clock) == 0)
            Probe.Tid = static_cast<pid_t>(::syscall(SYS_gettid));
        return Probe;
    }();
    return This;
}

std::chrono::nanoseconds KvThreadCpuTime(const KvThreadProbe& Thread) {
    timespec Used{};
    if (!Thread.Valid() || ::clock_gettime(Thread.Clock, &Used) != 0)
        return {};
    return std::chrono::seconds(Used.tv_sec) + std::chrono::nanoseconds(Used.tv_nsec);
}

bool KvThreadRunnable(const KvThreadProbe& Thread) {
    if (!Thread.Valid())
        return false;
    // stat: the pid, the name in parentheses (which may hold any byte), then the state.
    const std::string Stat = KvReadProcFile("/proc/self/task/" + std::to_string(Thread.Tid) + "/stat");
    // The last ')' ends the name, as the name may hold ')' itself; the state is two bytes on.
    const size_t Name = Stat.rfind(')');
    return Name != std::string::npos && Name + 2 < Stat.size() && Stat[Name + 2] == 'R';
}
