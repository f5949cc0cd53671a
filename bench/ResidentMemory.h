// This process's resident memory for benchmarks, from /proc: now, and the
// peak since the last resetPeak() (the kernel's high-water mark, so a
// short-lived peak between two samples is not missed).
#pragma once

#include <benchmark/benchmark.h>
#include <malloc.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>

namespace velbro::bench {

inline long residentKiB() {
  long pages = 0, resident = 0;
  if (std::FILE* f = std::fopen("/proc/self/statm", "r")) {
    if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
    std::fclose(f);
  }
  return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

// Sets the high-water mark to what is resident now; false where the kernel
// does not allow it (then peakKiB() is the peak of the process's life).
inline bool resetPeak() {
  std::ofstream clear("/proc/self/clear_refs");
  clear << "5";
  clear.flush();
  return static_cast<bool>(clear);
}

inline long peakKiB() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.starts_with("VmHWM:")) return std::stol(line.substr(6));
  }
  return 0;
}

// Runs `work` timed in `state`, and gives the peak resident memory it
// reached above what was resident before it, in KiB. Freed pages are given
// back first, so that reusing them does not hide what `work` takes.
template <class Work>
long timedPeakKiB(benchmark::State& state, Work&& work) {
  state.PauseTiming();
  malloc_trim(0);
  const long base = residentKiB();
  resetPeak();
  state.ResumeTiming();
  work();
  state.PauseTiming();
  const long peak = peakKiB() - base;
  state.ResumeTiming();
  return peak;
}

}  // namespace velbro::bench
