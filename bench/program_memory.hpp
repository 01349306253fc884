// What a memory benchmark reads of the program it serves from: its resident
// size (VmRSS) and peak (VmHWM) from /proc, the peak started again from the
// resident size now, and one call that must resolve.
#pragma once

#include <sys/types.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <string_view>

#include <fmt/format.h>

#include "serve_client.hpp"
#include "served_program.hpp"
#include "tavrins/wire/json_string.hpp"
#include "tavrins/wire/value.hpp"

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

inline std::string json_text(std::string_view text) {
    std::string out;
    wire::append_json_string(out, text);
    return out;
}

// Sends one call and dies unless it resolved; gives the resolved value.
inline wire::Value call(Connection& page, const Program& program, std::string_view command, const std::string& req) {
    const auto reply = page.exchange(program.invoke(command, fmt::format(R"({{"req":{}}})", req)));
    auto parsed = wire::parse_json(reply.body);
    const wire::Value* value = parsed && parsed->is_object() ? parsed->find("resolved") : nullptr;
    if (reply.status != 200 || value == nullptr)
        die(fmt::format("{}: {} {}", command, reply.status, reply.body.substr(0, 300)));
    return *value;
}

}  // namespace tavrins::bench
