/*
 * Keeps an ordered log of writes and flushes behind a mutex, plus a per-thread pointer to the
 * current log. A RecordingScope swaps its recorder in and restores the earlier one when destroyed,
 * so nested scopes must end in reverse order.
 */
#include "tavrins/platform/write_recorder.hpp"

#include <utility>

namespace tavrins::platform {
namespace fs = std::filesystem;

namespace {

// Set only by a test's RecordingScope, for its own thread.
thread_local WriteRecorder* t_recorder = nullptr;

}  // namespace

void WriteRecorder::wrote(const fs::path& path) {
    const std::lock_guard lock(mutex_);
    events_.push_back({Event::Kind::Wrote, path});
}

void WriteRecorder::flushed(const fs::path& path, bool whole_inode) {
    const std::lock_guard lock(mutex_);
    events_.push_back({Event::Kind::Flushed, path, whole_inode});
}

// Copies under the lock, so the caller's list stays fixed while other threads add events.
std::vector<WriteRecorder::Event> WriteRecorder::events() const {
    const std::lock_guard lock(mutex_);
    return events_;
}

RecordingScope::RecordingScope(WriteRecorder& recorder) : previous_(std::exchange(t_recorder, &recorder)) {}

RecordingScope::~RecordingScope() { t_recorder = previous_; }

WriteRecorder* RecordingScope::current() { return t_recorder; }

}  // namespace tavrins::platform
