/*
 * Binds the matter_metadata_candidate command to its function for the command table.
 */
#include "ipc/imports.hpp"

#include "ipc/matter_metadata.hpp"

namespace tavrins::ipc {

std::vector<CommandBinding> imports_commands() {
    return {
        bind<&matter_metadata_candidate>("matter_metadata_candidate"),
    };
}

}  // namespace tavrins::ipc
