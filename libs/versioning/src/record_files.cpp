#include "tavrins/versioning/record_files.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>
#include <utility>

#include <fmt/format.h>

#include "durable_writes.hpp"
#include "tavrins/platform/fd.hpp"
#include "tavrins/platform/log_line.hpp"
#include "tavrins/platform/text.hpp"
#include "tavrins/platform/whole_file.hpp"
#include "tavrins/store/shown_path.hpp"

namespace tavrins::versioning {
namespace fs = std::filesystem;

std::expected<void, VersioningError> write_record_file(platform::DurableChanges& changes, const fs::path& target,
                                                       const fs::path& temporary, std::string_view text) {
    if (auto made = detail::as_versioning_error(changes.make_folders(target.parent_path())); !made) return made;
    return detail::as_versioning_error(changes.write_file(target, temporary, text));
}

namespace {

// A log line as read_oplog takes it: blank, an entry, or neither.
bool is_blank_or_entry(std::string_view line) {
    if (line.ends_with('\r')) line.remove_suffix(1);
    return platform::is_blank(line) ||
           (platform::is_valid_utf8(line) && decode_record<StoredOplogEntry>(line).has_value());
}

// The bytes after the last line feed of the first `size` bytes of `fd`,
// and where they start.
std::expected<std::pair<off_t, std::string>, VersioningError> last_line_of(int fd, off_t size, const fs::path& oplog) {
    std::string tail;
    constexpr off_t kBlock = 4096;
    for (off_t end = size; end > 0;) {
        const off_t begin = end > kBlock ? end - kBlock : 0;
        std::string block(static_cast<std::size_t>(end - begin), '\0');
        ssize_t n = -1;
        do {
            n = ::pread(fd, block.data(), block.size(), begin);
        } while (n < 0 && errno == EINTR);
        if (n != static_cast<ssize_t>(block.size())) return std::unexpected(VersioningError::io_from_errno(oplog));
        const std::size_t lf = block.rfind('\n');
        if (lf != std::string::npos) {
            tail.insert(0, block, lf + 1);
            return std::pair{begin + static_cast<off_t>(lf) + 1, std::move(tail)};
        }
        tail.insert(0, block);
        end = begin;
    }
    return std::pair{off_t{0}, std::move(tail)};
}

}  // namespace

std::expected<void, VersioningError> append_oplog_entry(const VersioningStore& store, const StoredOplogEntry& entry) {
    std::string line = wire::to_json(entry) + "\n";
    platform::DurableChanges changes;
    if (auto made = detail::as_versioning_error(changes.make_folders(store.versioning_root)); !made) return made;

    const fs::path oplog = layout_of(store).oplog;
    // The log's bytes (and, for a new log, the store folder's entry) are
    // noted as it is opened.
    auto opened = detail::as_versioning_error(changes.open_to_append(oplog));
    if (!opened) return std::unexpected(opened.error());
    platform::WritableFile& log = *opened;
    const int fd = log.descriptor();
    struct stat before {};
    if (::fstat(fd, &before) != 0) return std::unexpected(VersioningError::io_from_errno(oplog));
    off_t size = before.st_size;
    char last = '\n';
    if (size > 0 && ::pread(fd, &last, 1, size - 1) != 1) return std::unexpected(VersioningError::io_from_errno(oplog));
    if (last != '\n') {
        auto tail = last_line_of(fd, size, oplog);
        if (!tail) return std::unexpected(tail.error());
        if (is_blank_or_entry(tail->second)) {
            // A last line without its line feed that reads still counts; the
            // new line must not be glued onto it.
            line.insert(line.begin(), '\n');
        } else {
            // What an append cut short by a crash or a power loss leaves: the
            // entry never was, and every other line stays.
            if (auto cut = detail::as_versioning_error(log.truncate(static_cast<std::uint64_t>(tail->first))); !cut)
                return cut;
            platform::log_line("tavrins: versioning: dropped the torn last line of {} ({} bytes without a line feed)",
                               oplog.string(), tail->second.size());
            size = tail->first;
        }
    }

    // The line and its line feed in one write on an append-only descriptor,
    // then flushed: a later line is never written after a lost one.
    ssize_t n = -1;
    do {
        n = ::write(fd, line.data(), line.size());
    } while (n < 0 && errno == EINTR);
    if (n == static_cast<ssize_t>(line.size())) {
        if (auto closed = detail::as_versioning_error(log.close()); !closed) return closed;
        return detail::end_step(changes);
    }
    // A short write is reported as the device's "no space" condition, which
    // is what it means for a regular file.
    const std::error_code failure =
        n < 0 ? std::error_code(errno, std::generic_category()) : std::make_error_code(std::errc::no_space_on_device);
    if (n > 0) (void)log.truncate(static_cast<std::uint64_t>(size));
    return std::unexpected(VersioningError::io(failure, oplog));
}

std::expected<std::string, VersioningError> read_whole_file(const fs::path& path) {
    auto bytes = platform::read_whole_file(path);
    if (!bytes) return std::unexpected(VersioningError::io(bytes.error(), path));
    return std::move(*bytes);
}

std::expected<std::vector<StoredOplogEntry>, VersioningError> read_oplog(const VersioningStore& store) {
    const fs::path oplog = layout_of(store).oplog;
    struct stat st {};
    if (::stat(oplog.c_str(), &st) != 0) return std::vector<StoredOplogEntry>{};

    auto text = read_whole_file(oplog);
    if (!text) return std::unexpected(text.error());

    // A last line without its line feed that does not read is an append a
    // crash cut short: it is no entry, and the next append drops it.
    std::string_view whole = *text;
    if (const std::size_t end = whole.rfind('\n') + 1; end < whole.size() && !is_blank_or_entry(whole.substr(end))) {
        whole = whole.substr(0, end);
    }
    std::vector<StoredOplogEntry> entries;
    std::string_view rest = whole;
    for (std::size_t number = 1; !rest.empty(); ++number) {
        const std::size_t lf = rest.find('\n');
        std::string_view line = rest.substr(0, lf);
        rest = lf == std::string_view::npos ? std::string_view{} : rest.substr(lf + 1);
        if (line.ends_with('\r')) line.remove_suffix(1);
        // The log is UTF-8 text: bytes that are none are damage, named where
        // they stand like any other line that does not read.
        if (!platform::is_valid_utf8(line)) {
            return std::unexpected(VersioningError::io(std::make_error_code(std::errc::illegal_byte_sequence), oplog,
                                                       fmt::format("line {}", number)));
        }
        if (platform::is_blank(line)) continue;
        auto entry = decode_record<StoredOplogEntry>(line);
        if (!entry) {
            return std::unexpected(VersioningError::json(
                fmt::format("{} line {}: {}", store::shown_path(oplog), number, entry.error().detail())));
        }
        entries.push_back(std::move(*entry));
    }
    return entries;
}

}  // namespace tavrins::versioning
