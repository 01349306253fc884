#include "tavrins/versioning/record_files.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "tavrins/platform/durable_file.hpp"
#include "tavrins/platform/fd.hpp"
#include "tavrins/platform/text.hpp"
#include "tavrins/platform/whole_file.hpp"

namespace tavrins::versioning {
namespace fs = std::filesystem;

std::expected<void, VersioningError> replace_file_via(const fs::path& target, const fs::path& temporary,
                                                      std::string_view text) {
    std::error_code ec;
    fs::create_directories(target.parent_path(), ec);
    if (ec) return std::unexpected(VersioningError::io(ec));

    // Unsynced, as every file of the store: see record_files.hpp.
    auto replaced = platform::replace_file_unsynced(temporary, target, text);
    if (!replaced) return std::unexpected(VersioningError::io(replaced.error().code));
    return {};
}

std::expected<void, VersioningError> append_oplog_entry(const VersioningStore& store, const StoredOplogEntry& entry) {
    std::string line = wire::to_json(entry) + "\n";
    std::error_code ec;
    fs::create_directories(store.versioning_root, ec);
    if (ec) return std::unexpected(VersioningError::io(ec));

    const fs::path oplog = layout_of(store).oplog;
    platform::Fd fd(::open(oplog.c_str(), O_RDWR | O_APPEND | O_CREAT | O_CLOEXEC, 0644));
    if (!fd) return std::unexpected(VersioningError::io_from_errno());
    struct stat before {};
    if (::fstat(fd.get(), &before) != 0) return std::unexpected(VersioningError::io_from_errno());
    // A log whose last line lacks its line feed still reads; the new line
    // must not be glued onto it.
    char last = '\n';
    if (before.st_size > 0 && ::pread(fd.get(), &last, 1, before.st_size - 1) != 1) {
        return std::unexpected(VersioningError::io_from_errno());
    }
    if (last != '\n') line.insert(line.begin(), '\n');

    ssize_t n = -1;
    do {
        n = ::write(fd.get(), line.data(), line.size());
    } while (n < 0 && errno == EINTR);
    if (n == static_cast<ssize_t>(line.size())) {
        if (auto closed = fd.close(); !closed) return std::unexpected(VersioningError::io(closed.error()));
        return {};
    }
    // A short write is reported as the device's "no space" condition, which
    // is what it means for a regular file.
    const std::error_code failure =
        n < 0 ? std::error_code(errno, std::generic_category()) : std::make_error_code(std::errc::no_space_on_device);
    if (n > 0) (void)::ftruncate(fd.get(), before.st_size);
    return std::unexpected(VersioningError::io(failure));
}

std::expected<std::string, VersioningError> read_whole_file(const fs::path& path) {
    auto bytes = platform::read_whole_file(path);
    if (!bytes) return std::unexpected(VersioningError::io(bytes.error()));
    return std::move(*bytes);
}

std::expected<std::vector<StoredOplogEntry>, VersioningError> read_oplog(const VersioningStore& store) {
    const fs::path oplog = layout_of(store).oplog;
    struct stat st {};
    if (::stat(oplog.c_str(), &st) != 0) return std::vector<StoredOplogEntry>{};

    auto text = read_whole_file(oplog);
    if (!text) return std::unexpected(text.error());
    if (!platform::is_valid_utf8(*text)) {
        return std::unexpected(VersioningError::io(std::make_error_code(std::errc::illegal_byte_sequence)));
    }

    std::vector<StoredOplogEntry> entries;
    std::string_view rest = *text;
    while (!rest.empty()) {
        const std::size_t lf = rest.find('\n');
        std::string_view line = rest.substr(0, lf);
        rest = lf == std::string_view::npos ? std::string_view{} : rest.substr(lf + 1);
        if (line.ends_with('\r')) line.remove_suffix(1);
        if (platform::is_blank(line)) continue;
        auto entry = decode_record<StoredOplogEntry>(line);
        if (!entry) return std::unexpected(entry.error());
        entries.push_back(std::move(*entry));
    }
    return entries;
}

}  // namespace tavrins::versioning
