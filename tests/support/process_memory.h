#pragma once

#include <sys/types.h>

namespace testing_support {

// What a process holds in memory, in MiB, as the kernel counts it; -1 when it cannot be read
// (the process has gone).
struct ResidentMemory {
  double now = -1;   // resident pages (smaps_rollup "Rss": exact, not the lagging status)
  double peak = -1;  // the most resident since it started or since reset_peak_memory()
};
ResidentMemory resident_memory(pid_t pid);

// The process's share of the memory it holds (each page divided among the processes that map
// it: smaps_rollup "Pss"), in MiB; -1 when it cannot be read.
double proportional_memory(pid_t pid);

// Starts this process's peak over from what it holds now.
void reset_peak_memory();

}  // namespace testing_support
