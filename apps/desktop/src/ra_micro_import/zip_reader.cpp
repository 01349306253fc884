#include "ra_micro_import/zip_reader.hpp"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <memory>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "runtime/ipc_error/os.hpp"
#include "tavrins/platform/error.hpp"
#include "tavrins/platform/text.hpp"
#include "tavrins/zip/container.hpp"

namespace tavrins::app::ra_micro_import {

namespace fs = std::filesystem;
using wire::IpcErrorDto;

namespace {

constexpr std::uint16_t kUtf8NameFlag = 0x0800;
constexpr std::uint32_t kSymlinkFileType = 0xA;

// Windows-1252 from 0x80 to 0x9F; the rest of the code page is Latin-1.
constexpr std::array<char32_t, 32> kCp1252High = {0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                                  0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
                                                  0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                                  0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

// One member as phase 1 collected it; its data stays in the archive when
// that is in memory, and is read into `owned` when it is in a file.
struct ImportZipEntry {
    std::string name;  // decoded, trailing "/" removed
    std::string_view data;
    std::uint32_t external_attributes = 0;
    bool is_dir = false;
    std::unique_ptr<std::string> owned;
};

// What a top-level archive and everything nested in it have spent so far.
struct NestedBudget {
    std::uint64_t entries = 0;
    std::uint64_t member_bytes = 0;
};

struct ReadContext {
    const fs::path& staging;
    ImportReport& report;
    NestedBudget budget;
};

wire::CommandResult<std::string> decode_name(std::string_view raw, std::uint16_t flags) {
    if (platform::is_valid_utf8(raw)) return std::string(raw);
    if ((flags & kUtf8NameFlag) != 0) return std::unexpected(IpcErrorDto::gate_blocked());
    std::string out;
    out.reserve(raw.size() * 2);
    for (const char c : raw) platform::append_utf8(out, decode_cp1252_byte(static_cast<std::uint8_t>(c)));
    return out;
}

// Whether `length` bytes at `offset` lie inside the archive.
bool inside(const ArchiveBytes& archive, std::uint64_t offset, std::uint64_t length) {
    return offset <= archive.size() && length <= archive.size() - offset;
}

// The central directory header at `offset` with its name (a view into
// `buffer` or the archive); nullopt when it breaks the structure.
wire::CommandResult<std::optional<zip::CentralEntry>> central_header(const ArchiveBytes& archive, std::uint64_t offset,
                                                                     std::string& buffer) {
    if (!inside(archive, offset, zip::kCentralHeaderSize)) return std::nullopt;
    auto fixed = archive.read(offset, zip::kCentralHeaderSize, buffer);
    if (!fixed) return std::unexpected(std::move(fixed.error()));
    const std::uint64_t with_name = zip::kCentralHeaderSize + zip::read_u16(*fixed, 28).value_or(0);
    if (!inside(archive, offset, with_name)) return std::nullopt;
    auto bytes = archive.read(offset, static_cast<std::size_t>(with_name), buffer);
    if (!bytes) return std::unexpected(std::move(bytes.error()));
    auto header = zip::read_central_entry(*bytes, 0);
    if (!header) return std::nullopt;
    header->header_offset = offset;
    header->next_offset += offset;
    return *header;
}

// Where a member's data starts, from its local header; nullopt when the
// header or `size` bytes of data lie outside the archive.
wire::CommandResult<std::optional<std::uint64_t>> member_data_offset(const ArchiveBytes& archive,
                                                                     std::uint64_t local_header, std::uint64_t size,
                                                                     std::string& buffer) {
    if (!inside(archive, local_header, zip::kLocalHeaderSize)) return std::nullopt;
    auto fixed = archive.read(local_header, zip::kLocalHeaderSize, buffer);
    if (!fixed) return std::unexpected(std::move(fixed.error()));
    const auto start = zip::local_data_start(*fixed);
    if (!start) return std::nullopt;
    const std::uint64_t data = local_header + *start;
    if (!inside(archive, data, size)) return std::nullopt;
    return data;
}

// One central directory entry as far as the directory alone tells.
struct DirectoryEntry {
    std::string name;
    bool is_dir = false;
    std::uint32_t external_attributes = 0;
    std::uint32_t crc32 = 0;
    std::uint32_t compressed_size = 0;
    std::uint32_t uncompressed_size = 0;
    std::uint32_t local_header_offset = 0;
};

struct Directory {
    std::vector<DirectoryEntry> entries;  // those before the first refusal
    std::optional<IpcErrorDto> refusal;   // the first entry the directory alone refuses
};

// Phase 1, the rules the central directory alone decides, in entry order.
wire::CommandResult<Directory> read_directory(const ArchiveBytes& archive, NestedBudget& budget) {
    const auto blocked = [] { return std::unexpected(IpcErrorDto::gate_blocked()); };
    if (archive.size() < zip::kEndRecordSize) return blocked();
    std::string buffer;
    const std::uint64_t tail_length = std::min(archive.size(), zip::kEndRecordSize + zip::kMaxCommentLength);
    auto tail = archive.read(archive.size() - tail_length, static_cast<std::size_t>(tail_length), buffer);
    if (!tail) return std::unexpected(std::move(tail.error()));
    const auto end = zip::find_end_of_central_directory(*tail);
    if (!end) return blocked();
    if (end->total_entries > kMaxZipEntries) return blocked();
    budget.entries += end->total_entries;
    if (budget.entries > kMaxNestedZipEntries) return blocked();

    Directory out;
    out.entries.reserve(end->total_entries);
    std::uint64_t offset = end->directory_offset;
    std::uint64_t declared_total = 0;
    const auto refuse = [&](IpcErrorDto why) {
        out.refusal = std::move(why);
        return std::move(out);
    };
    for (std::uint32_t i = 0; i < end->total_entries; ++i) {
        auto header = central_header(archive, offset, buffer);
        if (!header) return std::unexpected(std::move(header.error()));
        if (!*header) return refuse(IpcErrorDto::gate_blocked());
        offset = (*header)->next_offset;
        auto name = decode_name((*header)->name, (*header)->flags);
        if (!name) return refuse(std::move(name.error()));
        const bool is_dir = name->ends_with('/');
        while (name->ends_with('/')) name->pop_back();
        if (auto valid = validate_archive_path(*name); !valid) return refuse(std::move(valid.error()));

        declared_total += (*header)->uncompressed_size;
        if (declared_total > kMaxZipTotalBytes) return refuse(IpcErrorDto::gate_blocked());
        if (!is_dir && ((*header)->method != 0 || (*header)->uncompressed_size > kMaxZipMemberBytes))
            return refuse(IpcErrorDto::gate_blocked());
        out.entries.push_back(DirectoryEntry{std::move(*name), is_dir, (*header)->external_attributes, (*header)->crc32,
                                             (*header)->compressed_size, (*header)->uncompressed_size,
                                             (*header)->local_header_offset});
    }
    return out;
}

// Phase 1: every structural rule over the whole archive, before anything
// of it is written. The rules are those of one pass over the entries in
// order; the directory's own are looked at first, so that an archive the
// directory already condemns costs no member read. Only a bad name waits
// for the members before it, since a fault among them comes first.
wire::CommandResult<std::vector<ImportZipEntry>> collect_entries(const ArchiveBytes& archive, NestedBudget& budget) {
    const auto blocked = [] { return std::unexpected(IpcErrorDto::gate_blocked()); };
    auto directory = read_directory(archive, budget);
    if (!directory) return std::unexpected(std::move(directory.error()));
    if (directory->refusal && directory->refusal->kind == IpcErrorDto::Kind::GateBlocked)
        return std::unexpected(std::move(*directory->refusal));

    std::vector<ImportZipEntry> entries;
    entries.reserve(directory->entries.size());
    std::string buffer;
    std::uint64_t member_data = 0;
    for (DirectoryEntry& listed : directory->entries) {
        ImportZipEntry entry{std::move(listed.name), {}, listed.external_attributes, listed.is_dir, nullptr};
        if (listed.is_dir) {
            entries.push_back(std::move(entry));
            continue;
        }
        auto data_at = member_data_offset(archive, listed.local_header_offset, listed.compressed_size, buffer);
        if (!data_at) return std::unexpected(std::move(data_at.error()));
        if (!*data_at) return blocked();
        if (listed.compressed_size != listed.uncompressed_size) return blocked();
        entry.owned = std::make_unique<std::string>();
        auto data = archive.read(**data_at, listed.compressed_size, *entry.owned);
        if (!data) return std::unexpected(std::move(data.error()));
        if (zip::crc32(*data) != listed.crc32) return blocked();
        // Members that share their bytes would let a small archive stand
        // for any number of copies of a large one.
        member_data += data->size();
        budget.member_bytes += data->size();
        if (member_data > archive.size() || budget.member_bytes > kMaxNestedZipBytes) return blocked();
        entry.data = *data;
        entries.push_back(std::move(entry));
    }
    if (directory->refusal) return std::unexpected(std::move(*directory->refusal));
    std::ranges::stable_sort(entries, {}, &ImportZipEntry::name);
    return entries;
}

wire::CommandResult<void> read_archive(const ArchiveBytes& archive, std::string_view prefix, std::uint32_t level,
                                       ReadContext& context) {
    auto entries = collect_entries(archive, context.budget);
    if (!entries) return std::unexpected(std::move(entries.error()));

    // Phase 2: hand the members on in name order.
    while (prefix.ends_with('/')) prefix.remove_suffix(1);
    for (ImportZipEntry& entry : *entries) {
        if (entry.is_dir) continue;
        std::string full = prefix.empty() ? entry.name : std::string(prefix) + "/" + entry.name;
        if (auto valid = validate_archive_path(full); !valid) return std::unexpected(valid.error());
        if ((entry.external_attributes >> 28) == kSymlinkFileType) {
            skip_import_entry(context.report, std::move(full), kReasonUnsafeSymlink, 0);
            continue;
        }
        // Before the archive test: the Mac writes "._anlagen.zip" beside
        // "anlagen.zip", and it is no archive.
        if (is_mac_metadata(entry.name, entry.data)) {
            skip_import_entry(context.report, std::move(full), kReasonUnsupportedSidecar, entry.data.size());
            continue;
        }
        if (is_zip_name(entry.name)) {
            if (level == kMaxNestedZipLevels) return std::unexpected(IpcErrorDto::gate_blocked());
            if (auto nested = read_archive(ArchiveBytes(entry.data), full, level + 1, context); !nested) return nested;
            continue;
        }
        if (auto reason = classify_import_file(entry.name)) {
            skip_import_entry(context.report, std::move(full), *reason, entry.data.size());
            continue;
        }
        std::string imported = full;
        if (auto taken = import_accepted_entry(context.report, std::move(full), std::move(imported), entry.data,
                                               context.staging);
            !taken)
            return taken;
    }
    return {};
}

}  // namespace

char32_t decode_cp1252_byte(std::uint8_t byte) {
    if (byte >= 0x80 && byte <= 0x9F) return kCp1252High[byte - 0x80];
    return byte;
}

wire::CommandResult<std::string_view> ArchiveBytes::read(std::uint64_t offset, std::size_t length,
                                                         std::string& buffer) const {
    if (file_ < 0) return memory_.substr(static_cast<std::size_t>(offset), length);
    buffer.resize(length);
    std::size_t filled = 0;
    while (filled < length) {
        const ssize_t got =
            ::pread(file_, buffer.data() + filled, length - filled, static_cast<off_t>(offset + filled));
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return std::unexpected(runtime::into_ipc_error(what_, platform::last_error_code(), which_));
        if (got == 0) return std::unexpected(IpcErrorDto::internal(std::string(kSourceChanged)));
        filled += static_cast<std::size_t>(got);
    }
    return std::string_view(buffer);
}

wire::CommandResult<void> read_import_zip(const ArchiveBytes& archive, std::string_view prefix, const fs::path& staging,
                                          ImportReport& report) {
    ReadContext context{staging, report, {}};
    return read_archive(archive, prefix, 0, context);
}

wire::CommandResult<void> read_import_zip(std::string_view archive, std::string_view prefix, const fs::path& staging,
                                          ImportReport& report) {
    return read_import_zip(ArchiveBytes(archive), prefix, staging, report);
}

}  // namespace tavrins::app::ra_micro_import
