// The program's memory as a whole: the allocator's process-wide settings,
// made before any thread starts, and the one owner that returns the
// allocator's free pages to the system after heavy work.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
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

// Decides when the free memory heavy work left should go back, from the
// processor time the program spent: after enough work since the last
// return, at the end of a command call or once an interval of a watch
// passed idle. A small call now and then adds up to heavy work only after a
// great many of them, so the return never follows every call.
class MemoryReturnTrigger {
public:
    // Processor time, over all threads, since the last return that counts
    // as heavy work: a tree walk of a few thousand files.
    static constexpr std::chrono::microseconds kHeavyWork{100'000};
    // At most this much processor time in an interval counts as idle.
    static constexpr std::chrono::microseconds kIdleInInterval{5'000};

    // Gives true when the memory should be returned now, at the end of an
    // interval in which the program used `spent`.
    bool observe(std::chrono::microseconds spent);

    // Gives true when the memory should be returned now that a call ended,
    // `spent` after the last observation: the program is not idle while
    // other work (the removal of a tree a restore replaced) goes on, and
    // heavy calls close together would otherwise each add what they freed.
    bool call_ended(std::chrono::microseconds spent);

    // The memory went back for another reason: heavy work counts from now.
    void returned() { work_since_return_ = std::chrono::microseconds{0}; }

private:
    std::chrono::microseconds work_since_return_{0};
};

// Returns the allocator's free pages to the system (malloc_trim), on a
// thread of its own: at the end of a command call after heavy work, once
// the program stands idle after heavy work, and once the serve door has let
// go of many bytes of answers. Freed memory otherwise stays resident: a
// save point or restore of a large tree frees most of what it allocated,
// but in the middle of the heap, where no free() gives it back; and answers
// written on the tasks' threads and freed on the door's stay in the arenas.
class MemoryReturn {
public:
    static constexpr std::chrono::milliseconds kInterval{500};
    // Answers let go of since the last return that are worth one, and how
    // long the return waits after them, so that answers that follow one
    // another closely are returned together.
    static constexpr std::uint64_t kAnswerBytes = 16ull * 1024 * 1024;
    static constexpr std::chrono::milliseconds kAnswerDelay{250};

    MemoryReturn();
    MemoryReturn(const MemoryReturn&) = delete;
    MemoryReturn& operator=(const MemoryReturn&) = delete;

    // From any thread, without waiting: a command call has ended.
    void call_ended();
    // From any thread, without waiting: the serve door has let go of
    // `bytes` of answers it had written and holds no other.
    void answers_freed(std::uint64_t bytes);

private:
    void watch(const std::stop_token& stop);

    std::mutex mutex_;
    std::condition_variable_any woken_;
    // Under `mutex_`.
    bool call_ended_ = false;
    std::uint64_t answer_bytes_ = 0;
    // Last, so that it is stopped and joined first: a stop wakes the watch
    // at once, without waiting out its interval.
    std::jthread watcher_;
};

}  // namespace tavrins::app
