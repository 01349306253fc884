#pragma once
// The tree a restore replaced, once the restored one stands in its place.

#include <filesystem>
#include <string_view>
#include <vector>

#include "tavrins/versioning/store.hpp"
#include "tavrins/versioning/tree_removal.hpp"
#include "tree_copy.hpp"

namespace tavrins::versioning::detail {

// The restored tree stands at `target` and the replaced one at `old_tree`.
// The replaced tree's names for files the restored tree now holds (`shared`,
// below it) go at
// once, so that the stat cache can record those files as they will stay;
// the rest of it is removed later, under a name nothing else uses.
void retire_replaced_tree(const VersioningStore& store, const std::filesystem::path& old_tree,
                          const std::filesystem::path& target, const StagedSnapshot& staged,
                          const std::vector<std::string_view>& shared, TreeRemoval& removal,
                          std::string_view checkpoint_id);

}  // namespace tavrins::versioning::detail
