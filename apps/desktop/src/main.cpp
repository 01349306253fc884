// tavrins: managed matter workspaces with checkpoints and reviewed changes.
#include <cstdio>
#include <span>

#include "shell/startup.hpp"

int main(int argc, char** argv) {
    auto options =
        tavrins::shell::parse_start_options(std::span<const char* const>(argv, static_cast<std::size_t>(argc)));
    if (!options) {
        std::fprintf(stderr, "tavrins: %s\nusage: tavrins [--serve] [--port N]\n", options.error().c_str());
        return 2;
    }
    return tavrins::shell::run_desktop_shell(*options);
}
