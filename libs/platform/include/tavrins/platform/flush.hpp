// Putting what a call wrote on stable storage before it answers, and the
// seam through which a test sees the order of a call's writes and flushes.
#pragma once

#include <expected>
#include <filesystem>
#include <mutex>
#include <system_error>
#include <vector>

namespace tavrins::platform {

// Waits until everything written on the file system that holds `path`
// (file contents, new and renamed entries, from every thread) is on stable
// storage, and reports the write-back error the kernel kept for it.
// One call covers a whole tree of copies, however many files and folders it
// has, at the price of also writing out whatever else is pending on that
// file system.
[[nodiscard]] std::expected<void, std::error_code> flush_file_system(const std::filesystem::path& path);

// Starts writing one open file's pages to the disk and returns without
// waiting for them. It promises nothing: a later flush_file_system does.
// A copy that starts each file's write-back as soon as the file is whole
// keeps the disk busy while it copies the next ones, so that flush finds
// less left to write. Where the system cannot, it does nothing.
void start_write_back(int fd) noexcept;

// Flushes one file's contents, or one folder's entries (a rename, creation
// or removal in it), reporting the failure.
[[nodiscard]] std::expected<void, std::error_code> flush_path(const std::filesystem::path& path);

// What a test installs to see a call's writes and flushes in the order
// they happened (through a RecordingScope). Operation never installs one.
class WriteRecorder {
public:
    struct Event {
        enum class Kind : unsigned char { Wrote, Flushed };
        Kind kind = Kind::Wrote;
        // What was written (a file, or a tree whose every entry was written
        // by then), or what a flush covered (a file, a folder, or for a file
        // system's flush the path it was asked for).
        std::filesystem::path path;
        bool whole_file_system = false;  // a flush of everything on the path's file system
    };

    void wrote(const std::filesystem::path& path);
    void flushed(const std::filesystem::path& path, bool whole_file_system);
    [[nodiscard]] std::vector<Event> events() const;

private:
    mutable std::mutex mutex_;
    std::vector<Event> events_;
};

// Installs `recorder` for the writes and flushes the calling thread makes
// while the scope lives (a call's records, flushes and finished trees are
// all noted on the thread that made the call), and puts back what was
// installed before.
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
