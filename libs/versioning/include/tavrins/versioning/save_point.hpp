// Save points: durable, human-named pointers to one checkpoint each, one
// small record file per name in the store's `save_points` folder.
#pragma once

#include <expected>
#include <filesystem>
#include <string_view>

#include "tavrins/versioning/error.hpp"
#include "tavrins/versioning/records.hpp"
#include "tavrins/versioning/store.hpp"

namespace tavrins::versioning {

// `save_points`/<record file name of the name>, after the name rule.
[[nodiscard]] std::expected<std::filesystem::path, VersioningError> save_point_path(const VersioningStore& store,
                                                                                    std::string_view name);

[[nodiscard]] std::expected<SavePointRecord, VersioningError> read_save_point(const VersioningStore& store,
                                                                              std::string_view name);

// Writes the save point for a checkpoint whose manifest reads. A name keeps
// its checkpoint: saving it again for the same checkpoint rewrites the
// record, for another checkpoint it fails and leaves the file unchanged.
[[nodiscard]] std::expected<std::filesystem::path, VersioningError> create_save_point(
    const VersioningStore& store, const SavePointRecord& save_point);

}  // namespace tavrins::versioning
