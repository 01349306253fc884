// The commands of imports and matter metadata.
#pragma once

#include <vector>

#include "ipc/command.hpp"

namespace tavrins::ipc {

std::vector<CommandBinding> imports_commands();

}  // namespace tavrins::ipc
