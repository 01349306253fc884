// The memory of a program a benchmark started, read from /proc: its resident
// size (VmRSS) and its peak (VmHWM), and the peak started again.
#pragma once

#include <sys/types.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include <fmt/format.h>

#include "bench_support.hpp"

namespace tavrins::bench {

struct Memory {
    double resident_mib = 0;
    double peak_mib = 0;
};

inline Memory memory_of(pid_t pid) {
    std::ifstream status(fmt::format("/proc/{}/status", pid));
    Memory memory;
    for (std::string line; std::getline(status, line);) {
        if (line.starts_with("VmRSS:")) memory.resident_mib = std::strtod(line.c_str() + 6, nullptr) / 1024.0;
        if (line.starts_with("VmHWM:")) memory.peak_mib = std::strtod(line.c_str() + 6, nullptr) / 1024.0;
    }
    if (memory.resident_mib == 0) die("no VmRSS in /proc/<pid>/status");
    return memory;
}

// Starts the peak (VmHWM) again from the resident size now.
inline void reset_peak(pid_t pid) {
    std::ofstream clear(fmt::format("/proc/{}/clear_refs", pid));
    clear << "5";
    if (!clear.flush()) die("cannot reset the peak through /proc/<pid>/clear_refs");
}

}  // namespace tavrins::bench
