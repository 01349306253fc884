/*
 * Turns a store record into its interface form, moving the texts out of its own copy and
 * converting the managed path to text.
 */
#include "workspace/records.hpp"

#include <utility>

#include "workspace/path_checks.hpp"

namespace tavrins::app::workspace {

WorkspaceDto workspace_record_to_dto(store::WorkspaceRecord record) {
    return WorkspaceDto{
        std::move(record.workspace_id), std::move(record.display_name),          std::move(record.state),
        path_text(record.managed_path), std::move(record.initial_checkpoint_id), record.source_mode};
}

}  // namespace tavrins::app::workspace
