// The program's memory as a whole: the allocator's process-wide settings,
// made before any thread starts, and the return of its free pages to the
// system once the program stands idle after heavy work.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace tavrins::app {

// Sets glibc's allocator for a program whose work comes in bursts on many
// threads. Call first thing in main, before any thread exists: the arena
// limit holds only for threads started after it.
void configure_process_allocator();

// Asks the allocator to return the free pages of all its arenas to the
// system. It walks every arena, so call it off any thread that must answer
// soon, and only after much has been freed.
void release_free_memory();

// Decides, from the processor time the program spent in each interval of a
// watch, when the free memory its heavy work left should go back: after
// enough work since the last return, once an interval passed idle. A small
// call now and then adds up to heavy work only after a great many of them,
// so the return never follows every call.
class IdleReturnTrigger {
public:
    // Processor time, over all threads, since the last return that counts
    // as heavy work: a tree walk of a few thousand files.
    static constexpr std::chrono::microseconds kHeavyWork{100'000};
    // At most this much processor time in an interval counts as idle.
    static constexpr std::chrono::microseconds kIdleInInterval{5'000};

    // Gives true when the memory should be returned now, at the end of an
    // interval in which the program used `spent`.
    bool observe(std::chrono::microseconds spent);

private:
    std::chrono::microseconds work_since_return_{0};
};

// Watches the program's processor time on a thread of its own and returns
// the allocator's free pages to the system (malloc_trim) when its trigger
// says so. Freed memory otherwise stays resident: a save point of a large
// tree frees most of what it allocated, but in the middle of the heap,
// where no free() gives it back.
class IdleMemoryReturn {
public:
    static constexpr std::chrono::milliseconds kInterval{500};

    IdleMemoryReturn();
    IdleMemoryReturn(const IdleMemoryReturn&) = delete;
    IdleMemoryReturn& operator=(const IdleMemoryReturn&) = delete;

private:
    void watch(const std::stop_token& stop);

    std::mutex mutex_;
    std::condition_variable_any stopped_;
    // Last, so that it is stopped and joined first: a stop wakes the watch
    // at once, without waiting out its interval.
    std::jthread watcher_;
};

}  // namespace tavrins::app
