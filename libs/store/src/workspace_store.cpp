#include "tavrins/store/workspace_store.hpp"

#include <system_error>

#include "tavrins/store/migrations.hpp"

namespace tavrins::store {

std::expected<OpenedStore, StoreError> open_workspace_store(const std::filesystem::path& store_root,
                                                            PoolOptions options) {
    using Code = StoreError::Code;
    std::error_code ec;
    std::filesystem::create_directories(store_root, ec);
    if (ec) return std::unexpected(StoreError{Code::CreateRoot, ec.message(), 0});
    auto canonical = std::filesystem::canonical(store_root, ec);
    if (ec) return std::unexpected(StoreError{Code::CanonicalizeRoot, ec.message(), 0});

    auto pool = Pool::connect(canonical / kStoreFileName, options);
    if (!pool) return std::unexpected(StoreError::wrap(Code::Connect, pool.error()));
    auto migrated = pool->with_connection([](Connection& c) { return run_migrations(c); });
    if (!migrated) return std::unexpected(StoreError::wrap(Code::Migrations, migrated.error()));
    return OpenedStore{std::move(canonical), std::move(*pool)};
}

}  // namespace tavrins::store
