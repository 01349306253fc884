// tavrins: managed matter workspaces with checkpoints and reviewed changes.
#include <cstdint>
#include <cstdio>
#include <span>
#include <string>

#include "app/commands.hpp"
#include "app/process_memory.hpp"
#include "shell/startup.hpp"

namespace {

// An answer that could not be written (a closed or full standard output)
// must not end with the status of one that was.
int print_answer(const std::string& text) {
    std::fputs(text.c_str(), stdout);
    return std::fflush(stdout) == 0 && std::ferror(stdout) == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    // Process-wide, so before any thread or buffer of the program exists.
    tavrins::app::configure_process_allocator();
    using tavrins::shell::StartAction;
    auto options =
        tavrins::shell::parse_start_options(std::span<const char* const>(argv, static_cast<std::size_t>(argc)));
    if (!options) {
        std::fprintf(stderr, "tavrins: %s\n%s\n", options.error().c_str(), tavrins::shell::usage_line().c_str());
        return 2;
    }
    switch (options->action) {
        case StartAction::PrintVersion:
            return print_answer(tavrins::shell::version_text() + "\n");
        case StartAction::PrintHelp:
            return print_answer(tavrins::shell::help_text());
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
