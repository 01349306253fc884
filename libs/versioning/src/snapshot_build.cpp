#include "snapshot_build.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>
#include <utility>

#include <fmt/format.h>

#include "digest_index.hpp"
#include "tavrins/platform/random.hpp"

namespace tavrins::versioning::detail {
namespace fs = std::filesystem;

std::expected<SnapshotBuild, VersioningError> SnapshotBuild::start(const VersioningStore& store,
                                                             const std::optional<std::string>& share_from) {
    auto suffix = platform::random_hex(8);
    if (!suffix) return std::unexpected(VersioningError::io(suffix.error().code));
    const VersioningLayout layout = layout_of(store);
    SnapshotBuild build(layout.file_trees / fmt::format("{}{}-{}", kBuildPrefix, ::getpid(), *suffix));
    std::error_code ec;
    fs::create_directories(build.partial_, ec);
    if (ec) return std::unexpected(VersioningError::io(ec));
    if (share_from && validate_file_tree_ref(*share_from)) {
        if (auto recorded = read_tree_digests(store, *share_from)) {
            build.shared_root_ = layout.file_trees / *share_from;
            for (DigestedFile& file : *recorded) {
                build.shareable_.emplace(digest_key(file.digest), std::move(file.relative));
            }
        }
    }
    return build;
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

bool SnapshotBuild::link_shared(const fs::path& relative, const FileDigest& digest) const {
    const auto found = shareable_.find(digest_key(digest));
    if (found == shareable_.end()) return false;
    return ::link((shared_root_ / found->second).c_str(), (partial_ / relative).c_str()) == 0;
}

std::expected<fs::path, VersioningError> SnapshotBuild::finish(const VersioningStore& store, const fs::path& source,
                                                           const DigestedTree& tree,
                                                           const std::vector<Placement>& placed) {
    std::vector<CopyJob> copies;
    std::vector<const DigestedFile*> stored_anew;  // for the store-wide index
    std::optional<DigestIndex> index;              // read when first needed
    for (std::size_t i = 0; i < tree.files.size(); ++i) {
        const DigestedFile& file = tree.files[i];
        const Placement placement = i < placed.size() ? placed[i] : Placement{};
        if (placement.kind == Placement::Kind::Copied) {
            stored_anew.push_back(&file);
            continue;
        }
        if (placement.kind == Placement::Kind::Linked) {
            if (placement.digest == file.digest) continue;
            if (::unlink((partial_ / file.relative).c_str()) != 0) {
                return std::unexpected(VersioningError::io_from_errno());
            }
        }
        if (link_shared(file.relative, file.digest)) continue;
        // Any other stored snapshot may hold the same bytes.
        if (!index) index = DigestIndex::read(store);
        if (auto stored = index->find(file.digest, file.size);
            stored && ::link(stored->c_str(), (partial_ / file.relative).c_str()) == 0) {
            continue;
        }
        copies.push_back(copy_of(source, file.relative));
        stored_anew.push_back(&file);
    }
    if (auto copied = run_on_pool(copies.size(), [&](std::size_t i) { return copy_with_mode(copies[i]); });
        !copied) {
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
