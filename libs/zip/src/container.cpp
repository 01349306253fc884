/*
 * Reads and writes ZIP containers held in memory, with zlib doing the inflating. For reading, the
 * end record found from the back feeds the directory walk, whose entries supply the offset and
 * size that local_data_range turns into a member's bytes, ready for inflate_raw if they are
 * deflated. Malformed input comes back as nullopt or an error value. Nothing is kept between
 * calls, but the views in an entry point into the archive, which must outlive them. Writing fills
 * the member part and the directory side by side, then joins them and adds the end record.
 */
#include "tavrins/zip/container.hpp"

#include <zlib.h>

#include <algorithm>
#include <array>
#include <limits>

namespace tavrins::zip {
namespace {

constexpr std::uint16_t kVersion = 20;
// Years since 1980 sit above bit 9, the month above bit 5 and the day below: 0, 1 and 1 give 32 +
// 1 = 0x21.
constexpr std::uint16_t kDate19800101 = 0x0021;

// True when [offset, offset + size) lies inside `bytes`; 64-bit sums cannot
// wrap for any 32-bit field the archive may hold.
bool inside(std::string_view bytes, std::uint64_t offset, std::uint64_t size) {
    // The first test must come first, since it keeps the subtraction from wrapping: for 10 bytes
    // and offset 11, 10 - 11 would be a huge number. An empty range right at the end counts as
    // inside.
    return offset <= bytes.size() && size <= bytes.size() - offset;
}

void put_u16(std::string& out, std::uint16_t value) {
    out.push_back(static_cast<char>(value & 0xFF));
    out.push_back(static_cast<char>(value >> 8));
}

void put_u32(std::string& out, std::uint32_t value) {
    for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<char>((value >> shift) & 0xFF));
}

// zlib's stream state, ended on every path.
class RawInflater {
public:
    // Negative window bits tell zlib to expect a bare deflate stream, with no header or checksum
    // around it.
    RawInflater() { ok_ = inflateInit2(&stream_, -MAX_WBITS) == Z_OK; }
    ~RawInflater() {
        // A stream whose setup failed has nothing to end.
        if (ok_) inflateEnd(&stream_);
    }
    // A copy would share zlib's internal state and end it a second time.
    RawInflater(const RawInflater&) = delete;
    RawInflater& operator=(const RawInflater&) = delete;
    [[nodiscard]] bool ok() const { return ok_; }
    z_stream& stream() { return stream_; }

private:
    // Zeroed before inflateInit2 reads it; null allocator fields make zlib use its own.
    z_stream stream_{};
    bool ok_ = false;
};

}  // namespace

std::optional<std::uint16_t> read_u16(std::string_view bytes, std::uint64_t offset) {
    if (!inside(bytes, offset, 2)) return std::nullopt;
    // char may be signed, so without the cast a byte of 0x80 or more would spread its sign into
    // the upper bits.
    const auto b0 = static_cast<std::uint8_t>(bytes[offset]);
    const auto b1 = static_cast<std::uint8_t>(bytes[offset + 1]);
    return static_cast<std::uint16_t>(b0 | (b1 << 8));
}

std::optional<std::uint32_t> read_u32(std::string_view bytes, std::uint64_t offset) {
    if (!inside(bytes, offset, 4)) return std::nullopt;
    std::uint32_t value = 0;
    // Goes from the last byte to the first, so the last ends up highest: 50 4B 03 04 grows as 04,
    // 0403, 04034B, 04034B50.
    for (int i = 3; i >= 0; --i) value = (value << 8) | static_cast<std::uint8_t>(bytes[offset + i]);
    return value;
}

std::optional<EndRecord> find_end_of_central_directory(std::string_view archive) {
    // Also keeps the subtraction below from wrapping.
    if (archive.size() < kEndRecordSize) return std::nullopt;
    const std::uint64_t last = archive.size() - kEndRecordSize;
    // For an archive of 100,000 bytes, last is 99,978 and lowest 34,443.
    const std::uint64_t lowest = last > kMaxCommentLength ? last - kMaxCommentLength : 0;
    // Compares before it decrements, so the body sees last down to lowest inclusive, and a lowest
    // of 0 ends the loop without the body seeing a wrapped value.
    for (std::uint64_t at = last + 1; at-- > lowest;) {
        if (read_u32(archive, at) != kEndRecordSignature) continue;
        // The whole record lies inside: `at` is at most length - 22.
        return EndRecord{
            .offset = at,
            .disk_number = *read_u16(archive, at + 4),
            .directory_disk = *read_u16(archive, at + 6),
            .entries_on_disk = *read_u16(archive, at + 8),
            .total_entries = *read_u16(archive, at + 10),
            .directory_size = *read_u32(archive, at + 12),
            .directory_offset = *read_u32(archive, at + 16),
            .comment_length = *read_u16(archive, at + 20),
        };
    }
    return std::nullopt;
}

std::expected<CentralEntry, ZipError> read_central_entry(std::string_view archive, std::uint64_t offset) {
    // This check is what allows the two lambdas below to dereference without testing: the furthest
    // field they read ends at byte 46.
    if (!inside(archive, offset, kCentralHeaderSize)) return std::unexpected(ZipError::Truncated);
    if (read_u32(archive, offset) != kCentralHeaderSignature) return std::unexpected(ZipError::BadSignature);
    const auto u16 = [&](std::uint64_t at) { return *read_u16(archive, offset + at); };
    const auto u32 = [&](std::uint64_t at) { return *read_u32(archive, offset + at); };

    CentralEntry entry{
        .header_offset = offset,
        .version_made_by = u16(4),
        .version_needed = u16(6),
        .flags = u16(8),
        .method = u16(10),
        .time = u16(12),
        .date = u16(14),
        .crc32 = u32(16),
        .compressed_size = u32(20),
        .uncompressed_size = u32(24),
        .internal_attributes = u16(36),
        .external_attributes = u32(38),
        .local_header_offset = u32(42),
        .extra_length = u16(30),
        .comment_length = u16(32),
    };
    const std::uint64_t name_at = offset + kCentralHeaderSize;
    const std::uint64_t name_length = u16(28);
    if (!inside(archive, name_at, name_length)) return std::unexpected(ZipError::Truncated);
    entry.name = archive.substr(name_at, name_length);
    const std::uint64_t extra_at = name_at + name_length;
    // An extra field that runs past the end is no error here; it stays nullopt and the entry is
    // still returned.
    if (inside(archive, extra_at, entry.extra_length)) entry.extra = archive.substr(extra_at, entry.extra_length);
    const std::uint64_t comment_at = extra_at + entry.extra_length;
    if (inside(archive, comment_at, entry.comment_length)) {
        entry.comment = archive.substr(comment_at, entry.comment_length);
    }
    // May point past the archive. The sum cannot wrap, as it adds 46 and three 16-bit lengths to
    // an offset already known to be inside. A header at 100 with a 9-byte name and 4 extra bytes
    // gives 159.
    entry.next_offset = comment_at + entry.comment_length;
    return entry;
}

std::expected<std::vector<CentralEntry>, ZipError> walk_central_directory(std::string_view archive,
                                                                          const EndRecord& end,
                                                                          std::uint64_t max_entries) {
    // Comes before reserve, so the caller's limit bounds the memory as well.
    if (end.total_entries > max_entries) return std::unexpected(ZipError::TooManyEntries);
    std::vector<CentralEntry> entries;
    entries.reserve(end.total_entries);
    std::uint64_t at = end.directory_offset;
    for (std::uint32_t i = 0; i < end.total_entries; ++i) {
        auto entry = read_central_entry(archive, at);
        if (!entry) return std::unexpected(entry.error());
        // Headers vary in length, so each one tells where the next begins. A failure drops the
        // entries read so far, and a count of 0 gives an empty list without looking at the
        // directory offset.
        at = entry->next_offset;
        entries.push_back(*entry);
    }
    return entries;
}

std::expected<std::uint64_t, ZipError> local_data_start(std::string_view header) {
    if (header.size() < 4) return std::unexpected(ZipError::Truncated);
    // Tested before the full length, so ten bytes of something else are BadSignature while the
    // first ten bytes of a real header are Truncated.
    if (read_u32(header, 0) != kLocalHeaderSignature) return std::unexpected(ZipError::BadSignature);
    if (header.size() < kLocalHeaderSize) return std::unexpected(ZipError::Truncated);
    // A 9-byte name and 28 extra bytes give 30 + 9 + 28 = 67. The result may lie beyond the bytes
    // given; local_data_range checks it against the archive.
    return kLocalHeaderSize + std::uint64_t{*read_u16(header, 26)} + *read_u16(header, 28);
}

std::expected<DataRange, ZipError> local_data_range(std::string_view archive, std::uint64_t local_header_offset,
                                                    std::uint64_t data_size) {
    // substr throws for an offset past the end, so that case is turned away first. An offset equal
    // to the length gives an empty view, which local_data_start reports as Truncated.
    if (local_header_offset > archive.size()) return std::unexpected(ZipError::Truncated);
    const auto start = local_data_start(archive.substr(local_header_offset));
    if (!start) return std::unexpected(start.error());
    const std::uint64_t data_at = local_header_offset + *start;
    if (!inside(archive, data_at, data_size)) return std::unexpected(ZipError::Truncated);
    return DataRange{.offset = data_at, .size = data_size};
}

std::expected<std::string, InflateError> inflate_raw(std::string_view compressed, std::uint64_t max_output,
                                                     std::uint64_t expected_output) {
    RawInflater inflater;
    // A failed zlib setup is reported as Corrupt too.
    if (!inflater.ok()) return std::unexpected(InflateError::Corrupt);
    z_stream& z = inflater.stream();

    // The output grows by doubling from a guess, never past the cap; a final
    // one-byte probe tells a stream of exactly the cap from a longer one. One
    // byte over the expected size lets a stream of that size reach its end
    // without another round of growing. New room is not zero-filled: inflate
    // writes every byte before it is kept.
    constexpr std::uint64_t kFirstGuess = 64 * 1024;
    const auto grow_to = [](std::string& buffer, std::uint64_t size) {
        const auto wanted = static_cast<std::size_t>(size);
        // The size asked for, not the operation's argument: libstdc++ 12
        // passes the new capacity there, which may be larger.
        buffer.resize_and_overwrite(wanted, [wanted](char*, std::size_t) { return wanted; });
    };
    std::string out;
    std::uint64_t produced = 0;
    std::uint64_t remaining_in = compressed.size();
    const auto* next_in = reinterpret_cast<const Bytef*>(compressed.data());
    std::array<Bytef, 1> probe{};
    // zlib counts in uInt, so longer input or output is handed over in pieces of at most this
    // size.
    constexpr std::uint64_t kChunk = std::numeric_limits<uInt>::max();

    while (true) {
        // Runs when the buffer is full but still under the cap, which includes the first round
        // with its empty buffer.
        if (produced == out.size() && out.size() < max_output) {
            // The cap is above 0 here, so neither the - 1 nor the + 1 can wrap. With a cap of
            // 1,000,000 an expected size of 200,000 gives 200,001, and none given leaves 65,536.
            const std::uint64_t first = std::max(kFirstGuess, std::min(expected_output, max_output - 1) + 1);
            const std::uint64_t grown = out.empty() ? first : out.size() * 2;
            // With a cap of 100,000 and no expected size the buffer is 65,536 bytes, then 100,000
            // instead of 131,072.
            grow_to(out, std::min(grown, max_output));
        }
        // Still full after the step above means the cap is reached. A cap of 0 probes from the
        // first round.
        const bool probing = produced == out.size();
        // The pointers are set anew each round, since growing may have moved the buffer. The cast
        // is for zlib's non-const field; inflate does not write to its input.
        z.next_in = const_cast<Bytef*>(next_in);
        z.avail_in = static_cast<uInt>(std::min(remaining_in, kChunk));
        const uInt given_in = z.avail_in;
        if (probing) {
            z.next_out = probe.data();
            z.avail_out = 1;
        } else {
            z.next_out = reinterpret_cast<Bytef*>(out.data() + produced);
            z.avail_out = static_cast<uInt>(std::min<std::uint64_t>(out.size() - produced, kChunk));
        }
        const uInt given_out = z.avail_out;
        const int rc = ::inflate(&z, Z_NO_FLUSH);
        const uInt used_in = given_in - z.avail_in;
        const uInt made = given_out - z.avail_out;
        next_in += used_in;
        remaining_in -= used_in;
        // Comes before the test for the stream's end, so a stream that ends with this very byte is
        // refused too.
        if (probing && made > 0) return std::unexpected(InflateError::OutputTooLarge);
        produced += made;
        if (rc == Z_STREAM_END) break;
        if (rc != Z_OK) {
            // Z_BUF_ERROR with input left is no progress for want of output,
            // which cannot happen here; without input the stream is cut off.
            return std::unexpected(InflateError::Corrupt);
        }
        // Stops the loop when a round moved nothing and no input is left to change that.
        if (used_in == 0 && made == 0 && remaining_in == 0) return std::unexpected(InflateError::Corrupt);
    }
    // Cuts off the room that inflate never wrote.
    out.resize(static_cast<std::size_t>(produced));
    return out;
}

// One member "a.txt" of 3 bytes takes 30 + 5 + 3 = 38 bytes, its directory header 46 + 5 = 51 and
// the end record 22, so 111 in all with the directory at 38. An empty list gives the 22-byte end
// record alone.
std::expected<std::string, WriteError> write_stored_zip(std::span<const StoredMember> members) {
    constexpr std::uint64_t kMax16 = 0xFFFF;
    constexpr std::uint64_t kMax32 = 0xFFFFFFFF;
    if (members.size() > kMax16) return std::unexpected(WriteError::TooLarge);

    std::string local;
    std::string directory;
    for (const StoredMember& member : members) {
        const std::uint64_t header_offset = local.size();
        // These limits make the narrowing casts below lossless.
        if (member.name.size() > kMax16 || member.data.size() > kMax32 || header_offset > kMax32) {
            return std::unexpected(WriteError::TooLarge);
        }
        const auto name_length = static_cast<std::uint16_t>(member.name.size());
        const auto size = static_cast<std::uint32_t>(member.data.size());
        const std::uint32_t crc = crc32(member.data);

        put_u32(local, kLocalHeaderSignature);
        put_u16(local, kVersion);
        put_u16(local, 0);  // flags
        put_u16(local, 0);  // method: stored
        put_u16(local, 0);  // time
        put_u16(local, kDate19800101);
        put_u32(local, crc);
        // Written twice because stored data has the same compressed and uncompressed size.
        put_u32(local, size);
        put_u32(local, size);
        put_u16(local, name_length);
        put_u16(local, 0);  // extra length
        local.append(member.name);
        local.append(member.data);

        put_u32(directory, kCentralHeaderSignature);
        put_u16(directory, kVersion);  // made by
        put_u16(directory, kVersion);  // needed
        put_u16(directory, 0);         // flags
        put_u16(directory, 0);         // method
        put_u16(directory, 0);         // time
        put_u16(directory, kDate19800101);
        put_u32(directory, crc);
        put_u32(directory, size);
        put_u32(directory, size);
        put_u16(directory, name_length);
        put_u16(directory, 0);  // extra length
        put_u16(directory, 0);  // comment length
        put_u16(directory, 0);  // disk number start
        put_u16(directory, 0);  // internal attributes
        put_u32(directory, 0);  // external attributes
        // The member part opens the output, so a position in `local` is also the position in the
        // finished archive.
        put_u32(directory, static_cast<std::uint32_t>(header_offset));
        directory.append(member.name);
    }
    // The check in the loop sees where a member starts, not where the last one ends, and that end
    // becomes the directory's offset.
    if (local.size() > kMax32 || directory.size() > kMax32) return std::unexpected(WriteError::TooLarge);

    std::string out = std::move(local);
    const auto directory_offset = static_cast<std::uint32_t>(out.size());
    const auto directory_size = static_cast<std::uint32_t>(directory.size());
    out.append(directory);
    const auto count = static_cast<std::uint16_t>(members.size());
    put_u32(out, kEndRecordSignature);
    put_u16(out, 0);  // this disk
    put_u16(out, 0);  // disk of the directory
    // Entries on this disk and entries in total, equal because there is a single disk.
    put_u16(out, count);
    put_u16(out, count);
    put_u32(out, directory_size);
    put_u32(out, directory_offset);
    put_u16(out, 0);  // comment length
    return out;
}

}  // namespace tavrins::zip
