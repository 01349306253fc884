#include "app/process_memory.hpp"

#include <malloc.h>
#include <time.h>

namespace tavrins::app {

namespace {

// Buffers from this size up are mapped on their own, and unmapped when
// freed. Left to move, glibc's threshold rises past the largest answer once
// one was freed, and the next answers land in the arenas' tops, which
// neither a free nor a trim gives back: 200 answers of 19 MB left 300 MB
// resident for good.
constexpr int kOwnMappingBytes = 4 * 1024 * 1024;
// Threads share this many arenas. Left alone, glibc gives threads arenas of
// their own, up to eight per core, and the versioning pools start new
// threads for every tree walk, copy and read: each arena then keeps what the
// work it saw left free, scattered among live blocks, and a day of one-file
// save points of a 50,000-file tree grew from 200 MB to 575 MB resident
// (and, trimmed, still crept up with each one). Four hold it level with no
// save point or restore slower; two did too, but a restore of 200,000
// files, copied by eight threads, took a tenth longer.
constexpr int kArenas = 4;

std::chrono::microseconds process_cpu_time() {
    timespec now{};
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return std::chrono::seconds(now.tv_sec) +
           std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::nanoseconds(now.tv_nsec));
}

}  // namespace

void configure_process_allocator() {
    ::mallopt(M_ARENA_MAX, kArenas);
    ::mallopt(M_MMAP_THRESHOLD, kOwnMappingBytes);
}

void release_free_memory() { ::malloc_trim(0); }

bool IdleReturnTrigger::observe(std::chrono::microseconds spent) {
    if (spent > kIdleInInterval) {
        work_since_return_ += spent;
        return false;
    }
    if (work_since_return_ < kHeavyWork) return false;
    work_since_return_ = std::chrono::microseconds{0};
    return true;
}

IdleMemoryReturn::IdleMemoryReturn() : watcher_([this](const std::stop_token& stop) { watch(stop); }) {}

void IdleMemoryReturn::watch(const std::stop_token& stop) {
    IdleReturnTrigger trigger;
    auto spent_until = process_cpu_time();
    std::unique_lock lock(mutex_);
    for (;;) {
        stopped_.wait_for(lock, stop, kInterval, [&stop] { return stop.stop_requested(); });
        if (stop.stop_requested()) return;
        const auto now = process_cpu_time();
        if (trigger.observe(now - spent_until)) release_free_memory();
        // The trim's own time is no work of the program's.
        spent_until = process_cpu_time();
    }
}

}  // namespace tavrins::app
