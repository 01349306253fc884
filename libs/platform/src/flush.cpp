/*
 * Sends written data to disk at three strengths: a whole file system, one path, or a mere hint to
 * start. It also holds a mutex-guarded event log with a per-thread current recorder; the flush
 * functions add no events to it themselves.
 */
#include "tavrins/platform/flush.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "tavrins/platform/fd.hpp"

namespace tavrins::platform {

namespace {

std::error_code last_error() { return {errno, std::generic_category()}; }

// Set only by a test's RecordingScope, for its own thread.
thread_local WriteRecorder* t_recorder = nullptr;

}  // namespace

std::expected<void, std::error_code> flush_file_system(const std::filesystem::path& path) {
    // Any descriptor on the file system will do for syncfs, so read-only is enough; O_NONBLOCK
    // keeps the open from hanging on a FIFO with no writer.
    const Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    if (!fd) return std::unexpected(last_error());
    if (::syncfs(fd.get()) != 0) return std::unexpected(last_error());
    return {};
}

// Offset 0 with length 0 means the whole file. File metadata is not written, so this cannot
// replace a flush.
void start_write_back(int fd) noexcept {
    // Only a hint: a failure here is the later flush's to report.
    (void)::sync_file_range(fd, 0, 0, SYNC_FILE_RANGE_WRITE);
}

std::expected<void, std::error_code> flush_path(const std::filesystem::path& path) {
    const Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    if (!fd) return std::unexpected(last_error());
    if (::fsync(fd.get()) != 0) return std::unexpected(last_error());
    return {};
}

void WriteRecorder::wrote(const std::filesystem::path& path) {
    const std::lock_guard lock(mutex_);
    events_.push_back({Event::Kind::Wrote, path, false});
}

void WriteRecorder::flushed(const std::filesystem::path& path, bool whole_file_system) {
    const std::lock_guard lock(mutex_);
    events_.push_back({Event::Kind::Flushed, path, whole_file_system});
}

// The recorder is held by address and must outlive the scope, which must end on the thread that
// began it because the pointer is thread-local.
RecordingScope::RecordingScope(WriteRecorder& recorder) : previous_(std::exchange(t_recorder, &recorder)) {}

RecordingScope::~RecordingScope() { t_recorder = previous_; }

WriteRecorder* RecordingScope::current() { return t_recorder; }

std::vector<WriteRecorder::Event> WriteRecorder::events() const {
    const std::lock_guard lock(mutex_);
    return events_;
}

}  // namespace tavrins::platform
