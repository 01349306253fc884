#include "ra_micro_import/zip_reader.hpp"

#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "tavrins/platform/text.hpp"
#include "tavrins/zip/container.hpp"

namespace tavrins::ra_micro_import {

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

// One member as phase 1 collected it; its data stays in the archive.
struct ImportZipEntry {
    std::string name;  // decoded, trailing "/" removed
    std::string_view data;
    std::uint32_t external_attributes = 0;
    bool is_dir = false;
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

std::expected<std::string, IpcErrorDto> decode_name(std::string_view raw, std::uint16_t flags) {
    if (platform::is_valid_utf8(raw)) return std::string(raw);
    if ((flags & kUtf8NameFlag) != 0) return std::unexpected(IpcErrorDto::gate_blocked());
    std::string out;
    out.reserve(raw.size() * 2);
    for (const char c : raw) platform::append_utf8(out, decode_cp1252_byte(static_cast<std::uint8_t>(c)));
    return out;
}

// Phase 1: every structural rule over the whole archive, before anything
// of it is written.
std::expected<std::vector<ImportZipEntry>, IpcErrorDto> collect_entries(std::string_view archive,
                                                                        NestedBudget& budget) {
    const auto blocked = [] { return std::unexpected(IpcErrorDto::gate_blocked()); };
    if (archive.size() < zip::kEndRecordSize) return blocked();
    const auto end = zip::find_end_of_central_directory(archive);
    if (!end) return blocked();
    if (end->total_entries > kMaxZipEntries) return blocked();
    budget.entries += end->total_entries;
    if (budget.entries > kMaxNestedZipEntries) return blocked();

    std::vector<ImportZipEntry> entries;
    entries.reserve(end->total_entries);
    std::uint64_t offset = end->directory_offset;
    std::uint64_t declared_total = 0;
    std::uint64_t member_data = 0;
    for (std::uint32_t i = 0; i < end->total_entries; ++i) {
        auto header = zip::read_central_entry(archive, offset);
        if (!header) return blocked();
        offset = header->next_offset;
        auto name = decode_name(header->name, header->flags);
        if (!name) return std::unexpected(std::move(name.error()));
        const bool is_dir = name->ends_with('/');
        while (name->ends_with('/')) name->pop_back();
        if (auto valid = validate_archive_path(*name); !valid) return std::unexpected(valid.error());

        declared_total += header->uncompressed_size;
        if (declared_total > kMaxZipTotalBytes) return blocked();
        if (is_dir) {
            entries.push_back(ImportZipEntry{std::move(*name), {}, header->external_attributes, true});
            continue;
        }
        if (header->method != 0 || header->uncompressed_size > kMaxZipMemberBytes) return blocked();
        auto range = zip::local_data_range(archive, header->local_header_offset, header->compressed_size);
        if (!range) return blocked();
        if (header->compressed_size != header->uncompressed_size) return blocked();
        const std::string_view data = range->in(archive);
        if (zip::crc32(data) != header->crc32) return blocked();
        // Members that share their bytes would let a small archive stand
        // for any number of copies of a large one.
        member_data += data.size();
        budget.member_bytes += data.size();
        if (member_data > archive.size() || budget.member_bytes > kMaxNestedZipBytes) return blocked();
        entries.push_back(ImportZipEntry{std::move(*name), data, header->external_attributes, false});
    }
    std::ranges::stable_sort(entries, {}, &ImportZipEntry::name);
    return entries;
}

std::expected<void, IpcErrorDto> read_archive(std::string_view archive, std::string_view prefix, std::uint32_t level,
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
        if (is_zip_name(entry.name)) {
            if (level == kMaxNestedZipLevels) return std::unexpected(IpcErrorDto::gate_blocked());
            if (auto nested = read_archive(entry.data, full, level + 1, context); !nested) return nested;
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

std::expected<void, IpcErrorDto> read_import_zip(std::string_view archive, std::string_view prefix,
                                                 const fs::path& staging, ImportReport& report) {
    ReadContext context{staging, report, {}};
    return read_archive(archive, prefix, 0, context);
}

}  // namespace tavrins::ra_micro_import
