#pragma once
// Resource use of the running process, for the benchmarks' figures, and
// the return of memory the process no longer uses.

#include <cstdint>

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
