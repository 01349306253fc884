#include "snapshot_build.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>
#include <unordered_set>
#include <utility>

#include <fmt/format.h>

#include "digest_index.hpp"
#include "tavrins/platform/random.hpp"
#include "tree_io.hpp"

namespace tavrins::versioning::detail {
namespace fs = std::filesystem;

std::expected<SnapshotBuild, VersioningError> SnapshotBuild::start(const VersioningStore& store) {
    auto suffix = platform::random_hex(8);
    if (!suffix) return std::unexpected(VersioningError::io(suffix.error().code));
    SnapshotBuild build(layout_of(store).file_trees / fmt::format("{}{}-{}", kBuildPrefix, ::getpid(), *suffix));
    std::error_code ec;
    fs::create_directories(build.partial_, ec);
    if (ec) return std::unexpected(VersioningError::io(ec));
    return build;
}

void SnapshotBuild::share_from(const VersioningStore& store, const std::optional<std::string>& file_tree_ref) {
    if (!file_tree_ref || !validate_file_tree_ref(*file_tree_ref)) return;
    auto recorded = read_tree_digests(store, *file_tree_ref);
    if (!recorded) return;
    shared_root_ = layout_of(store).file_trees / *file_tree_ref;
    for (DigestedFile& file : *recorded) shareable_.emplace(digest_key(file.digest), std::move(file.relative));
}

std::expected<void, VersioningError> SnapshotBuild::make_parents(const fs::path& relative) const {
    fs::path folder = partial_;
    for (const fs::path& component : relative.parent_path()) {
        folder /= component;
        if (::mkdir(folder.c_str(), 0755) != 0 && errno != EEXIST)
            return std::unexpected(VersioningError::io_from_errno());
    }
    return {};
}

SnapshotBuild::SnapshotBuild(SnapshotBuild&& other) noexcept
    : partial_(std::exchange(other.partial_, {})),
      shared_root_(std::move(other.shared_root_)),
      shareable_(std::move(other.shareable_)) {}

SnapshotBuild::~SnapshotBuild() {
    if (partial_.empty()) return;
    std::error_code ec;
    fs::remove_all(partial_, ec);
}

std::expected<void, VersioningError> SnapshotBuild::make_folders(const std::vector<fs::path>& folders) const {
    for (const fs::path& folder : folders) {
        if (::mkdir((partial_ / folder).c_str(), 0755) != 0 && errno != EEXIST) {
            return std::unexpected(VersioningError::io_from_errno());
        }
    }
    return {};
}

std::optional<fs::path> SnapshotBuild::stored_file(const DigestedFile& file, const DigestIndex& index) const {
    if (const auto found = shareable_.find(digest_key(file.digest)); found != shareable_.end()) {
        return shared_root_ / found->second;
    }
    return index.find(file.digest, file.size);
}

std::vector<unsigned char> SnapshotBuild::link_shared(std::span<const SharedLink> files) const {
    std::vector<unsigned char> linked(files.size(), 0);
    if (shareable_.empty()) return linked;
    // Path order keeps each folder's files together.
    const std::vector<std::size_t> run_starts =
        folder_runs(files.size(), [&](std::size_t i) { return files[i].relative; });
    (void)run_on_pool(run_starts.size() - 1, [&](std::size_t run) -> std::expected<void, VersioningError> {
        FolderHandle to(partial_);
        FolderHandle from(shared_root_);
        for (std::size_t i = run_starts[run]; i < run_starts[run + 1]; ++i) {
            if (files[i].digest == nullptr) continue;
            const auto found = shareable_.find(digest_key(*files[i].digest));
            if (found == shareable_.end()) continue;
            const auto [to_folder, to_name] = folder_and_name(files[i].relative);
            const auto [from_folder, from_name] = folder_and_name(found->second.native());
            const int to_fd = to.at(to_folder);
            const int from_fd = from.at(from_folder);
            if (to_fd < 0 || from_fd < 0) continue;
            linked[i] = ::linkat(from_fd, std::string(from_name).c_str(), to_fd, std::string(to_name).c_str(), 0) == 0;
        }
        return {};
    });
    return linked;
}

std::expected<fs::path, VersioningError> SnapshotBuild::finish(const VersioningStore& store, const fs::path& source,
                                                               const DigestedTree& tree,
                                                               const std::vector<Placement>& placed) {
    std::vector<CopyJob> copies;
    std::vector<const DigestedFile*> stored_anew;  // for the store-wide index
    // The store-wide index is read once, and only for the digests still to
    // be placed that the shared snapshot does not hold.
    std::unordered_set<std::string> wanted;
    for (std::size_t i = 0; i < tree.files.size(); ++i) {
        const Placement placement = i < placed.size() ? placed[i] : Placement{};
        if (placement.kind == Placement::Kind::Linked && placement.digest == tree.files[i].digest) continue;
        std::string key = digest_key(tree.files[i].digest);
        if (!shareable_.contains(key)) wanted.insert(std::move(key));
    }
    const DigestIndex index = DigestIndex::read(store, wanted);
    for (std::size_t i = 0; i < tree.files.size(); ++i) {
        const DigestedFile& file = tree.files[i];
        const Placement placement = i < placed.size() ? placed[i] : Placement{};
        if (placement.kind == Placement::Kind::Copied) {
            // Bytes the store already holds are shared, not kept twice.
            if (const auto held = stored_file(file, index)) {
                // No tree file can have the skipped name.
                const fs::path spare = partial_ / kSkippedName;
                if (::link(held->c_str(), spare.c_str()) == 0) {
                    if (::rename(spare.c_str(), (partial_ / file.relative).c_str()) == 0) continue;
                    ::unlink(spare.c_str());
                }
            }
            stored_anew.push_back(&file);
            continue;
        }
        if (placement.kind == Placement::Kind::Linked) {
            if (placement.digest == file.digest) continue;
            if (::unlink((partial_ / file.relative).c_str()) != 0) {
                return std::unexpected(VersioningError::io_from_errno());
            }
        }
        if (const auto held = stored_file(file, index);
            held && ::link(held->c_str(), (partial_ / file.relative).c_str()) == 0) {
            continue;
        }
        copies.push_back(copy_of(source, file.relative));
        stored_anew.push_back(&file);
    }
    if (auto copied = run_on_pool(copies.size(), [&](std::size_t i) { return copy_with_mode(copies[i]); }); !copied) {
        return std::unexpected(copied.error());
    }
    if (auto written = write_tree_digests(store, tree.ref, tree.files); !written) {
        return std::unexpected(written.error());
    }
    const fs::path snapshot = layout_of(store).file_trees / tree.ref;
    if (::rename(partial_.c_str(), snapshot.c_str()) == 0) {
        partial_.clear();
        append_to_digest_index(store, tree.ref, stored_anew);
        return snapshot;
    }
    const int rename_errno = errno;
    // Another writer of the same tree finished first: its snapshot is as good.
    struct stat st {};
    if ((rename_errno == ENOTEMPTY || rename_errno == EEXIST) && ::stat(snapshot.c_str(), &st) == 0) {
        if (auto same = confirm_snapshot_matches(store, snapshot, tree); !same) {
            return std::unexpected(same.error());
        }
        return snapshot;
    }
    return std::unexpected(VersioningError::io(std::error_code(rename_errno, std::generic_category())));
}

std::expected<void, VersioningError> confirm_snapshot_matches(const VersioningStore& store, const fs::path& snapshot,
                                                              const DigestedTree& tree) {
    const std::string digest(std::string_view(tree.ref).substr(kFileTreeRefPrefix.size()));
    if (auto recorded = read_tree_digests(store, tree.ref)) {
        if (recorded->size() != tree.files.size()) return std::unexpected(VersioningError::hash(digest));
        for (std::size_t i = 0; i < recorded->size(); ++i) {
            const DigestedFile& a = (*recorded)[i];
            const DigestedFile& b = tree.files[i];
            if (a.relative != b.relative || a.size != b.size || a.digest != b.digest) {
                return std::unexpected(VersioningError::hash(digest));
            }
        }
        return {};
    }
    std::vector<fs::path> files;
    if (auto listed = list_tree_files(snapshot, snapshot, files); !listed) return listed;
    sort_tree_paths(files);
    if (files.size() != tree.files.size()) return std::unexpected(VersioningError::hash(digest));
    for (std::size_t i = 0; i < files.size(); ++i) {
        std::error_code ec;
        const auto size = fs::file_size(snapshot / files[i], ec);
        if (ec) return std::unexpected(VersioningError::io(ec));
        if (files[i] != tree.files[i].relative || size != tree.files[i].size) {
            return std::unexpected(VersioningError::hash(digest));
        }
    }
    return {};
}

}  // namespace tavrins::versioning::detail
