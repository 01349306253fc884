// Opening the workspace store: the store root, its database file and the
// migrations, once per process before anything is served.
#pragma once

#include <expected>
#include <filesystem>
#include <string_view>

#include "tavrins/store/database.hpp"
#include "tavrins/store/error.hpp"
#include "tavrins/store/workspace_layout.hpp"

namespace tavrins::store {

struct OpenedStore {
    std::filesystem::path store_root;  // canonical
    Database database;
};

// Creates the root with its parents, makes it canonical, opens or creates
// the database file (kStoreFileName) in it and brings the schema up to date. The
// error is one of "create store root: …", "canonicalize store root: …",
// "store connect: …" or "store migrations: …".
[[nodiscard]] std::expected<OpenedStore, StoreError> open_workspace_store(const std::filesystem::path& store_root,
                                                                          DatabaseOptions options = {});

}  // namespace tavrins::store
