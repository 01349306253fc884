// Process start: the command registry, the application context on its own
// thread, the runtime before anything is served, then one front door.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "ipc/registry.hpp"
#include "runtime/app_runtime.hpp"
#include "shell/app_context.hpp"

namespace tavrins::shell {

inline constexpr int kExitFatal = 101;

struct StartOptions {
    bool serve = false;
    std::uint16_t port = 1421;
};

// Reads `--serve` and `--port N`; anything else is an error text.
[[nodiscard]] std::expected<StartOptions, std::string> parse_start_options(std::span<const char* const> args);

// Builds the context on a thread with an 8 MiB stack, as the shell expects.
[[nodiscard]] std::expected<AppContext, std::string> build_context_on_thread(AssetTable assets);

// The runtime with the state of every area: the stores that
// `runtime::initialize_app_runtime` opens (its errors are this one's), the
// harness with its two controllers and the saved run records, and the update
// flow at its offline preview with an empty install hook. The runtime holds
// the areas' state without knowing it; it is built here, above the areas.
[[nodiscard]] std::expected<std::shared_ptr<runtime::AppRuntime>, wire::IpcErrorDto> build_app_runtime(
    const std::filesystem::path& store_root);

// The setup step: fixes the store root and builds the runtime. The error is
// the setup step's own text ("unknown path", "failed to initialize app runtime: …").
[[nodiscard]] std::expected<std::shared_ptr<runtime::AppRuntime>, std::string> setup_app_runtime(
    const AppConfiguration& config);

// The store root: "workspace-store" in the application's folder.
[[nodiscard]] std::expected<std::filesystem::path, std::string> store_root_for(const AppConfiguration& config);

// Runs the program and gives the process exit status.
[[nodiscard]] int run_desktop_shell(const StartOptions& options);

}  // namespace tavrins::shell
