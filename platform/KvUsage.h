#pragma once
// Resource use of the running process, for the benchmarks' figures, and
// the return of memory the process no longer uses.

#include <chrono>
#include <cstdint>
#include <ctime>
#include <sys/types.h>

// The largest resident set the process has had so far, in kilobytes.
int64_t KvPeakMemoryKb();
// The same of another process (VmHWM of its /proc status); -1 when it has
// gone or tells none.
int64_t KvPeakMemoryKbOf(int Pid);
// Processor time the process has used so far (user and system), in seconds.
double KvCpuSeconds();
// The memory the process holds now (its resident set), in kilobytes.
int64_t KvResidentMemoryKb();
// Gives the free memory of the process's heap back to the system, which
// the allocator otherwise keeps for later allocations: after a large
// interpreter has closed, for example. Costs a walk over the heap.
void KvReturnFreeMemory();

// One thread as another thread of the process looks at its progress: the
// processor time it has used and whether it runs or waits for a processor.
// A thread that sits in a call that waits on something (a file system that
// does not answer) neither uses time nor is runnable; one that works, however
// slowly a loaded machine lets it, is runnable.
struct KvThreadProbe {
    pid_t Tid = 0;
    clockid_t Clock = 0;
    bool Valid() const { return Tid > 0; }
};
// The calling thread (one system call on a thread's first use, none after).
KvThreadProbe KvThisThread();
// The processor time the thread has used; zero once it has ended.
std::chrono::nanoseconds KvThreadCpuTime(const KvThreadProbe& Thread);
// Whether the thread runs or waits for a processor now (state R).
bool KvThreadRunnable(const KvThreadProbe& Thread);
