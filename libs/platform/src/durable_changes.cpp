#include "tavrins/platform/durable_changes.hpp"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <unordered_set>
#include <utility>

#include "tavrins/platform/fd.hpp"
#include "tavrins/platform/folder_removal.hpp"
#include "tavrins/platform/rename.hpp"
#include "tavrins/platform/shown_path.hpp"

namespace tavrins::platform {
namespace fs = std::filesystem;

namespace {

// Set only by a test's RecordingScope, for its own thread.
thread_local WriteRecorder* t_recorder = nullptr;

std::error_code last_error() { return {errno, std::generic_category()}; }

std::unexpected<DiskError> failed(DiskError::Action action, const fs::path& path, std::error_code code) {
    return std::unexpected(DiskError{action, path, code});
}

std::unexpected<DiskError> failed_now(DiskError::Action action, const fs::path& path) {
    return failed(action, path, last_error());
}

// The folder that holds `path`'s entry; "." for a bare name.
fs::path folder_of(const fs::path& path) {
    fs::path parent = path.parent_path();
    return parent.empty() ? fs::path(".") : parent;
}

// Puts one file's bytes (or one folder's entries) on stable storage.
std::error_code flush_one(const std::string& path, bool folder, WriteRecorder* recorder) {
    if (recorder != nullptr && recorder->fail_flush) {
        if (std::error_code injected = recorder->fail_flush(path)) return injected;
    }
    const Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK | (folder ? O_DIRECTORY : 0)));
    if (!fd) return last_error();
    // A file's size and blocks are flushed with its bytes; its times need not be.
    if ((folder ? ::fsync(fd.get()) : ::fdatasync(fd.get())) != 0) return last_error();
    return {};
}

// The bytes the whole machine holds that are not on a disk yet (dirty and
// under write-back), or none where the system does not say.
std::optional<std::uint64_t> unwritten_bytes_on_machine() {
    std::ifstream meminfo("/proc/meminfo");
    if (!meminfo) return std::nullopt;
    std::uint64_t total = 0;
    int found = 0;
    std::string key;
    std::uint64_t kib = 0;
    std::string unit;
    while (meminfo >> key >> kib) {
        std::getline(meminfo, unit);
        if (key == "Dirty:" || key == "Writeback:") {
            total += kib * 1024;
            ++found;
        }
    }
    if (found != 2) return std::nullopt;
    return total;
}

// From how many noted paths one flush of the file system may pay off: below
// it, single flushes cost next to nothing.
constexpr std::size_t kManyPaths = 512;
// Others' unwritten bytes a file-system flush may also wait for, at the least.
constexpr std::uint64_t kOthersBytesAllowed = std::uint64_t{64} << 20;

// The devices the paths lie on, with one folder of each to open, and the
// bytes of `files` (each built by `file_path`).
template <class FilePath>
std::vector<fs::path> one_folder_per_device(const std::vector<std::string>& folders, std::size_t files,
                                            const FilePath& file_path, std::uint64_t& file_bytes) {
    std::vector<fs::path> chosen;
    std::unordered_set<dev_t> seen;
    struct stat st {};
    for (const std::string& folder : folders) {
        if (::stat(folder.c_str(), &st) == 0 && seen.insert(st.st_dev).second) chosen.emplace_back(folder);
    }
    file_bytes = 0;
    for (std::size_t i = 0; i < files; ++i) {
        const std::string file = file_path(i);
        if (::stat(file.c_str(), &st) != 0) continue;
        file_bytes += static_cast<std::uint64_t>(st.st_size);
        if (seen.insert(st.st_dev).second) chosen.push_back(folder_of(file));
    }
    return chosen;
}

// Runs `work(i)` for every i below `count` on up to `threads` threads; the
// calling thread takes part, and does it all alone where no thread can be
// started (a process short of threads still flushes).
template <class Work>
void run_spread(std::size_t count, unsigned threads, Work work) {
    std::atomic<std::size_t> next{0};
    const auto drain = [&] {
        for (std::size_t i = next.fetch_add(1); i < count; i = next.fetch_add(1)) work(i);
    };
    std::vector<std::thread> helpers;
    const std::size_t wanted = std::min<std::size_t>(threads, count / 4);
    for (std::size_t t = 1; t < wanted; ++t) {
        try {
            helpers.emplace_back(drain);
        } catch (const std::system_error&) {
            break;
        }
    }
    drain();
    for (std::thread& helper : helpers) helper.join();
}

}  // namespace

void start_write_back(int fd) noexcept {
    // Only a hint: a failure here is the later flush's to report.
    (void)::sync_file_range(fd, 0, 0, SYNC_FILE_RANGE_WRITE);
}

std::string DiskError::message(std::span<const std::string_view> anchors) const {
    return code.message() + ": " + shown_path(path, anchors);
}

DurableChanges::DurableChanges(Flushing flushing)
    : flushing_(flushing), recorder_(flushing == Flushing::Steps ? t_recorder : nullptr) {}

void DurableChanges::Notes::add_file(std::string_view path) {
    const std::size_t slash = path.rfind('/');
    const std::size_t name_begin = slash == std::string_view::npos ? 0 : slash + 1;
    auto [at, added] = folder_numbers.try_emplace(std::string(path.substr(0, name_begin)),
                                                  static_cast<std::uint32_t>(folders_of_files.size()));
    if (added) folders_of_files.push_back(&at->first);
    const std::string_view name = path.substr(name_begin);
    files.push_back({at->second, static_cast<std::uint32_t>(name.size()), names.size()});
    names.append(name);
    // Made again after the step removed it: its bytes are to be flushed.
    if (!dropped.empty()) dropped.erase(std::string(path));
}

std::string DurableChanges::Notes::path_of(const File& file) const {
    std::string path = *folders_of_files[file.folder];
    path.append(names, file.name_at, file.name_size);
    return path;
}

void DurableChanges::Notes::drop(std::string_view path, bool with_all_below) {
    if (!with_all_below) {
        // One file or empty folder, as a step may remove thousands (a save
        // point replacing each changed link): set aside at once and left out
        // when the step is flushed, rather than sought among every file noted.
        folders.erase(std::string(path));
        const std::size_t slash = path.rfind('/');
        if (folder_numbers.contains(std::string(path.substr(0, slash == std::string_view::npos ? 0 : slash + 1))))
            dropped.emplace(path);
        return;
    }
    // A tree: every file in a folder at or below it, and those folders.
    // Each folder text ends in "/", so one at `path` itself is below it too.
    const auto below = [&](std::string_view text) {
        return text.size() > path.size() && text.starts_with(path) && text[path.size()] == '/';
    };
    std::unordered_set<std::uint32_t> emptied;
    for (const auto& [folder, number] : folder_numbers) {
        if (below(folder)) emptied.insert(number);
    }
    std::erase_if(files, [&](const File& file) { return emptied.contains(file.folder); });
    std::erase_if(folders, [&](const std::string& folder) { return folder == path || below(folder); });
}

void DurableChanges::recorded(const fs::path& path) const {
    if (recorder_ != nullptr) recorder_->wrote(path);
}

void DurableChanges::noted(const fs::path& folder, const fs::path* file) {
    if (flushing_ == Flushing::None) return;
    if (recorder_ != nullptr) {
        if (file != nullptr) recorder_->wrote(*file);
        recorder_->wrote(folder);
    }
    const std::lock_guard lock(mutex_);
    if (file != nullptr) notes_.add_file(file->native());
    notes_.folders.insert(folder.native());
}

void DurableChanges::removed(const fs::path& path, bool with_all_below) {
    if (flushing_ == Flushing::None) return;
    const std::lock_guard lock(mutex_);
    notes_.drop(path.native(), with_all_below);
}

bool DurableChanges::pending() const {
    const std::lock_guard lock(mutex_);
    return !notes_.empty();
}

std::expected<void, DiskError> WritableFile::write(std::string_view bytes) {
    if (auto written = write_all(fd_, bytes); !written) return failed(DiskError::Action::Write, path_, written.error());
    return {};
}

std::expected<void, DiskError> WritableFile::close() {
    const fs::path path = std::exchange(path_, {});
    if (auto closed = fd_.close(); !closed) return failed(DiskError::Action::Write, path, closed.error());
    return {};
}

namespace {

int opening_flags(IfThere if_there, FileAccess access) {
    return O_CREAT | O_CLOEXEC | O_NOFOLLOW | (if_there == IfThere::Refuse ? O_EXCL : O_TRUNC) |
           (access == FileAccess::ReadWrite ? O_RDWR : O_WRONLY);
}

}  // namespace

std::expected<WritableFile, DiskError> DurableChanges::opened(int fd, fs::path path, const fs::path& folder) {
    noted(folder, &path);
    return WritableFile(Fd(fd), std::move(path));
}

std::expected<WritableFile, DiskError> DurableChanges::make_file(const fs::path& path, mode_t mode, IfThere if_there,
                                                                 FileAccess access) {
    const int fd = ::open(path.c_str(), opening_flags(if_there, access), mode);
    if (fd < 0) return failed_now(DiskError::Action::Write, path);
    return opened(fd, path, folder_of(path));
}

std::expected<void, DiskError> DurableChanges::make_file_holding(const fs::path& path, std::string_view bytes,
                                                                 mode_t mode, IfThere if_there) {
    auto file = make_file(path, mode, if_there);
    if (!file) return std::unexpected(file.error());
    if (auto written = file->write(bytes); !written) return written;
    return file->close();
}

std::expected<WritableFile, DiskError> DurableChanges::make_file_at(int folder_fd, const fs::path& folder,
                                                                    std::string_view name, mode_t mode,
                                                                    IfThere if_there, FileAccess access) {
    const std::string entry(name);
    fs::path path = folder / entry;
    const int fd = ::openat(folder_fd, entry.c_str(), opening_flags(if_there, access), mode);
    if (fd < 0) return failed_now(DiskError::Action::Write, path);
    return opened(fd, std::move(path), folder);
}

std::expected<WritableFile, DiskError> DurableChanges::open_to_append(const fs::path& path, mode_t mode, Links links) {
    const int appending = O_RDWR | O_APPEND | O_CLOEXEC | (links == Links::Refuse ? O_NOFOLLOW : 0);
    const int fd = ::open(path.c_str(), appending);
    if (fd >= 0) {
        // Its entry is on the disk since it was made; only its bytes change.
        if (flushing_ == Flushing::Steps) {
            recorded(path);
            const std::lock_guard lock(mutex_);
            notes_.add_file(path.native());
        }
        return WritableFile(Fd(fd), path);
    }
    if (errno != ENOENT) return failed_now(DiskError::Action::Write, path);
    const int made = ::open(path.c_str(), appending | O_CREAT, mode);
    if (made < 0) return failed_now(DiskError::Action::Write, path);
    return opened(made, path, folder_of(path));
}

std::expected<void, DiskError> DurableChanges::symlink(const fs::path& points_to, const fs::path& at) {
    if (::symlink(points_to.c_str(), at.c_str()) != 0) return failed_now(DiskError::Action::Link, at);
    recorded(at);
    noted(folder_of(at));
    return {};
}

std::expected<void, DiskError> DurableChanges::make_folder_at(int folder_fd, const fs::path& folder,
                                                              std::string_view name, mode_t mode, bool existing_ok) {
    const std::string entry(name);
    const bool made = ::mkdirat(folder_fd, entry.c_str(), mode) == 0;
    if (!made && !(errno == EEXIST && existing_ok)) {
        const std::error_code code = last_error();
        return failed(DiskError::Action::MakeFolder, folder / entry, code);
    }
    // Its entry, and a new one itself: the mode it is given later goes to
    // the disk with it, though no entry is ever made in it.
    noted(folder);
    if (made) {
        noted(folder / entry);
    } else if (recorder_ != nullptr) {
        recorded(folder / entry);
    }
    return {};
}

std::expected<void, DiskError> DurableChanges::link_at(int from_fd, std::string_view from_name, int folder_fd,
                                                       const fs::path& folder, std::string_view name) {
    const std::string from(from_name);
    const std::string entry(name);
    if (::linkat(from_fd, from.c_str(), folder_fd, entry.c_str(), 0) != 0) {
        const std::error_code code = last_error();
        return failed(DiskError::Action::Link, folder / entry, code);
    }
    if (recorder_ != nullptr) recorded(folder / entry);
    noted(folder);
    return {};
}

std::expected<void, DiskError> DurableChanges::remove_at(int folder_fd, const fs::path& folder, std::string_view name) {
    const std::string entry(name);
    if (::unlinkat(folder_fd, entry.c_str(), 0) != 0) {
        const std::error_code code = last_error();
        if (code == std::errc::no_such_file_or_directory) return {};
        return failed(DiskError::Action::Remove, folder / entry, code);
    }
    if (flushing_ == Flushing::Steps) {
        removed(folder / entry);
        recorded(folder / entry);
    }
    noted(folder);
    return {};
}

std::expected<void, DiskError> DurableChanges::adopt_tree(const fs::path& root) {
    std::error_code ec;
    noted(folder_of(root));
    noted(root);
    for (fs::recursive_directory_iterator it(root, ec), end; it != end; it.increment(ec)) {
        if (ec) break;
        const fs::file_status status = it->symlink_status(ec);
        if (ec) break;
        if (fs::is_directory(status)) {
            noted(it->path());
        } else if (fs::is_regular_file(status)) {
            noted(it->path().parent_path(), &it->path());
        }
    }
    if (ec) return failed(DiskError::Action::Flush, root, ec);
    return {};
}

std::expected<void, DiskError> DurableChanges::make_folder(const fs::path& folder, mode_t mode, bool existing_ok) {
    const bool made = ::mkdir(folder.c_str(), mode) == 0;
    if (!made && !(errno == EEXIST && existing_ok)) return failed_now(DiskError::Action::MakeFolder, folder);
    // Its entry, and a new one itself: the mode it is given later goes to
    // the disk with it, though no entry is ever made in it.
    noted(folder_of(folder));
    if (made) {
        noted(folder);
    } else {
        recorded(folder);
    }
    return {};
}

std::expected<void, DiskError> DurableChanges::make_folders(const fs::path& folder) {
    // The missing folders, from the topmost down.
    std::vector<fs::path> missing;
    for (fs::path at = folder; !at.empty(); at = at.parent_path()) {
        struct stat st {};
        if (::stat(at.c_str(), &st) == 0) {
            if (!S_ISDIR(st.st_mode))
                return failed(DiskError::Action::MakeFolder, at, make_error_code(std::errc::not_a_directory));
            break;
        }
        if (errno != ENOENT) return failed_now(DiskError::Action::MakeFolder, at);
        missing.push_back(at);
        if (at == at.parent_path()) break;
    }
    for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
        // Another maker may be quicker; the folder is there either way.
        if (auto made = make_folder(*it, 0755, true); !made) return made;
    }
    return {};
}

std::expected<void, DiskError> DurableChanges::write_file(const fs::path& target, const fs::path& temporary,
                                                          std::string_view bytes, mode_t mode) {
    const auto undo = [&](std::unexpected<DiskError> failure) {
        ::unlink(temporary.c_str());
        return failure;
    };
    Fd fd(::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, mode));
    if (!fd) return failed_now(DiskError::Action::Write, temporary);
    if (auto written = write_all(fd, bytes); !written) {
        return undo(failed(DiskError::Action::Write, temporary, written.error()));
    }
    // The bytes are on the disk before the name: a cut never leaves the
    // target naming a file the disk holds only part of.
    if (std::error_code flushed =
            flushing_ == Flushing::Steps ? flush_one(temporary.native(), false, recorder_) : std::error_code{}) {
        fd.reset();
        return undo(failed(DiskError::Action::Flush, temporary, flushed));
    }
    if (auto closed = fd.close(); !closed) return undo(failed(DiskError::Action::Write, temporary, closed.error()));
    if (::rename(temporary.c_str(), target.c_str()) != 0) return undo(failed_now(DiskError::Action::Rename, target));
    recorded(target);
    // Its bytes are flushed already; the step flushes the entry.
    noted(folder_of(target));
    return {};
}

std::expected<void, DiskError> DurableChanges::rename(const fs::path& from, const fs::path& to) {
    if (::rename(from.c_str(), to.c_str()) != 0) return failed_now(DiskError::Action::Rename, to);
    recorded(to);
    noted(folder_of(from));
    if (folder_of(to) != folder_of(from)) noted(folder_of(to));
    return {};
}

std::expected<void, DiskError> DurableChanges::rename_no_replace(const fs::path& from, const fs::path& to) {
    if (std::error_code renamed = platform::rename_no_replace(from, to)) {
        return failed(DiskError::Action::Rename, to, renamed);
    }
    recorded(to);
    noted(folder_of(from));
    if (folder_of(to) != folder_of(from)) noted(folder_of(to));
    return {};
}

std::expected<void, DiskError> DurableChanges::exchange(const fs::path& a, const fs::path& b) {
    if (::renameat2(AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_EXCHANGE) != 0) {
        return failed_now(DiskError::Action::Rename, b);
    }
    // What takes the new tree's place is `b`; `a` now holds what `b` held.
    recorded(b);
    noted(folder_of(a));
    if (folder_of(b) != folder_of(a)) noted(folder_of(b));
    return {};
}

std::expected<void, DiskError> DurableChanges::link(const fs::path& from, const fs::path& to) {
    if (::link(from.c_str(), to.c_str()) != 0) return failed_now(DiskError::Action::Link, to);
    recorded(to);
    noted(folder_of(to));
    return {};
}

std::expected<void, DiskError> DurableChanges::remove(const fs::path& path) {
    if (::unlink(path.c_str()) != 0) {
        if (errno == ENOENT) return {};
        if (errno != EISDIR && errno != EPERM) return failed_now(DiskError::Action::Remove, path);
        if (::rmdir(path.c_str()) != 0 && errno != ENOENT) return failed_now(DiskError::Action::Remove, path);
    }
    removed(path);
    recorded(path);
    noted(folder_of(path));
    return {};
}

std::expected<void, DiskError> DurableChanges::remove_tree(const fs::path& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) {
        if (errno == ENOENT) return {};
        return failed_now(DiskError::Action::Remove, path);
    }
    if (!S_ISDIR(st.st_mode)) return remove(path);
    if (std::error_code gone = remove_folder_tree(path)) return failed(DiskError::Action::Remove, path, gone);
    removed(path, true);
    recorded(path);
    noted(folder_of(path));
    return {};
}

std::expected<void, DiskError> DurableChanges::flush() {
    if (flushing_ == Flushing::None) return {};
    // The step's notes are taken whole, not copied: what is noted while
    // they are flushed belongs to the next flush.
    Notes notes;
    {
        const std::lock_guard lock(mutex_);
        notes = std::exchange(notes_, Notes{});
    }
    // A failed flush keeps the step noted for a retry, with whatever was
    // noted meanwhile.
    const auto keep_noted = [&](std::unexpected<DiskError> failure) {
        const std::lock_guard lock(mutex_);
        for (const Notes::File& file : notes.files) notes_.add_file(notes.path_of(file));
        notes_.folders.merge(notes.folders);
        return failure;
    };
    // A file noted twice is flushed once.
    const auto name_of = [&](const Notes::File& file) {
        return std::string_view(notes.names).substr(file.name_at, file.name_size);
    };
    std::sort(notes.files.begin(), notes.files.end(), [&](const Notes::File& a, const Notes::File& b) {
        return a.folder != b.folder ? a.folder < b.folder : name_of(a) < name_of(b);
    });
    notes.files.erase(std::unique(notes.files.begin(), notes.files.end(),
                                  [&](const Notes::File& a, const Notes::File& b) {
                                      return a.folder == b.folder && name_of(a) == name_of(b);
                                  }),
                      notes.files.end());
    if (!notes.dropped.empty()) {
        std::erase_if(notes.files,
                      [&](const Notes::File& file) { return notes.dropped.contains(notes.path_of(file)); });
    }
    std::vector<std::string> folders(notes.folders.begin(), notes.folders.end());
    std::sort(folders.begin(), folders.end());
    if (notes.files.empty() && folders.empty()) return {};
    const auto file_path = [&](std::size_t i) { return notes.path_of(notes.files[i]); };

    // Many paths while the machine holds few unwritten bytes of others: one
    // flush of each file system writes the same bytes far quicker than
    // thousands of single flushes (the kernel writes them out in one sorted
    // sweep) and waits for little else. Where others left much unwritten, the
    // single flushes wait for this call's bytes alone.
    bool whole_file_systems = false;
    std::vector<fs::path> per_device;
    if (notes.files.size() + folders.size() >= kManyPaths && (recorder_ == nullptr || !recorder_->fail_flush)) {
        std::uint64_t ours = 0;
        per_device = one_folder_per_device(folders, notes.files.size(), file_path, ours);
        if (const auto unwritten = unwritten_bytes_on_machine()) {
            const std::uint64_t others = *unwritten > ours ? *unwritten - ours : 0;
            whole_file_systems = !per_device.empty() && others <= std::max(kOthersBytesAllowed, ours / 2);
        }
    }
    if (whole_file_systems) {
        for (const fs::path& folder : per_device) {
            const Fd fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
            if (!fd) return keep_noted(failed_now(DiskError::Action::Flush, folder));
            if (::syncfs(fd.get()) != 0) return keep_noted(failed_now(DiskError::Action::Flush, folder));
        }
    } else {
        // Each file's bytes before the folders' entries, so that no entry of
        // the step is on the disk before the bytes it names.
        const auto flush_all = [&](std::size_t count, const auto& path_at,
                                   bool folder) -> std::expected<void, DiskError> {
            std::vector<std::error_code> codes(count);
            run_spread(count, 16, [&](std::size_t i) { codes[i] = flush_one(path_at(i), folder, recorder_); });
            for (std::size_t i = 0; i < count; ++i) {
                if (codes[i]) return failed(DiskError::Action::Flush, path_at(i), codes[i]);
            }
            return {};
        };
        if (auto flushed = flush_all(notes.files.size(), file_path, false); !flushed) {
            return keep_noted(std::unexpected(flushed.error()));
        }
        if (auto flushed = flush_all(
                folders.size(), [&](std::size_t i) -> const std::string& { return folders[i]; }, true);
            !flushed) {
            return keep_noted(std::unexpected(flushed.error()));
        }
    }
    if (recorder_ != nullptr) {
        for (std::size_t i = 0; i < notes.files.size(); ++i) recorder_->flushed(file_path(i));
        for (const std::string& folder : folders) recorder_->flushed(folder);
    }
    return {};
}

std::expected<void, DiskError> write_file_durably(const fs::path& target, const fs::path& temporary,
                                                  std::string_view bytes, mode_t mode) {
    DurableChanges changes;
    if (auto written = changes.write_file(target, temporary, bytes, mode); !written) return written;
    return changes.flush();
}

std::expected<void, DiskError> replace_file_unflushed(const fs::path& target, const fs::path& temporary,
                                                      std::string_view bytes) {
    DurableChanges scratch(Flushing::None);
    return scratch.write_file(target, temporary, bytes);
}

void WriteRecorder::wrote(const fs::path& path) {
    const std::lock_guard lock(mutex_);
    events_.push_back({Event::Kind::Wrote, path});
}

void WriteRecorder::flushed(const fs::path& path) {
    const std::lock_guard lock(mutex_);
    events_.push_back({Event::Kind::Flushed, path});
}

std::vector<WriteRecorder::Event> WriteRecorder::events() const {
    const std::lock_guard lock(mutex_);
    return events_;
}

RecordingScope::RecordingScope(WriteRecorder& recorder) : previous_(std::exchange(t_recorder, &recorder)) {}

RecordingScope::~RecordingScope() { t_recorder = previous_; }

WriteRecorder* RecordingScope::current() { return t_recorder; }

}  // namespace tavrins::platform
