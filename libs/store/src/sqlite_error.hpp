// SQLite's failures as the store's errors: SQLite's code and text, and the
// database file where the failure concerns it.
#pragma once

#include <sqlite3.h>

#include <filesystem>
#include <string_view>

#include "tavrins/store/error.hpp"

namespace tavrins::store::detail {

[[nodiscard]] StoreError database_error(int code, std::string_view message);
// The same, naming `file` when the failure concerns the file itself.
[[nodiscard]] StoreError database_error(int code, std::string_view message, const std::filesystem::path& file);
// The last failure of the open connection `db`.
[[nodiscard]] StoreError database_error(sqlite3* db);

}  // namespace tavrins::store::detail
