#include "run_mark.hpp"

#include <signal.h>
#include <unistd.h>

#include <thread>

#include "process_table.hpp"

namespace tavrins::adapters {

namespace {

constexpr std::chrono::milliseconds kRoundPause{5};

bool carries(pid_t pid, const ProcessFacts& facts, const RunMark& mark) {
    if (mark.session > 0 && facts.session == mark.session) return true;
    return environment_holds(pid, mark.entry);
}

// Kills the marked processes still running; how many there were.
int kill_marked(const RunMark& mark) {
    const pid_t self = ::getpid();
    int running = 0;
    for_each_process([&](pid_t pid) {
        if (pid == self) return;
        const auto facts = process_facts(pid);
        if (!facts || facts->ended() || !carries(pid, *facts, mark)) return;
        ++running;
        ::kill(pid, SIGKILL);
    });
    return running;
}

}  // namespace

bool end_marked_processes(const RunMark& mark, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    // A process may start another between being seen and being killed; the
    // new one carries the marks too and is found in the next round.
    while (kill_marked(mark) > 0) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(kRoundPause);
    }
    return true;
}

}  // namespace tavrins::adapters
