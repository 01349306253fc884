// The composition root's one list of every area's commands. Only here does
// the program name all its areas at once; the registry receives the list
// and knows none of them.
#pragma once

#include <vector>

#include "ipc/command.hpp"
#include "ipc/registry.hpp"

namespace tavrins::app {

// Every command body the program has, area by area; the registry orders them
// by their catalogue index.
[[nodiscard]] std::vector<ipc::CommandBinding> all_commands();

// The registry of every area's commands. A fault of the table stops the
// process (see ipc::CommandRegistry::build).
[[nodiscard]] ipc::CommandRegistry command_registry();

}  // namespace tavrins::app
