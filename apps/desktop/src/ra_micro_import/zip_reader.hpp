// The import's own reader of ZIP archives: the export when it is a ZIP file,
// every ZIP file met in an export folder, and every archive inside those.
//
// It takes stored members only and never inflates, checks every member's
// CRC-32, bounds entries and sizes per archive, refuses a name that could
// leave the staging folder, and creates no links. The whole archive is
// checked before any member is written; members are then handed on in the
// byte order of their names, a nested archive's entries at its place.
//
// An archive in a file is never held whole: its central directory is read
// first, and one whose entries could never pass the member and total limits
// is refused from it, before any member is read; members are then read one
// at a time, at most the total limit of them.
//
// Beyond the limits of one archive, a top-level archive and everything
// nested in it share a budget, so that archives within archives cannot
// multiply the work: at most 8 levels below the top, no archive whose
// members add up to more than its own length (members sharing their data),
// at most 65,536 entries and 1 GiB of member bytes in all. Breaking any of
// them is `gateBlocked`, as is every structural fault; a bad name is
// `forbidden`.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string_view>

#include "ra_micro_import/entries.hpp"
#include "tavrins/wire/ipc_types.hpp"

namespace tavrins::app::ra_micro_import {

inline constexpr std::uint32_t kMaxZipEntries = 2048;
inline constexpr std::uint64_t kMaxZipMemberBytes = std::uint64_t{64} << 20;
inline constexpr std::uint64_t kMaxZipTotalBytes = std::uint64_t{256} << 20;
inline constexpr std::uint32_t kMaxNestedZipLevels = 8;
inline constexpr std::uint64_t kMaxNestedZipEntries = 65536;
inline constexpr std::uint64_t kMaxNestedZipBytes = std::uint64_t{1} << 30;
// Offsets in a ZIP file without its 64-bit extension are 32-bit.
inline constexpr std::uint64_t kMaxZipFileBytes = std::uint64_t{1} << 32;

// An archive's bytes: in memory (a nested archive), or an open file read a
// piece at a time.
class ArchiveBytes {
public:
    explicit ArchiveBytes(std::string_view memory) : memory_(memory), size_(memory.size()) {}
    // `file` of `size` bytes; a failed read is "<what>: <the system's
    // text>: <which>", a file that turned out shorter changed while it was
    // read.
    ArchiveBytes(int file, std::uint64_t size, std::string_view what, std::filesystem::path which)
        : file_(file), size_(size), what_(what), which_(std::move(which)) {}

    [[nodiscard]] std::uint64_t size() const { return size_; }
    // The `length` bytes at `offset`, which the caller made sure lie inside:
    // a view of the memory, or of `buffer` filled from the file.
    [[nodiscard]] wire::CommandResult<std::string_view> read(std::uint64_t offset, std::size_t length,
                                                             std::string& buffer) const;

private:
    std::string_view memory_;
    int file_ = -1;
    std::uint64_t size_ = 0;
    std::string_view what_;
    std::filesystem::path which_;
};

// Reads `archive` (a top-level archive) into the staging folder. Entries are
// named "<prefix>/<member name>", or by the member name alone when `prefix`
// is empty.
[[nodiscard]] wire::CommandResult<void> read_import_zip(const ArchiveBytes& archive, std::string_view prefix,
                                                        const std::filesystem::path& staging, ImportReport& report);
[[nodiscard]] wire::CommandResult<void> read_import_zip(std::string_view archive, std::string_view prefix,
                                                        const std::filesystem::path& staging, ImportReport& report);

// One byte of a name without the UTF-8 flag, read as Windows-1252; the five
// bytes that code page leaves undefined stand for the code points of the
// same value.
[[nodiscard]] char32_t decode_cp1252_byte(std::uint8_t byte);

}  // namespace tavrins::app::ra_micro_import
