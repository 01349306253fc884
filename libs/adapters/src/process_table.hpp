// Reading the system's process table (/proc): the processes that exist, and
// the few facts of each that the run supervisor and the launcher go by.
#pragma once

#include <sys/types.h>

#include <functional>
#include <optional>
#include <string_view>

namespace tavrins::adapters {

struct ProcessFacts {
    char state = '?';  // 'Z' for a zombie, 'X' for a process being removed
    pid_t parent = -1;
    pid_t session = -1;

    // A process that has ended runs no code, whoever has yet to reap it.
    [[nodiscard]] bool ended() const { return state == 'Z' || state == 'X'; }
};

// The facts of process `pid`; empty when it is gone or its entry cannot be read.
[[nodiscard]] std::optional<ProcessFacts> process_facts(pid_t pid);

// Calls `visit` with the id of every process there is, this one included.
void for_each_process(const std::function<void(pid_t)>& visit);

// Whether the initial environment of process `pid` holds `entry`
// ("NAME=value") as one whole entry. False when it cannot be read: a process
// of another user, one that made itself unreadable, or one that has ended.
[[nodiscard]] bool environment_holds(pid_t pid, std::string_view entry);

}  // namespace tavrins::adapters
