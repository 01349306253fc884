// What tells the processes of one CLI run from every other process, so that
// they can be found and ended after their supervisor is gone.
//
// While the supervisor lives, every process of the run is its descendant (it
// is their child subreaper) and it ends them itself. Killed from outside, or
// by the CLI it supervises, it can end nothing: the kernel sends the CLI the
// death signal it asked for, and the CLI's own children are handed to the
// next subreaper above, or to init. The application then finds them by two
// marks the run carries, and kills them before it reports the run as ended:
//   - the CLI's session: the CLI starts one of its own, and every process it
//     starts stays in it unless it leaves it (setsid);
//   - a variable of its own in the environment, which every process of the
//     run inherits unless it is started with another environment.
// Only a process that does both escapes, and it does so on purpose.
//
// The application does not become a child subreaper itself: it would then
// inherit the orphans of every program it starts (an editor that forks and
// exits, the window's web engine), which it could not tell from a run's, and
// could neither end nor leave as zombies.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <string>
#include <string_view>

namespace tavrins::adapters {

inline constexpr std::string_view kRunMarkVariable = "TAVRINS_RUN_MARK";

struct RunMark {
    pid_t session = -1;  // the CLI's, which is its process id
    std::string entry;   // "TAVRINS_RUN_MARK=<token>", unique to the run
};

// Kills every process that carries `mark`, again until none is left running
// or `limit` has passed; false then. A pid is handed out again only after the
// whole range of pids has gone round, so the session of a run ended moments
// ago names no other process.
bool end_marked_processes(const RunMark& mark, std::chrono::milliseconds limit);

}  // namespace tavrins::adapters
