// Where a versioning store lives and how it is opened.
//
// An opened store is two paths and nothing else: no open files, no cached
// records and no repository handle. Every operation opens what it touches for
// the duration of the call, so opening again is cheap and always safe.
#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

#include "tavrins/versioning/error.hpp"

namespace tavrins::versioning {

struct VersioningStore {
    std::filesystem::path root;             // the workspace root, as the opener gave it
    std::filesystem::path versioning_root;  // root/.tavrins/versioning

    bool operator==(const VersioningStore&) const = default;
};

// The paths of one store; deriving it touches nothing on disk.
struct VersioningLayout {
    std::filesystem::path root;
    std::filesystem::path versioning_root;
    std::filesystem::path git;
    std::filesystem::path lanes;
    std::filesystem::path checkpoints;
    std::filesystem::path save_points;
    std::filesystem::path workspace_archives;
    std::filesystem::path file_trees;
    std::filesystem::path conflicts;
    std::filesystem::path oplog;
};

[[nodiscard]] VersioningLayout layout_of(const VersioningStore& store);

// The store of the workspace at `root`, named but neither made nor checked:
// for reading a store that must already be there.
[[nodiscard]] VersioningStore versioning_store_at(const std::filesystem::path& root);

// Creates the store's folders and its empty bare git repository where they
// are missing; an existing store is only checked, never written.
[[nodiscard]] std::expected<VersioningStore, VersioningError> open_versioning_store(const std::filesystem::path& root);

// Every UTF-8 byte of `name` as two lowercase hex digits, then ".json".
[[nodiscard]] std::string record_file_name(std::string_view name);

// The temporary file a record is written to before it is renamed over its place.
[[nodiscard]] std::filesystem::path temporary_record_path(const std::filesystem::path& record_path);

}  // namespace tavrins::versioning
