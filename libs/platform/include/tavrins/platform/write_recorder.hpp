// What a test installs to see the program's writes and flushes in the order
// they happened: every DurableChanges made on the installing thread while a
// RecordingScope lives records into its recorder, from whichever thread its
// changes are then made. Operation never installs one.
#pragma once

#include <filesystem>
#include <functional>
#include <mutex>
#include <system_error>
#include <vector>

namespace tavrins::platform {

class WriteRecorder {
public:
    struct Event {
        enum class Kind : unsigned char { Wrote, Flushed };
        Kind kind = Kind::Wrote;
        // What was written (a file, or a folder whose entries changed), or
        // what a flush put on the disk.
        std::filesystem::path path;
        // A flushed file's whole inode, its mode included, went with its
        // bytes (fsync, or a flush of its file system), not only what reads
        // them (fdatasync). Folders are always flushed whole.
        bool whole_inode = false;
    };

    void wrote(const std::filesystem::path& path);
    void flushed(const std::filesystem::path& path, bool whole_inode);
    [[nodiscard]] std::vector<Event> events() const;

    // A test's fault: called before each flush of a path; an error returned
    // is that flush's failure.
    std::function<std::error_code(const std::filesystem::path&)> fail_flush;

private:
    mutable std::mutex mutex_;
    std::vector<Event> events_;
};

// Installs `recorder` for the DurableChanges the calling thread makes while
// the scope lives, and puts back what was installed before.
class RecordingScope {
public:
    explicit RecordingScope(WriteRecorder& recorder);
    ~RecordingScope();
    RecordingScope(const RecordingScope&) = delete;
    RecordingScope& operator=(const RecordingScope&) = delete;

    // The calling thread's recorder; none in operation.
    [[nodiscard]] static WriteRecorder* current();

private:
    WriteRecorder* previous_;
};

}  // namespace tavrins::platform
