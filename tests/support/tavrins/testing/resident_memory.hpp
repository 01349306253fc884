// How much memory this process holds, for tests of what an input may make
// the program hold.
#pragma once

#include <cstddef>
#include <fstream>
#include <string>
#include <string_view>

namespace tavrins::testing {

namespace detail {
inline std::size_t status_bytes(std::string_view field) {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.starts_with(field)) return std::stoul(line.substr(field.size())) * 1024;
    return 0;
}
}  // namespace detail

inline std::size_t resident_bytes() { return detail::status_bytes("VmRSS:"); }

// The most memory held at once since the last reset_peak_resident().
inline std::size_t peak_resident_bytes() { return detail::status_bytes("VmHWM:"); }
inline void reset_peak_resident() { std::ofstream("/proc/self/clear_refs") << "5"; }

}  // namespace tavrins::testing
