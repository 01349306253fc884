// The staging folder an import copies the export's accepted documents into
// before the workspace service makes the managed copy from it.
//
// Staging folders live in "import-staging" beside the store root, not in the
// shared temporary folder: that folder and each staging folder in it are
// made 0700, so other users of the machine can neither read the documents of
// a running import nor plant anything in a staging folder first.
//
// A staging folder is held locked by its import for as long as it lives
// (platform/locked_folder.hpp) and removed when the import ends. One whose lock
// nobody holds was left by an import that died; the next start removes it.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string_view>

#include "tavrins/platform/locked_folder.hpp"
#include "tavrins/wire/ipc_types.hpp"

namespace tavrins::app::ra_micro_import {

inline constexpr std::string_view kStagingPrefix = "tavrins-s01-ra-micro";
inline constexpr int kStagingAttempts = 100;

// <the store root's parent>/import-staging; touches no file.
[[nodiscard]] std::filesystem::path import_staging_root(const std::filesystem::path& canonical_store_root);

// Makes `staging_root` (when missing) and in it one new folder
// "<prefix>-<process id>-<now ms>-<attempt>" for the first attempt 0…99 whose
// name is free, held until the result is dropped, which removes it. All 100
// taken: `conflict`; any other failure, or a staging root that is not a
// folder of its own: "create RA-Micro staging dir: …".
[[nodiscard]] wire::CommandResult<platform::LockedFolder> create_import_staging_dir(
    const std::filesystem::path& staging_root, std::string_view prefix, std::int64_t process_id, std::int64_t now_ms);

// At start-up: removes every staging folder (a draft of one, or one whose
// removal was cut short) in `staging_root` that no live import holds. Links
// are never followed; failures are passed over.
void sweep_dead_staging(const std::filesystem::path& staging_root);

}  // namespace tavrins::app::ra_micro_import
