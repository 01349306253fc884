#include "recovery/table.hpp"

#include <array>
#include <utility>

#include "ra_micro_import/staging.hpp"
#include "recovery/temporaries.hpp"
#include "review_packet/discard.hpp"
#include "runtime/replaced_trees.hpp"
#include "workspace/claim.hpp"
#include "workspace/folders_without_rows.hpp"
#include "workspace/interrupted_apply.hpp"
#include "workspace/lifecycle.hpp"
#include "workspace/opened.hpp"

namespace tavrins::app::recovery {
namespace {

// One row: the sweep that finishes its marks at start, and, for a
// workspace's own marks, the step that finishes them in one workspace under
// its apply lock. The start-up sweep of such a row opens each workspace that
// has its marks, and that opening walks every workspace step. The rows are
// table.hpp's invariants R1 to R13, in the order O1 to O8 give.
struct Row {
    void (*at_start)(runtime::AppRuntime&);
    wire::CommandResult<bool> (*in_workspace)(runtime::AppRuntime&, workspace::OpenedWorkspace&) = nullptr;
};

constexpr auto kTable = std::to_array<Row>({
    // R1 an unfinished creation
    {[](runtime::AppRuntime& runtime) { workspace::sweep_unfinished_creations(runtime); }},
    // R2 a removal cut short
    {[](runtime::AppRuntime& runtime) { workspace::sweep_interrupted_removals(runtime); }},
    // R3 a replaced tree or an interrupted restore
    {&runtime::sweep_replaced_trees_at_start},
    // R4 a dead import's staging
    {[](runtime::AppRuntime& runtime) {
        ra_micro_import::sweep_dead_staging(ra_micro_import::import_staging_root(runtime.store_root));
    }},
    // R8 to R11 a versioning store's temporaries
    {[](runtime::AppRuntime& runtime) { remove_dead_store_temporaries(runtime); }},
    // R12 a run record's unrenamed save
    {[](runtime::AppRuntime& runtime) { remove_dead_run_record_saves(runtime); }},
    // R13 an update's stage
    {[](runtime::AppRuntime& runtime) { remove_dead_update_stages(runtime); }},
    // R5 an interrupted apply
    {&workspace::recover_interrupted_applies_at_start, &workspace::recover_interrupted_applies},
    // R6 a dead discard. Completing it moves the rows only: the tree is
    // already the one they then name, so no caller's view of the tree changed.
    {&review_packet::finish_interrupted_discards_at_start,
     [](runtime::AppRuntime& runtime, workspace::OpenedWorkspace& opened) -> wire::CommandResult<bool> {
         auto finished = review_packet::finish_interrupted_discards(runtime, opened);
         if (!finished) return std::unexpected(std::move(finished.error()));
         return false;
     }},
    // R7 a workspace folder without a row
    {[](runtime::AppRuntime& runtime) { workspace::report_workspace_folders_without_rows(runtime); }},
});

wire::CommandResult<bool> finish_in_workspace(runtime::AppRuntime& runtime, workspace::OpenedWorkspace& workspace) {
    bool tree_put_back = false;
    for (const Row& row : kTable) {
        if (row.in_workspace == nullptr) continue;
        auto finished = row.in_workspace(runtime, workspace);
        if (!finished) return finished;
        tree_put_back = tree_put_back || *finished;
    }
    return tree_put_back;
}

}  // namespace

void recover_at_start(runtime::AppRuntime& runtime) {
    runtime.finish_crash_leftovers = &finish_in_workspace;
    for (const Row& row : kTable) row.at_start(runtime);
}

}  // namespace tavrins::app::recovery
