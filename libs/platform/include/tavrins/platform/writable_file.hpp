// A file open for writing that the durable unit made or opened
// (DurableChanges::make_file and the like). Its bytes and its folder's entry
// were noted then, so the step's flush covers all that is written into it,
// through the calls here; a file whose mode is set after its bytes is
// DurableChanges::set_mode's, which tells the step to keep the mode too.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string_view>
#include <utility>

#include "tavrins/platform/disk_error.hpp"
#include "tavrins/platform/fd.hpp"

namespace tavrins::platform {

class WritableFile {
public:
    WritableFile() = default;

    // For what reads, locks or hints through the descriptor (fstat, flock,
    // start_write_back); every change goes through the calls below.
    [[nodiscard]] int descriptor() const { return fd_.get(); }
    [[nodiscard]] const std::filesystem::path& path() const { return path_; }
    explicit operator bool() const { return static_cast<bool>(fd_); }

    // Writes all of `bytes` at the file's position, going on after
    // interrupted and short writes.
    [[nodiscard]] std::expected<void, DiskError> write(std::string_view bytes) const;
    // Writes all of `bytes` at `offset`, leaving the position as it was.
    [[nodiscard]] std::expected<void, DiskError> write_at(std::uint64_t offset, std::string_view bytes) const;
    // Cuts the file to `size` bytes (or lengthens it with zeros).
    [[nodiscard]] std::expected<void, DiskError> truncate(std::uint64_t size) const;
    // Gives the file the bytes of the regular file open as `from`: a clone
    // where the file system has them, else the kernel's copy from `from`'s
    // position on. False when the kernel can do neither between these two
    // files: the file is then empty and both are at their start again, for
    // the caller to copy by reading.
    [[nodiscard]] std::expected<bool, DiskError> copy_by_kernel(int from) const;
    // Closes it, reporting the error a deferred write may surface only at
    // close; a closed file keeps nothing, its path included.
    [[nodiscard]] std::expected<void, DiskError> close();

private:
    friend class DurableChanges;
    WritableFile(Fd fd, std::filesystem::path path) : fd_(std::move(fd)), path_(std::move(path)) {}

    Fd fd_;
    std::filesystem::path path_;
};

}  // namespace tavrins::platform
