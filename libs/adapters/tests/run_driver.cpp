// Starts one CLI run through the operating system launcher and then waits to
// be killed: the application's part in a run, for the tests that kill it.
//
//   claude_run_driver <program> <working directory> <argument>...
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "tavrins/adapters/os_launcher.hpp"

int main(int argc, char** argv) {
    if (argc < 3) return 2;
    tavrins::adapters::OsProgramLauncher launcher({"PATH=/usr/bin:/bin"}, {});
    auto child = launcher.spawn({argv[1], std::vector<std::string>(argv + 3, argv + argc), argv[2]},
                                std::make_shared<tavrins::adapters::FirstOutputBytes>(0));
    if (!child) {
        std::fprintf(stderr, "claude_run_driver: %s\n", child.error().text.c_str());
        return 1;
    }
    while (true) ::pause();
}
