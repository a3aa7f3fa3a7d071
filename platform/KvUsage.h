#pragma once
// Resource use of the running process, for the benchmarks' figures.

#include <cstdint>

// The largest resident set the process has had so far, in kilobytes.
int64_t KvPeakMemoryKb();
// Processor time the process has used so far (user and system), in seconds.
double KvCpuSeconds();
