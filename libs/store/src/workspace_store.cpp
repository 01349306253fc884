#include "tavrins/store/workspace_store.hpp"

#include <system_error>

#include <fmt/format.h>

#include "tavrins/platform/durable_changes.hpp"
#include "tavrins/store/migrations.hpp"
#include "tavrins/store/shown_path.hpp"

namespace tavrins::store {

std::expected<OpenedStore, StoreError> open_workspace_store(const std::filesystem::path& store_root,
                                                            DatabaseOptions options) {
    using Code = StoreError::Code;
    std::error_code ec;
    // A first start makes the root and the folders above it; their entries
    // are on the disk before the database is made in it, so that a power cut
    // right after cannot take the store away with what was written to it.
    platform::DurableChanges changes;
    auto made = changes.make_folders(store_root);
    if (made) made = changes.flush();
    // The system's text first, as the fixed texts have it, then which folder.
    const auto failed = [&](Code code) {
        return std::unexpected(StoreError{code, fmt::format("{}: {}", ec.message(), store::shown_path(store_root)), 0});
    };
    if (!made) return std::unexpected(StoreError{Code::CreateRoot, store::shown_disk_error(made.error()), 0});
    auto canonical = std::filesystem::canonical(store_root, ec);
    if (ec) return failed(Code::CanonicalizeRoot);

    auto database = Database::connect(canonical / kStoreFileName, options);
    if (!database) return std::unexpected(StoreError::wrap(Code::Connect, database.error()));
    auto migrated = database->with_connection([](Connection& c) { return run_migrations(c); });
    if (!migrated) return std::unexpected(StoreError::wrap(Code::Migrations, migrated.error()));
    return OpenedStore{std::move(canonical), std::move(*database)};
}

}  // namespace tavrins::store
