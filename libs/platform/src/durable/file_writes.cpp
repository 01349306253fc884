// The files a step makes, opens and replaces whole, and their modes.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <utility>

#include "failures.hpp"
#include "tavrins/platform/durable_changes.hpp"
#include "tavrins/platform/write_recorder.hpp"

namespace tavrins::platform {
namespace fs = std::filesystem;

namespace {

int opening_flags(ExistingFile existing, FileAccess access) {
    const int if_there = existing == ExistingFile::Refuse ? O_EXCL : existing == ExistingFile::Empty ? O_TRUNC : 0;
    return O_CREAT | O_CLOEXEC | O_NOFOLLOW | if_there | (access == FileAccess::ReadWrite ? O_RDWR : O_WRONLY);
}

}  // namespace

WritableFile DurableChanges::take_made_file(int fd, fs::path path, const fs::path& folder) {
    note(folder, &path);
    return WritableFile(Fd(fd), std::move(path));
}

std::expected<WritableFile, DiskError> DurableChanges::make_file(const fs::path& path, mode_t mode,
                                                                 ExistingFile existing, FileAccess access) {
    const int fd = ::open(path.c_str(), opening_flags(existing, access), mode);
    if (fd < 0) return failed_now(DiskError::Action::Write, path);
    return take_made_file(fd, path, folder_of(path));
}

std::expected<void, DiskError> DurableChanges::make_file_holding(const fs::path& path, std::string_view bytes,
                                                                 mode_t mode, ExistingFile existing) {
    auto file = make_file(path, mode, existing);
    if (!file) return std::unexpected(file.error());
    if (auto written = file->write(bytes); !written) return written;
    return file->close();
}

std::expected<WritableFile, DiskError> DurableChanges::make_file_at(int folder_fd, const fs::path& folder,
                                                                    std::string_view name, mode_t mode,
                                                                    ExistingFile existing, FileAccess access) {
    const std::string entry(name);
    fs::path path = folder / entry;
    const int fd = ::openat(folder_fd, entry.c_str(), opening_flags(existing, access), mode);
    if (fd < 0) return failed_now(DiskError::Action::Write, path);
    return take_made_file(fd, std::move(path), folder);
}

std::expected<WritableFile, DiskError> DurableChanges::open_to_append(const fs::path& path, mode_t mode, Links links) {
    const int appending = O_RDWR | O_APPEND | O_CLOEXEC | (links == Links::Refuse ? O_NOFOLLOW : 0);
    const int fd = ::open(path.c_str(), appending);
    if (fd >= 0) {
        // Its entry is on the disk since it was made; only its bytes change.
        note_file(path, Kept::Bytes);
        return WritableFile(Fd(fd), path);
    }
    if (errno != ENOENT) return failed_now(DiskError::Action::Write, path);
    const int made = ::open(path.c_str(), appending | O_CREAT, mode);
    if (made < 0) return failed_now(DiskError::Action::Write, path);
    return take_made_file(made, path, folder_of(path));
}

std::expected<void, DiskError> DurableChanges::set_mode(const WritableFile& file, mode_t mode) {
    if (::fchmod(file.descriptor(), mode) != 0) return failed_now(DiskError::Action::Write, file.path());
    // Noted again, now to be flushed whole: fdatasync need not keep a mode
    // set after the bytes, fsync does.
    note_file(file.path(), Kept::Inode);
    return {};
}

std::expected<void, DiskError> DurableChanges::write_file(const fs::path& target, const fs::path& temporary,
                                                          std::string_view bytes, mode_t mode, NewMode new_mode) {
    const auto undo = [&](std::unexpected<DiskError> failure) {
        ::unlink(temporary.c_str());
        return failure;
    };
    Fd fd(::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, mode));
    if (!fd) return failed_now(DiskError::Action::Write, temporary);
    if (new_mode == NewMode::Exactly && ::fchmod(fd.get(), mode) != 0) {
        return undo(failed_now(DiskError::Action::Write, temporary));
    }
    if (auto written = write_all(fd, bytes); !written) {
        return undo(failed(DiskError::Action::Write, temporary, written.error()));
    }
    // The bytes are on the disk before the name: a cut never leaves the
    // target naming a file the disk holds only part of. A mode set here goes
    // with them.
    if (flushing_ == Flushing::Steps) {
        std::error_code code;
        if (recorder_ != nullptr && recorder_->fail_flush) code = recorder_->fail_flush(temporary);
        if (!code && (new_mode == NewMode::Exactly ? ::fsync(fd.get()) : ::fdatasync(fd.get())) != 0) {
            code = last_error();
        }
        if (code) {
            fd.reset();
            return undo(failed(DiskError::Action::Flush, temporary, code));
        }
    }
    if (auto closed = fd.close(); !closed) return undo(failed(DiskError::Action::Write, temporary, closed.error()));
    if (::rename(temporary.c_str(), target.c_str()) != 0) return undo(failed_now(DiskError::Action::Rename, target));
    record_write(target);
    // Its bytes are flushed already; the step flushes the entry.
    note(folder_of(target));
    return {};
}

void start_write_back(int fd) noexcept {
    // Only a hint: a failure here is the later flush's to report.
    (void)::sync_file_range(fd, 0, 0, SYNC_FILE_RANGE_WRITE);
}

}  // namespace tavrins::platform
