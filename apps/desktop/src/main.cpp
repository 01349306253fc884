// tavrins: managed matter workspaces with checkpoints and reviewed changes.
#include <cstdint>
#include <span>

#include "app/commands.hpp"
#include "app/process_memory.hpp"
#include "shell/startup.hpp"
#include "tavrins/platform/log_line.hpp"

namespace {

// An answer that could not be written (a closed or full standard output)
// must not end with the status of one that was.
int answered(bool written) { return written ? 0 : 1; }

}  // namespace

int main(int argc, char** argv) {
    // Process-wide, so before any thread or buffer of the program exists.
    tavrins::app::configure_process_allocator();
    using tavrins::shell::StartAction;
    auto options =
        tavrins::shell::parse_start_options(std::span<const char* const>(argv, static_cast<std::size_t>(argc)));
    if (!options) {
        tavrins::platform::log_line("tavrins: {}", options.error());
        tavrins::platform::log_line("{}", tavrins::shell::usage_line());
        return 2;
    }
    switch (options->action) {
        case StartAction::PrintVersion:
            return answered(tavrins::shell::print_answer(tavrins::shell::version_text() + "\n"));
        case StartAction::PrintHelp:
            return answered(tavrins::shell::print_answer(tavrins::shell::help_text()));
        case StartAction::Run:
            break;
    }
    tavrins::app::MemoryReturn memory_return;
    const tavrins::shell::MemoryNotices memory{
        .call_ended = [&memory_return] { memory_return.call_ended(); },
        .answers_freed = [&memory_return](std::uint64_t bytes) { memory_return.answers_freed(bytes); },
    };
    return tavrins::shell::run_desktop_shell(*options, tavrins::app::command_registry(), memory);
}
