#pragma once
// The low-level reads every tree walk shares: opening a listed file without
// following a link or blocking on a pipe, filling a buffer, and visiting the
// entries of one folder.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>

#include "tavrins/platform/fd.hpp"
#include "tavrins/store/workspace_layout.hpp"
#include "tavrins/versioning/error.hpp"

namespace tavrins::versioning::detail {

enum class EntryKind { Folder, Link, File };

// Read-only opening that never follows a link that replaced a listed file,
// and never blocks on a named pipe that has no writer.
[[nodiscard]] std::expected<platform::Fd, VersioningError> open_for_reading(const std::filesystem::path& path);

// One of the store's own files read whole, opened as open_for_reading
// opens it, and its times when read; nothing when it cannot be opened or
// read: a record or a hint that does not read is taken as absent.
struct OwnFile {
    std::string bytes;
    std::int64_t modified_ns = 0;
};
[[nodiscard]] std::optional<OwnFile> read_own_file(const std::filesystem::path& path);

// Opens `name` in the folder `folder_fd` as open_for_reading opens a path;
// a failure names `shown`, the path the caller knows the file by.
[[nodiscard]] std::expected<platform::Fd, VersioningError> open_for_reading_at(int folder_fd, const char* name,
                                                                               const std::filesystem::path& shown);

// A path below some folder, components joined by "/", split into its
// folder ("" for none) and its name.
[[nodiscard]] std::pair<std::string_view, std::string_view> folder_and_name(std::string_view relative);

// A handle on one folder below `root` for the *at calls, so that the files
// of a folder are reached without walking the path from the root for each;
// it is opened again only when another folder is asked for.
class FolderHandle {
public:
    explicit FolderHandle(std::filesystem::path root) : root_(std::move(root)) {}

    // The folder `relative` ("/"-joined, "" for the root), or -1 with errno
    // set when it does not open.
    [[nodiscard]] int at(std::string_view relative);
    [[nodiscard]] const std::filesystem::path& root() const { return root_; }
    // The path of the folder at() last opened, for a change made through it.
    [[nodiscard]] const std::filesystem::path& folder() const { return folder_; }

private:
    std::filesystem::path root_;
    std::string relative_;
    std::filesystem::path folder_;
    platform::Fd fd_;
};

// One read of up to `size` bytes, again when interrupted; returns the bytes
// read. A failure names `path`, the file `fd` reads.
[[nodiscard]] std::expected<std::size_t, VersioningError> read_once(int fd, char* buffer, std::size_t size,
                                                                    const std::filesystem::path& path);

// Reads until `buffer` is full or the file ends; returns the bytes read.
[[nodiscard]] std::expected<std::size_t, VersioningError> read_up_to(int fd, char* buffer, std::size_t size,
                                                                     const std::filesystem::path& path);

// Calls `on_entry(path, kind)` for every entry of `folder` except links and
// the program's records entries; the first failure stops the walk.
template <class OnEntry>
std::expected<void, VersioningError> for_each_entry(const std::filesystem::path& folder, OnEntry&& on_entry) {
    namespace fs = std::filesystem;
    std::error_code ec;
    fs::directory_iterator it(folder, ec);
    if (ec) return std::unexpected(VersioningError::io(ec, folder));
    for (const fs::directory_iterator end; it != end; it.increment(ec)) {
        if (ec) return std::unexpected(VersioningError::io(ec, folder));
        const fs::directory_entry& entry = *it;
        if (store::is_records_entry_name(entry.path().filename().native())) continue;
        const fs::file_status status = entry.symlink_status(ec);
        if (ec) return std::unexpected(VersioningError::io(ec, entry.path()));
        const EntryKind kind = fs::is_symlink(status)     ? EntryKind::Link
                               : fs::is_directory(status) ? EntryKind::Folder
                                                          : EntryKind::File;
        if (kind == EntryKind::Link) continue;
        if (auto r = on_entry(entry.path(), kind); !r) return r;
    }
    if (ec) return std::unexpected(VersioningError::io(ec, folder));
    return {};
}

}  // namespace tavrins::versioning::detail
