// The one way the program changes the disk so that the change survives a
// power cut.
//
// The rule. A call that writes answers only once what it wrote is on stable
// storage, and it writes in steps, in an order in which nothing reaches the
// disk before what it names: a tree's files and folders before the record
// that names the tree, a record before the log line that names the record,
// the log line before the row. Each step is made through one DurableChanges,
// which remembers every file whose bytes it wrote and every folder whose
// entries it changed, and `flush()` ends the step: it puts exactly those on
// the disk (the files' bytes, then the folders' entries) and fails when any
// of them fails, naming the path. The next step begins only after that. A
// whole-file replacement flushes its temporary before the rename, so that a
// name never points at bytes a cut can still undo.
//
// A call waits for what it wrote and for nothing else: one flush per file and
// folder, not a flush of the whole file system, which would also wait for
// everything other programs left unwritten there (a download, a backup).
// The exception is a step that wrote many files while the machine holds
// little unwritten data of others: there one file-system flush writes the
// same bytes in a fraction of the time that thousands of single flushes take,
// and waits for nearly nothing else (see `flush()`).
//
// Every failure is a value that names its path, and the test's write
// recorder sits here, so a test sees every write and every flush the program
// makes, from whichever thread it makes them.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <system_error>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace tavrins::platform {

class WriteRecorder;

// A change to the disk that failed: what was done, to which path, and the
// system's reason.
struct DiskError {
    enum class Action : std::uint8_t { MakeFolder, Write, Rename, Link, Remove, Flush };
    Action action = Action::Write;
    std::filesystem::path path;
    std::error_code code;

    // The system's text and the path as messages show it from `anchors`
    // (shown_path): "No space left on device: workspace-store/…/manifest.json".
    [[nodiscard]] std::string message(std::span<const std::string_view> anchors) const;
};

class DurableChanges {
public:
    // Takes the write recorder the calling thread has installed, if any, so
    // that what worker threads note through this object is recorded too.
    DurableChanges();
    DurableChanges(const DurableChanges&) = delete;
    DurableChanges& operator=(const DurableChanges&) = delete;

    // Makes one folder. An existing folder is an error unless `existing_ok`.
    [[nodiscard]] std::expected<void, DiskError> make_folder(const std::filesystem::path& folder, mode_t mode = 0755,
                                                             bool existing_ok = false);
    // Makes `folder` and any missing folder above it.
    [[nodiscard]] std::expected<void, DiskError> make_folders(const std::filesystem::path& folder);

    // Replaces `target` whole: the bytes go to `temporary` (a sibling whose
    // name the data folder's layout gives), are flushed, and the temporary is
    // renamed over the target, so that a reader, a killed process or a power
    // cut finds either the old whole file or the new one. The folder's entry
    // is flushed with the step. On failure the temporary is removed and the
    // target keeps what it held.
    [[nodiscard]] std::expected<void, DiskError> write_file(const std::filesystem::path& target,
                                                            const std::filesystem::path& temporary,
                                                            std::string_view bytes, mode_t mode = 0644);

    // Renames, changing the entries of both folders.
    [[nodiscard]] std::expected<void, DiskError> rename(const std::filesystem::path& from,
                                                        const std::filesystem::path& to);
    // The same, failing with errc::file_exists when `to` is taken (and with
    // RenameLack::NoReplace where the file system cannot rename so).
    [[nodiscard]] std::expected<void, DiskError> rename_no_replace(const std::filesystem::path& from,
                                                                   const std::filesystem::path& to);
    // Swaps two names atomically.
    [[nodiscard]] std::expected<void, DiskError> exchange(const std::filesystem::path& a,
                                                          const std::filesystem::path& b);
    // Gives the file at `from` the further name `to`.
    [[nodiscard]] std::expected<void, DiskError> link(const std::filesystem::path& from,
                                                      const std::filesystem::path& to);
    // Removes a file or an empty folder; one already gone is no error.
    [[nodiscard]] std::expected<void, DiskError> remove(const std::filesystem::path& path);
    // Removes a tree; one already gone is no error.
    [[nodiscard]] std::expected<void, DiskError> remove_tree(const std::filesystem::path& path);

    // For writers that make files and folders through descriptors of their
    // own (a tree copy's workers): `file`'s bytes were written, or `folder`'s
    // entries changed (a file made, linked, renamed or removed in it). Safe
    // from any thread.
    void wrote_file(const std::filesystem::path& file);
    void changed_folder(const std::filesystem::path& folder);

    // Ends the step: every file noted since the last flush has its bytes on
    // stable storage, then every folder its entries. The first failure is
    // returned (each is tried, so that one bad path does not leave the rest
    // unwritten), and everything noted stays noted for a retry.
    [[nodiscard]] std::expected<void, DiskError> flush();

    // Whether anything noted is not flushed yet.
    [[nodiscard]] bool pending() const;

private:
    // What a step noted, kept small: one step of a large tree notes
    // hundreds of thousands of files, and a path object for each would hold
    // every one of its components again. A file is its folder's text (kept
    // once for all the files in it) and its name; a folder whose entries
    // changed is its text, once however often it is noted.
    struct Notes {
        struct File {
            std::uint32_t folder = 0;  // in `folders_of_files`
            std::uint32_t name_size = 0;
            std::size_t name_at = 0;  // in `names`
        };
        // Each with the "/" that ends it; empty for a bare name.
        std::vector<const std::string*> folders_of_files;
        std::unordered_map<std::string, std::uint32_t> folder_numbers;
        std::string names;
        std::vector<File> files;
        std::unordered_set<std::string> folders;

        Notes() = default;
        Notes(Notes&&) = default;
        Notes& operator=(Notes&&) = default;
        // The folders' texts are pointed at where the map keeps them.
        Notes(const Notes&) = delete;
        Notes& operator=(const Notes&) = delete;

        void add_file(std::string_view path);
        [[nodiscard]] std::string path_of(const File& file) const;
        [[nodiscard]] bool empty() const { return files.empty() && folders.empty(); }
    };

    void noted(const std::filesystem::path& path, bool folder);

    mutable std::mutex mutex_;
    Notes notes_;
    WriteRecorder* recorder_;
};

// One durable replacement of a whole file (DurableChanges::write_file),
// flushed before it returns.
[[nodiscard]] std::expected<void, DiskError> write_file_durably(const std::filesystem::path& target,
                                                                const std::filesystem::path& temporary,
                                                                std::string_view bytes, mode_t mode = 0644);

// The same replacement with no flush at all: whole against readers and
// killed processes, not against a power cut. Only for hints that are checked
// before every use and cost nothing but time when lost (the versioning
// store's digest index and stat cache).
[[nodiscard]] std::expected<void, DiskError> replace_file_unflushed(const std::filesystem::path& target,
                                                                    const std::filesystem::path& temporary,
                                                                    std::string_view bytes);

// Starts writing one open file's pages to the disk and returns without
// waiting for them. It promises nothing: a later flush does. A copy that
// starts each file's write-back as soon as the file is whole keeps the disk
// busy while it copies the next ones, so that the flush finds less left to
// write. Where the system cannot, it does nothing.
void start_write_back(int fd) noexcept;

// What a test installs to see the program's writes and flushes in the order
// they happened (through a RecordingScope). Operation never installs one.
class WriteRecorder {
public:
    struct Event {
        enum class Kind : unsigned char { Wrote, Flushed };
        Kind kind = Kind::Wrote;
        // What was written (a file, or a folder whose entries changed), or
        // what a flush put on the disk.
        std::filesystem::path path;
    };

    void wrote(const std::filesystem::path& path);
    void flushed(const std::filesystem::path& path);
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
