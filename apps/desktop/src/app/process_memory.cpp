#include "app/process_memory.hpp"

#include <malloc.h>
#include <time.h>

#include <utility>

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

bool MemoryReturnTrigger::observe(std::chrono::microseconds spent) {
    if (spent > kIdleInInterval) {
        work_since_return_ += spent;
        return false;
    }
    if (work_since_return_ < kHeavyWork) return false;
    returned();
    return true;
}

bool MemoryReturnTrigger::call_ended(std::chrono::microseconds spent) {
    work_since_return_ += spent;
    if (work_since_return_ < kHeavyWork) return false;
    returned();
    return true;
}

MemoryReturn::MemoryReturn() : watcher_([this](const std::stop_token& stop) { watch(stop); }) {}

void MemoryReturn::call_ended() {
    {
        const std::lock_guard lock(mutex_);
        call_ended_ = true;
    }
    woken_.notify_one();
}

void MemoryReturn::answers_freed(std::uint64_t bytes) {
    bool enough = false;
    {
        const std::lock_guard lock(mutex_);
        answer_bytes_ += bytes;
        enough = answer_bytes_ >= kAnswerBytes;
    }
    if (enough) woken_.notify_one();
}

void MemoryReturn::watch(const std::stop_token& stop) {
    MemoryReturnTrigger trigger;
    auto spent_until = process_cpu_time();
    std::unique_lock lock(mutex_);
    for (;;) {
        woken_.wait_for(lock, stop, kInterval, [&] { return call_ended_ || answer_bytes_ >= kAnswerBytes; });
        if (stop.stop_requested()) return;
        bool release = false;
        if (answer_bytes_ >= kAnswerBytes) {
            // Answers that follow closely go back with these.
            woken_.wait_for(lock, stop, kAnswerDelay, [] { return false; });
            if (stop.stop_requested()) return;
            trigger.returned();
            release = true;
        } else {
            const auto spent = process_cpu_time() - spent_until;
            release = std::exchange(call_ended_, false) ? trigger.call_ended(spent) : trigger.observe(spent);
        }
        if (release) {
            answer_bytes_ = 0;
            lock.unlock();
            release_free_memory();
            lock.lock();
        }
        // The return's own time is no work of the program's.
        spent_until = process_cpu_time();
    }
}

}  // namespace tavrins::app
