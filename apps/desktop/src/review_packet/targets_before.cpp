#include "review_packet/targets_before.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <ranges>
#include <set>
#include <system_error>

#include "tavrins/platform/durable_changes.hpp"
#include "tavrins/platform/fd.hpp"
#include "tavrins/platform/whole_file.hpp"

namespace tavrins::app::review_packet {

namespace fs = std::filesystem;

std::optional<TargetsBefore> TargetsBefore::read(const fs::path& managed_source,
                                                 const std::vector<writeback::WritebackItem>& items) {
    TargetsBefore before;
    std::set<fs::path> seen;
    std::set<fs::path> missing_folders;
    for (const auto& item : items) {
        const fs::path path = managed_source / fs::path(item.path).lexically_normal();
        if (!seen.insert(path).second) continue;  // a later item for the same path found it as the first left it
        struct stat info {};
        if (::lstat(path.c_str(), &info) != 0) {
            if (errno != ENOENT) return std::nullopt;
            before.targets_.push_back({path, std::nullopt, 0});
            // The folders the writeback will make on the way, outermost first.
            std::vector<fs::path> made;
            for (fs::path folder = path.parent_path(); folder != managed_source && folder.has_relative_path();
                 folder = folder.parent_path()) {
                struct stat folder_info {};
                if (::lstat(folder.c_str(), &folder_info) == 0) break;
                if (errno != ENOENT) return std::nullopt;
                made.push_back(folder);
            }
            for (auto& folder : std::views::reverse(made)) {
                if (missing_folders.insert(folder).second) before.made_folders_.push_back(folder);
            }
            continue;
        }
        if (!S_ISREG(info.st_mode)) return std::nullopt;
        auto content = platform::read_whole_file(path);
        if (!content) return std::nullopt;
        before.targets_.push_back({path, std::move(*content), static_cast<mode_t>(info.st_mode & 07777)});
    }
    return before;
}

std::expected<void, platform::DiskError> TargetsBefore::put_back() const {
    using platform::DiskError;
    platform::DurableChanges changes;
    // An entry of a folder that goes too is removed as it stands: only the
    // entries of the folders that stay need to reach the disk.
    platform::DurableChanges going_too(platform::Flushing::None);
    const std::set<fs::path> going(made_folders_.begin(), made_folders_.end());
    const auto remove = [&](const fs::path& path) -> std::expected<void, DiskError> {
        return (going.contains(path.parent_path()) ? going_too : changes).remove(path);
    };
    for (const Target& target : std::views::reverse(targets_)) {
        if (!target.content) {
            if (auto removed = remove(target.path); !removed) return removed;
            continue;
        }
        // In place: the file the writeback renamed over the old one keeps
        // its inode; only a target that went missing meanwhile needs one.
        auto file = changes.make_file(target.path, target.mode, platform::ExistingFile::Empty);
        if (!file) return std::unexpected(file.error());
        if (auto set = changes.set_mode(*file, target.mode); !set) return set;
        if (auto written = file->write(*target.content); !written) return written;
        if (auto closed = file->close(); !closed) return closed;
    }
    for (const fs::path& folder : std::views::reverse(made_folders_)) {
        if (auto removed = remove(folder); !removed) return removed;
    }
    return changes.flush();
}

}  // namespace tavrins::app::review_packet
