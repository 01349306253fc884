// The one code that changes the disk: every file, folder, link, rename and
// removal the program makes goes through a DurableChanges, so that what must
// survive a power cut is noted by the very call that changed it.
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
// Writes that no step waits for (scratch that is removed on every way out, a
// temporary given up, a hint checked before every use) go through a
// DurableChanges made with Flushing::None: the same calls, noting nothing.
//
// Every failure is a value that names its path, and the test's write
// recorder sits here, so a test sees every write a step makes and every
// flush, from whichever thread they are made (the writes of Flushing::None
// are no step's, and are not recorded).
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
#include <utility>
#include <vector>

#include "tavrins/platform/fd.hpp"

namespace tavrins::platform {

class WriteRecorder;
class DurableChanges;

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

// What DurableChanges::make_file does with a file already at the path:
// refuses it (errc::file_exists) or empties it.
enum class IfThere : std::uint8_t { Refuse, Empty };
// Whether a file opened where a symbolic link stands goes through the link.
enum class Links : std::uint8_t { Follow, Refuse };
// Whether a made file is open to be written only, or read back too.
enum class FileAccess : std::uint8_t { Write, ReadWrite };
// Whether a DurableChanges notes its changes for the step's flush, or is
// for writes no step waits for: then it notes and records nothing, and its
// flush (and a whole-file replacement's flush of the temporary) does nothing.
enum class Flushing : std::uint8_t { Steps, None };

// A file open for writing that a DurableChanges made or opened. Its bytes
// and its folder's entry were noted then, so the step's flush covers all
// that is written into it, through write() or by the kernel into
// descriptor() (a clone, a copy of a range).
class WritableFile {
public:
    WritableFile() = default;

    [[nodiscard]] int descriptor() const { return fd_.get(); }
    [[nodiscard]] const std::filesystem::path& path() const { return path_; }
    explicit operator bool() const { return static_cast<bool>(fd_); }

    // Writes all of `bytes`, going on after interrupted and short writes.
    [[nodiscard]] std::expected<void, DiskError> write(std::string_view bytes);
    // Closes it, reporting the error a deferred write may surface only at
    // close; a closed file keeps nothing, its path included.
    [[nodiscard]] std::expected<void, DiskError> close();

private:
    friend class DurableChanges;
    WritableFile(Fd fd, std::filesystem::path path) : fd_(std::move(fd)), path_(std::move(path)) {}

    Fd fd_;
    std::filesystem::path path_;
};

class DurableChanges {
public:
    // Takes the write recorder the calling thread has installed, if any, so
    // that what worker threads note through this object is recorded too.
    explicit DurableChanges(Flushing flushing = Flushing::Steps);
    DurableChanges(const DurableChanges&) = delete;
    DurableChanges& operator=(const DurableChanges&) = delete;

    // Makes one folder. An existing folder is an error unless `existing_ok`;
    // then it is noted as a new one is, since whoever made it may not have
    // flushed its entry yet.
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

    // Makes the file `path` (never through a link at that name) with
    // `mode`, open to write; what `if_there` says is done with one already
    // there.
    [[nodiscard]] std::expected<WritableFile, DiskError> make_file(const std::filesystem::path& path, mode_t mode,
                                                                   IfThere if_there = IfThere::Refuse,
                                                                   FileAccess access = FileAccess::Write);
    // make_file, then `bytes` written and the file closed.
    [[nodiscard]] std::expected<void, DiskError> make_file_holding(const std::filesystem::path& path,
                                                                   std::string_view bytes, mode_t mode,
                                                                   IfThere if_there = IfThere::Refuse);
    // Opens the file `path` to read and to append, making it (with `mode`)
    // when it is missing; a link at `path` is followed unless `links` says
    // Refuse.
    [[nodiscard]] std::expected<WritableFile, DiskError> open_to_append(const std::filesystem::path& path,
                                                                        mode_t mode = 0644,
                                                                        Links links = Links::Follow);
    // Makes a symbolic link at `at` that points to `points_to`.
    [[nodiscard]] std::expected<void, DiskError> symlink(const std::filesystem::path& points_to,
                                                         const std::filesystem::path& at);

    // The same inside a folder the caller holds a descriptor of (`folder_fd`,
    // known as `folder`, the path noted and named in a failure), so that a
    // writer of many files in one folder never walks the path from the root
    // for each. Safe from any thread.
    [[nodiscard]] std::expected<WritableFile, DiskError> make_file_at(int folder_fd,
                                                                      const std::filesystem::path& folder,
                                                                      std::string_view name, mode_t mode,
                                                                      IfThere if_there = IfThere::Refuse,
                                                                      FileAccess access = FileAccess::Write);
    [[nodiscard]] std::expected<void, DiskError> make_folder_at(int folder_fd, const std::filesystem::path& folder,
                                                                std::string_view name, mode_t mode = 0755,
                                                                bool existing_ok = false);
    // Gives the file `from_name` in `from_fd` the further name `name` in `folder`.
    [[nodiscard]] std::expected<void, DiskError> link_at(int from_fd, std::string_view from_name, int folder_fd,
                                                         const std::filesystem::path& folder, std::string_view name);
    // Removes the file `name` (not a folder); one already gone is no error.
    [[nodiscard]] std::expected<void, DiskError> remove_at(int folder_fd, const std::filesystem::path& folder,
                                                           std::string_view name);

    // Notes every file and folder of the tree at `root` that another
    // library wrote through its own calls (a repository libgit2 made), so
    // that the step's flush puts it on the disk; links are not followed.
    [[nodiscard]] std::expected<void, DiskError> adopt_tree(const std::filesystem::path& root);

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
        // Files the step removed after noting them, left out of its flush.
        std::unordered_set<std::string> dropped;

        Notes() = default;
        Notes(Notes&&) = default;
        Notes& operator=(Notes&&) = default;
        // The folders' texts are pointed at where the map keeps them.
        Notes(const Notes&) = delete;
        Notes& operator=(const Notes&) = delete;

        void add_file(std::string_view path);
        // Drops `path` and, when `with_all_below`, everything below it.
        void drop(std::string_view path, bool with_all_below);
        [[nodiscard]] std::string path_of(const File& file) const;
        [[nodiscard]] bool empty() const { return files.empty() && folders.empty(); }
    };

    // Notes a changed folder's entries and, when given, a written file's bytes.
    void noted(const std::filesystem::path& folder, const std::filesystem::path* file = nullptr);
    // Records for a test that `path` was written; nothing in operation.
    void recorded(const std::filesystem::path& path) const;
    // What the step removed (`path`, and all below it when
    // `with_all_below`) has nothing left to flush.
    void removed(const std::filesystem::path& path, bool with_all_below = false);
    std::expected<WritableFile, DiskError> opened(int fd, std::filesystem::path path,
                                                  const std::filesystem::path& folder);

    Flushing flushing_;
    mutable std::mutex mutex_;
    Notes notes_;
    WriteRecorder* recorder_;
};

// One durable replacement of a whole file (DurableChanges::write_file),
// flushed before it returns.
[[nodiscard]] std::expected<void, DiskError> write_file_durably(const std::filesystem::path& target,
                                                                const std::filesystem::path& temporary,
                                                                std::string_view bytes, mode_t mode = 0644);

// The same replacement with no flush at all (DurableChanges with
// Flushing::None): whole against readers and killed processes, not against a
// power cut. Only for hints that are checked before every use and cost
// nothing but time when lost (the versioning store's digest index and stat
// cache), and for files that live no longer than the process.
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
