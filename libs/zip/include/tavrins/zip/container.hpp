// ZIP container primitives over one in-memory archive: bounds-checked field
// reads, the end record, the central directory, a member's data range, CRC-32,
// capped raw inflate and a writer for stored members. Every offset sum is done
// in 64 bits and checked against the archive's length, so no hostile field can
// make a reader step outside the buffer. The readers built on top (imports,
// document re-import) keep their own limits and their own error texts.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "tavrins/platform/crc32.hpp"

namespace tavrins::zip {

inline constexpr std::uint32_t kLocalHeaderSignature = 0x04034B50;
inline constexpr std::uint32_t kCentralHeaderSignature = 0x02014B50;
inline constexpr std::uint32_t kEndRecordSignature = 0x06054B50;
inline constexpr std::uint64_t kLocalHeaderSize = 30;
inline constexpr std::uint64_t kCentralHeaderSize = 46;
inline constexpr std::uint64_t kEndRecordSize = 22;
// The largest archive comment, and so how far back the end record may lie.
inline constexpr std::uint64_t kMaxCommentLength = 0xFFFF;

// Little-endian fields; nullopt when any byte lies outside `bytes`.
[[nodiscard]] std::optional<std::uint16_t> read_u16(std::string_view bytes, std::uint64_t offset);
[[nodiscard]] std::optional<std::uint32_t> read_u32(std::string_view bytes, std::uint64_t offset);

enum class ZipError : std::uint8_t {
    Truncated,       // a record or a range runs past the end of the archive
    BadSignature,    // a record does not start with its signature
    TooManyEntries,  // the end record counts more entries than the caller allows
};

struct EndRecord {
    std::uint64_t offset = 0;  // where the record starts in the archive
    std::uint16_t disk_number = 0;
    std::uint16_t directory_disk = 0;
    std::uint16_t entries_on_disk = 0;
    std::uint16_t total_entries = 0;
    std::uint32_t directory_size = 0;
    std::uint32_t directory_offset = 0;
    std::uint16_t comment_length = 0;
};

// Searches backwards from the last possible start (length - 22) over at most
// 65,536 positions, so a record behind a comment of 65,535 bytes is found and
// one further back is not. The match nearest the end wins; nullopt when the
// archive is shorter than a record or none is found.
[[nodiscard]] std::optional<EndRecord> find_end_of_central_directory(std::string_view archive);

struct CentralEntry {
    std::uint64_t header_offset = 0;  // where this header starts
    std::uint64_t next_offset = 0;    // header_offset + 46 + name + extra + comment
    std::uint16_t version_made_by = 0;
    std::uint16_t version_needed = 0;
    std::uint16_t flags = 0;
    std::uint16_t method = 0;
    std::uint16_t time = 0;
    std::uint16_t date = 0;
    std::uint32_t crc32 = 0;
    std::uint32_t compressed_size = 0;
    std::uint32_t uncompressed_size = 0;
    std::uint16_t internal_attributes = 0;
    std::uint32_t external_attributes = 0;
    std::uint32_t local_header_offset = 0;
    std::string_view name;  // raw bytes, undecoded
    std::uint16_t extra_length = 0;
    std::uint16_t comment_length = 0;
    // Only the fixed part and the name must lie inside the archive; the extra
    // field and the comment are given when they do, and nullopt when they run
    // past its end (the next header's own check then fails).
    std::optional<std::string_view> extra;
    std::optional<std::string_view> comment;
};

// One central directory header at `offset`: its 46 fixed bytes and its name
// must lie inside the archive and it must carry the header signature.
[[nodiscard]] std::expected<CentralEntry, ZipError> read_central_entry(std::string_view archive, std::uint64_t offset);

// Every header the end record counts, in directory order, starting at its
// directory offset. More than `max_entries` is refused before any is read.
[[nodiscard]] std::expected<std::vector<CentralEntry>, ZipError> walk_central_directory(std::string_view archive,
                                                                                        const EndRecord& end,
                                                                                        std::uint64_t max_entries);

struct DataRange {
    std::uint64_t offset = 0;
    std::uint64_t size = 0;
    [[nodiscard]] std::string_view in(std::string_view archive) const { return archive.substr(offset, size); }
};

// Where a member's data starts, counted from the first byte of its local
// header: after the 30 fixed bytes and the local name and extra field, whose
// lengths the header gives (and which may differ from the central
// directory's). `header` holds the bytes from the local header on, at least
// its fixed part; Truncated when fewer than 4 (no signature) or than 30
// bytes are given, BadSignature when they do not start with the signature.
[[nodiscard]] std::expected<std::uint64_t, ZipError> local_data_start(std::string_view header);

// The member's data from its local header at `local_header_offset`
// (local_data_start), and `data_size` bytes of it inside the archive.
[[nodiscard]] std::expected<DataRange, ZipError> local_data_range(std::string_view archive,
                                                                  std::uint64_t local_header_offset,
                                                                  std::uint64_t data_size);

// CRC-32 as ZIP uses it; the record files' checksums are the same sum.
using platform::crc32;

enum class InflateError : std::uint8_t {
    Corrupt,         // not a complete raw deflate stream
    OutputTooLarge,  // the stream holds more than the cap
};

// Inflates a raw RFC 1951 stream (no zlib or gzip wrapper). Output of exactly
// `max_output` bytes is accepted; one byte more is refused, and no more than
// `max_output` bytes are ever allocated for it. Bytes after the end of the
// stream are ignored. `expected_output` (an entry's declared size, say) only
// sizes the first buffer, so a right guess inflates without copying; a wrong
// one changes nothing but the growing.
[[nodiscard]] std::expected<std::string, InflateError> inflate_raw(std::string_view compressed,
                                                                   std::uint64_t max_output,
                                                                   std::uint64_t expected_output = 0);

struct StoredMember {
    std::string_view name;  // written byte for byte; no UTF-8 flag
    std::string_view data;
};

enum class WriteError : std::uint8_t {
    TooLarge,  // a name, a size, an offset or the member count does not fit its field
};

// A container of stored members: local headers with their data in order, the
// central directory in the same order, then the end record. Version 20, flags
// 0, method 0, time 0 and date 1980-01-01 everywhere, no extra fields, no
// comments, no ZIP64: the same members always give the same bytes. A value
// that would not fit its 16- or 32-bit field is refused, never truncated.
[[nodiscard]] std::expected<std::string, WriteError> write_stored_zip(std::span<const StoredMember> members);

}  // namespace tavrins::zip
