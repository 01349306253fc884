// The one shared application state every command may take as `runtime`.
#pragma once

#include <expected>
#include <filesystem>
#include <memory>

#include "tavrins/wire/ipc_types.hpp"

namespace tavrins::runtime {

struct AppRuntime : std::enable_shared_from_this<AppRuntime> {
    std::filesystem::path store_root;
};

// Builds the runtime at start-up, before any command is served: creates the
// store root and makes it canonical.
[[nodiscard]] std::expected<std::shared_ptr<AppRuntime>, wire::IpcErrorDto> initialize_app_runtime(
    const std::filesystem::path& store_root);

}  // namespace tavrins::runtime
