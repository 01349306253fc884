#include "process_table.hpp"

#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "tavrins/platform/fd.hpp"
#include "tavrins/platform/read_open.hpp"

namespace tavrins::adapters {

namespace {

// A process's environment is bounded by the system's argument limit; past
// this much of it, no entry is looked for.
constexpr std::size_t kMaxEnvironmentBytes = 4u << 20;

platform::Fd open_entry(pid_t pid, const char* name) {
    char path[64];
    std::snprintf(path, sizeof path, "/proc/%d/%s", static_cast<int>(pid), name);
    return platform::open_to_read(path);
}

}  // namespace

std::optional<ProcessFacts> process_facts(pid_t pid) {
    const platform::Fd fd = open_entry(pid, "stat");
    if (!fd) return std::nullopt;
    char stat[512];
    ssize_t n = 0;
    do {
        n = ::read(fd.get(), stat, sizeof stat - 1);
    } while (n < 0 && errno == EINTR);
    if (n <= 0) return std::nullopt;
    stat[n] = '\0';
    // The command name in parentheses may hold any character, so the last
    // ")" ends it; then come the state, the parent, the group and the session.
    const char* close_paren = std::strrchr(stat, ')');
    if (close_paren == nullptr || close_paren[1] != ' ' || close_paren[2] == '\0' || close_paren[3] != ' ')
        return std::nullopt;
    ProcessFacts facts;
    facts.state = close_paren[2];
    char* end = nullptr;
    facts.parent = static_cast<pid_t>(std::strtol(close_paren + 4, &end, 10));
    (void)std::strtol(end, &end, 10);  // the group
    facts.session = static_cast<pid_t>(std::strtol(end, &end, 10));
    return facts;
}

void for_each_process(const std::function<void(pid_t)>& visit) {
    DIR* proc = ::opendir("/proc");
    if (proc == nullptr) return;
    while (const dirent* entry = ::readdir(proc)) {
        if (entry->d_name[0] < '1' || entry->d_name[0] > '9') continue;
        visit(static_cast<pid_t>(std::atol(entry->d_name)));
    }
    ::closedir(proc);
}

bool environment_holds(pid_t pid, std::string_view entry) {
    const platform::Fd fd = open_entry(pid, "environ");
    if (!fd) return false;
    std::string environment;
    char buffer[16384];
    while (environment.size() < kMaxEnvironmentBytes) {
        const ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        environment.append(buffer, static_cast<std::size_t>(n));
    }
    for (std::size_t at = 0; at < environment.size();) {
        const std::size_t end = std::min(environment.find('\0', at), environment.size());
        if (std::string_view(environment).substr(at, end - at) == entry) return true;
        at = end + 1;
    }
    return false;
}

}  // namespace tavrins::adapters
