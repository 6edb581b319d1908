// The process's peak resident memory, for benchmarks that report it (Linux).
#pragma once

#include <fstream>
#include <string>

namespace corvane::bench {

// Peak resident memory since the last reset, in MiB.
inline double peak_rss_mib() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmHWM:", 0) == 0) return std::stod(line.substr(6)) / 1024.0;
  }
  return 0;
}

inline void reset_peak_rss() { std::ofstream("/proc/self/clear_refs") << "5"; }

}  // namespace corvane::bench
