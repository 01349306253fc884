#include "compound_file.hpp"

#include <algorithm>
#include <vector>

#include "tavrins/zip/container.hpp"

namespace tavrins::drafting::detail {
namespace {

constexpr std::string_view kSignature = "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1";
constexpr std::uint64_t kHeaderSize = 512;
constexpr std::uint64_t kDirectoryEntrySize = 128;
// Sector numbers from here up mark the end of a chain, a free sector or a
// sector of the allocation table itself: none is a sector of data.
constexpr std::uint32_t kLastRegularSector = 0xFFFFFFF9;
constexpr std::uint32_t kStreamObject = 2;
// The header's own list of the allocation table's sectors.
constexpr std::uint64_t kHeaderTableSectors = 109;
constexpr std::uint64_t kHeaderTableAt = 0x4C;

using zip::read_u16;
using zip::read_u32;

// The sectors of one compound file: where each starts and what follows it.
class Sectors {
public:
    Sectors(std::string_view file, std::uint32_t shift) : file_(file), size_(std::uint64_t{1} << shift) {}

    [[nodiscard]] std::uint64_t size() const { return size_; }
    // How many sectors the file can hold at most: a bound on any walk.
    [[nodiscard]] std::uint64_t count() const { return file_.size() / size_; }

    [[nodiscard]] std::optional<std::uint64_t> start(std::uint32_t sector) const {
        if (sector > kLastRegularSector) return std::nullopt;
        const std::uint64_t at = (std::uint64_t{sector} + 1) * size_;
        if (at + size_ > file_.size()) return std::nullopt;
        return at;
    }

    // The allocation table's sectors: the header's list, then the chain of
    // sectors that continue it.
    void read_table(std::uint32_t table_sectors, std::uint32_t first_continuation) {
        const std::uint64_t wanted = std::min<std::uint64_t>(table_sectors, count());
        for (std::uint64_t i = 0; i < kHeaderTableSectors && table_.size() < wanted; ++i) {
            const auto sector = read_u32(file_, kHeaderTableAt + i * 4);
            if (!sector || *sector > kLastRegularSector) return;
            table_.push_back(*sector);
        }
        const std::uint64_t per_sector = size_ / 4 - 1;  // its last entry names the next
        std::uint32_t next = first_continuation;
        for (std::uint64_t walked = 0; table_.size() < wanted && walked < count(); ++walked) {
            const auto at = start(next);
            if (!at) return;
            for (std::uint64_t i = 0; i < per_sector && table_.size() < wanted; ++i) {
                const auto sector = read_u32(file_, *at + i * 4);
                if (!sector || *sector > kLastRegularSector) return;
                table_.push_back(*sector);
            }
            next = read_u32(file_, *at + per_sector * 4).value_or(0xFFFFFFFF);
        }
    }

    // The sector after `sector` in its chain, or nothing at the chain's end.
    [[nodiscard]] std::optional<std::uint32_t> next(std::uint32_t sector) const {
        const std::uint64_t per_sector = size_ / 4;
        const std::uint64_t table_index = sector / per_sector;
        if (table_index >= table_.size()) return std::nullopt;
        const auto at = start(table_[table_index]);
        if (!at) return std::nullopt;
        const auto following = read_u32(file_, *at + (sector % per_sector) * 4);
        if (!following || *following > kLastRegularSector) return std::nullopt;
        return following;
    }

private:
    std::string_view file_;
    std::uint64_t size_;
    std::vector<std::uint32_t> table_;
};

char ascii_upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

// Whether the directory entry at `at` is a stream named `name` (ASCII),
// its name stored as UTF-16LE with a terminating zero. The format compares
// directory names without case, and programs do write "ENCRYPTIONINFO" or
// "WORDDOCUMENT", so neither case decides.
bool is_stream_named(std::string_view file, std::uint64_t at, std::string_view name) {
    const auto length = read_u16(file, at + 0x40);
    if (!length || *length != (name.size() + 1) * 2) return false;
    if (at + 0x42 >= file.size() || static_cast<unsigned char>(file[at + 0x42]) != kStreamObject) return false;
    for (std::size_t i = 0; i < name.size(); ++i) {
        if (ascii_upper(file[at + 2 * i]) != ascii_upper(name[i]) || file[at + 2 * i + 1] != '\0') return false;
    }
    return true;
}

}  // namespace

std::optional<CompoundFileContent> compound_file_content(std::string_view file) {
    if (!file.starts_with(kSignature)) return std::nullopt;
    const auto shift = read_u16(file, 0x1E);
    const auto table_sectors = read_u32(file, 0x2C);
    const auto first_directory = read_u32(file, 0x30);
    const auto first_continuation = read_u32(file, 0x44);
    if (file.size() < kHeaderSize || !shift || (*shift != 9 && *shift != 12) || !table_sectors || !first_directory ||
        !first_continuation) {
        return CompoundFileContent::Other;
    }
    Sectors sectors(file, *shift);
    sectors.read_table(*table_sectors, *first_continuation);

    bool word_binary = false;
    std::optional<std::uint32_t> sector = *first_directory;
    for (std::uint64_t walked = 0; sector && walked < sectors.count(); ++walked, sector = sectors.next(*sector)) {
        const auto at = sectors.start(*sector);
        if (!at) break;
        for (std::uint64_t entry = *at; entry < *at + sectors.size(); entry += kDirectoryEntrySize) {
            if (is_stream_named(file, entry, "EncryptionInfo")) return CompoundFileContent::EncryptedPackage;
            word_binary = word_binary || is_stream_named(file, entry, "WordDocument");
        }
    }
    return word_binary ? CompoundFileContent::WordBinary : CompoundFileContent::Other;
}

}  // namespace tavrins::drafting::detail
