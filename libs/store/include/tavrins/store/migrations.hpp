// The workspace store's schema migrations: fixed, ordered, forward-only, each
// checked against the SHA-384 of its script on every start.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <span>
#include <string_view>

#include "tavrins/store/database.hpp"
#include "tavrins/store/error.hpp"

namespace tavrins::store {

using Checksum = std::array<std::uint8_t, 48>;

struct Migration {
    std::int64_t version = 0;
    std::string_view description;
    std::string_view script;  // exactly as stored, CR LF line ends included
    Checksum checksum{};
};

// Versions 1, 2 and 3, in ascending order.
[[nodiscard]] std::span<const Migration> workspace_store_migrations();

[[nodiscard]] Checksum sha384(std::string_view bytes);

// Verifies what the store has recorded and applies what it lacks, each
// migration in a transaction of its own.
[[nodiscard]] std::expected<void, StoreError> run_migrations(Connection& connection);

}  // namespace tavrins::store
