// The one code that changes the disk: every file, folder, link, rename,
// mode and removal the program makes goes through a DurableChanges, so that
// what must survive a power cut is noted by the very call that changed it.
// The write rule (tools/write_rule.hpp) holds every other object of the
// program to it by the calls the objects make.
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
// Writes that no step waits for (scratch that is removed on every way out, a
// temporary given up, a hint checked before every use) go through a
// DurableChanges made with Flushing::None: the same calls, noting nothing.
//
// Every failure is a value that names its path (disk_error.hpp), and the
// test's write recorder (write_recorder.hpp) sees every write a step makes
// and every flush, from whichever thread they are made (the writes of
// Flushing::None are no step's, and are not recorded).
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <string_view>

#include "tavrins/platform/disk_error.hpp"
#include "tavrins/platform/mount_place.hpp"
#include "tavrins/platform/writable_file.hpp"

namespace tavrins::platform {

class WriteRecorder;
class StepNotes;

// What DurableChanges::make_file does with a file already at the path:
// refuses it (errc::file_exists), empties it, or opens it as it is.
enum class ExistingFile : std::uint8_t { Refuse, Empty, Keep };
// Whether a file opened where a symbolic link stands goes through the link.
enum class Links : std::uint8_t { Follow, Refuse };
// Whether a made file is open to be written only, or read back too.
enum class FileAccess : std::uint8_t { Write, ReadWrite };
// Whether a DurableChanges notes its changes for the step's flush, or is
// for writes no step waits for: then it notes and records nothing, and its
// flush (and a whole-file replacement's flush of the temporary) does nothing.
enum class Flushing : std::uint8_t { Steps, None };
// The mode a whole-file replacement's new file has: the one a new file gets
// (less the process's umask; an existing temporary keeps its own), or
// exactly the one given, set before its bytes are flushed.
enum class NewMode : std::uint8_t { AsMade, Exactly };

class DurableChanges {
public:
    // Takes the write recorder the calling thread has installed, if any, so
    // that what worker threads note through this object is recorded too.
    explicit DurableChanges(Flushing flushing = Flushing::Steps);
    ~DurableChanges();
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
                                                            std::string_view bytes, mode_t mode = 0644,
                                                            NewMode new_mode = NewMode::AsMade);

    // Renames, changing the entries of both folders.
    [[nodiscard]] std::expected<void, DiskError> rename(const std::filesystem::path& from,
                                                        const std::filesystem::path& to);
    // The same, failing with errc::file_exists when `to` is taken (and with
    // RenameLack::NoReplace, rename.hpp, where the file system cannot rename
    // so).
    [[nodiscard]] std::expected<void, DiskError> rename_no_replace(const std::filesystem::path& from,
                                                                   const std::filesystem::path& to);
    // Swaps two names atomically.
    [[nodiscard]] std::expected<void, DiskError> exchange(const std::filesystem::path& a,
                                                          const std::filesystem::path& b);
    // Gives the file at `from` the further name `to`.
    [[nodiscard]] std::expected<void, DiskError> link(const std::filesystem::path& from,
                                                      const std::filesystem::path& to);
    // Makes a symbolic link at `at` that points to `points_to`.
    [[nodiscard]] std::expected<void, DiskError> symlink(const std::filesystem::path& points_to,
                                                         const std::filesystem::path& at);
    // Gives the file or folder at `path` (never through a link) the
    // permission bits `mode`, which the step's flush keeps.
    [[nodiscard]] std::expected<void, DiskError> set_mode(const std::filesystem::path& path, mode_t mode);
    // The same for a file this unit made or opened, after its bytes: its
    // flush then keeps its mode with them.
    [[nodiscard]] std::expected<void, DiskError> set_mode(const WritableFile& file, mode_t mode);

    // Removes a file or an empty folder; one already gone is no error.
    [[nodiscard]] std::expected<void, DiskError> remove(const std::filesystem::path& path);
    // Removes `path` with everything below it that lies where its parent
    // lies, the files several at a time; one already gone is no error. A
    // folder mounted elsewhere, `path` itself included, is neither entered
    // nor removed, and neither are the folders that lead there; the rest
    // goes, and the answer is then errc::cross_device_link. Links are never
    // followed. `place_of` tells where a folder lies.
    [[nodiscard]] std::expected<void, DiskError> remove_tree(const std::filesystem::path& path,
                                                             const MountPlaceOf& place_of = mount_place_of);

    // Makes the file `path` (never through a link at that name) with
    // `mode`, open to write; what `existing` says is done with one already
    // there.
    [[nodiscard]] std::expected<WritableFile, DiskError> make_file(const std::filesystem::path& path, mode_t mode,
                                                                   ExistingFile existing = ExistingFile::Refuse,
                                                                   FileAccess access = FileAccess::Write);
    // make_file, then `bytes` written and the file closed.
    [[nodiscard]] std::expected<void, DiskError> make_file_holding(const std::filesystem::path& path,
                                                                   std::string_view bytes, mode_t mode,
                                                                   ExistingFile existing = ExistingFile::Refuse);
    // Opens the file `path` to read and to append, making it (with `mode`)
    // when it is missing; a link at `path` is followed unless `links` says
    // Refuse.
    [[nodiscard]] std::expected<WritableFile, DiskError> open_to_append(const std::filesystem::path& path,
                                                                        mode_t mode = 0644,
                                                                        Links links = Links::Follow);

    // The same inside a folder the caller holds a descriptor of (`folder_fd`,
    // known as `folder`, the path noted and named in a failure), so that a
    // writer of many files in one folder never walks the path from the root
    // for each. Safe from any thread.
    [[nodiscard]] std::expected<WritableFile, DiskError> make_file_at(int folder_fd,
                                                                      const std::filesystem::path& folder,
                                                                      std::string_view name, mode_t mode,
                                                                      ExistingFile existing = ExistingFile::Refuse,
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
    // How much of a written file its flush must keep: its bytes (with the
    // size that reads them), or its whole inode, the mode included.
    enum class Kept : std::uint8_t { Bytes, Inode };

    // Notes that `folder`'s entries changed and, when given, that `file`
    // was written; both are recorded.
    void note(const std::filesystem::path& folder, const std::filesystem::path* file = nullptr,
              Kept kept = Kept::Bytes);
    // Notes a written file whose entry is on the disk already.
    void note_file(const std::filesystem::path& file, Kept kept);
    // Records for a test that `path` was written; nothing in operation.
    void record_write(const std::filesystem::path& path) const;
    // Leaves out of the step's flush what it removed (`path`, and all below
    // it when `with_all_below`).
    void forget_removed(const std::filesystem::path& path, bool with_all_below = false);
    // The file just made as `fd`, noted with its folder's entry.
    WritableFile take_made_file(int fd, std::filesystem::path path, const std::filesystem::path& folder);

    Flushing flushing_;
    WriteRecorder* recorder_;
    std::unique_ptr<StepNotes> notes_;  // none for Flushing::None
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

}  // namespace tavrins::platform
