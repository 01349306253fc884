// Process start: the application context on its own thread, the runtime
// before anything is served, then one front door over the command registry
// that the composition root built.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "ipc/registry.hpp"
#include "runtime/app_runtime.hpp"
#include "shell/app_context.hpp"
#include "shell/serve_front_door.hpp"

namespace tavrins::shell {

inline constexpr int kExitFatal = 101;

// What a start was asked for: the program itself, or one of the two
// answers that end at once and touch nothing.
enum class StartAction : std::uint8_t { Run, PrintVersion, PrintHelp };

struct StartOptions {
    StartAction action = StartAction::Run;
    bool serve = false;
    std::uint16_t port = 1421;
};

// Reads `--serve`, `--port N`, `--version` and `--help`; the first of the
// last two ends the reading. Anything else is an error text.
[[nodiscard]] std::expected<StartOptions, std::string> parse_start_options(std::span<const char* const> args);

// Writes one of the program's answers on standard output as it stands, and
// flushes it: the serving line, the line that points at an instance already
// running, and the texts of --help and --version. What goes wrong on the way
// is told to the user on standard error instead (platform/log_line.hpp).
// False when the answer could not be written whole.
[[nodiscard]] bool print_answer(std::string_view text);

// "tavrins 0.2.1", the answer to `--version`.
[[nodiscard]] std::string version_text();

// The answer to `--help`: the usage line, then one line per option.
[[nodiscard]] std::string help_text();

// The usage line alone, for a start with arguments it cannot read.
[[nodiscard]] std::string usage_line();

// Builds the context on a thread with an 8 MiB stack, as the shell expects.
[[nodiscard]] std::expected<AppContext, std::string> build_context_on_thread(AssetTable assets);

// The runtime with the state of every area: the stores that
// `runtime::initialize_app_runtime` opens (its errors are this one's), what
// a crash left in them finished by the recovery table (recovery/table.hpp),
// which the runtime then keeps for every opening of a workspace, the harness
// with its two controllers and the saved run records, and the update flow at
// its offline preview with an empty install hook. The runtime holds the
// areas' state without knowing it; it is built here, above the areas.
[[nodiscard]] wire::CommandResult<std::shared_ptr<runtime::AppRuntime>> build_app_runtime(
    const std::filesystem::path& store_root);

// The setup step: fixes the store root and builds the runtime. The error is
// the setup step's own text ("unknown path", "failed to initialize app runtime: …").
[[nodiscard]] std::expected<std::shared_ptr<runtime::AppRuntime>, std::string> setup_app_runtime(
    const AppConfiguration& config);

// The store root: "workspace-store" in the application's folder.
[[nodiscard]] std::expected<std::filesystem::path, std::string> store_root_for(const AppConfiguration& config);

// What the program's memory owner hears: each command call's end, and the
// answers the serve front door has let go of.
struct MemoryNotices {
    ipc::CallEnded call_ended;
    AnswersFreed answers_freed;
};

// Runs the program over `registry` and gives the process exit status.
[[nodiscard]] int run_desktop_shell(const StartOptions& options, const ipc::CommandRegistry& registry,
                                    const MemoryNotices& memory);

}  // namespace tavrins::shell
