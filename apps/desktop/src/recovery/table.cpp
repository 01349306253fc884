#include "recovery/table.hpp"

#include <algorithm>
#include <array>
#include <cstddef>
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
#include "workspace/quick_start_mark.hpp"

namespace tavrins::app::recovery {
namespace {

using enum store::Finisher;

// One row: the rows of table.hpp it finishes, the sweep that finishes their
// marks at start, and, for a workspace's own marks, the step that finishes
// them in one workspace under its apply lock. The start-up sweep of such a
// row opens each workspace that has its marks, and that opening walks every
// workspace step. The rows stand in the order O1 to O8 give; the checks
// below hold them to it.
struct Row {
    FinishedRows finishes;
    void (*at_start)(runtime::AppRuntime&);
    wire::CommandResult<bool> (*in_workspace)(runtime::AppRuntime&, workspace::OpenedWorkspace&) = nullptr;
};

constexpr auto kTable = std::to_array<Row>({
    {FinishedRows(CreationDrafts),  // R1: an unfinished creation
     [](runtime::AppRuntime& runtime) { workspace::sweep_unfinished_creations(runtime); }},
    {FinishedRows(Removals),  // R2: a removal cut short
     [](runtime::AppRuntime& runtime) { workspace::sweep_interrupted_removals(runtime); }},
    {FinishedRows(RestoreFolders),  // R3: a replaced tree or an interrupted restore
     &runtime::sweep_replaced_trees_at_start},
    {FinishedRows(ImportStaging),  // R4: a dead import's staging
     [](runtime::AppRuntime& runtime) {
         ra_micro_import::sweep_dead_staging(ra_micro_import::import_staging_root(runtime.store_root));
     }},
    {FinishedRows(RepositoryDrafts, SnapshotBuilds, DigestManifestTemporaries,
                  StatCacheTemporaries),  // R8 to R11: a versioning store's temporaries
     [](runtime::AppRuntime& runtime) { remove_dead_store_temporaries(runtime); }},
    {FinishedRows(RunRecordTemporaries),  // R12: a run record's unrenamed save
     [](runtime::AppRuntime& runtime) { remove_dead_run_record_saves(runtime); }},
    {FinishedRows(UpdateStages),  // R13: an update's stage
     [](runtime::AppRuntime& runtime) { remove_dead_update_stages(runtime); }},
    {FinishedRows(QuickStartMarks),  // R14: a quick start cut off before its row
     [](runtime::AppRuntime& runtime) { workspace::sweep_cut_quick_starts(runtime); }},
    {FinishedRows(ApplyNotes),  // R5: an interrupted apply
     &workspace::recover_interrupted_applies_at_start, &workspace::recover_interrupted_applies},
    // R6: a dead discard. Completing it moves the rows only: the tree is
    // already the one they then name, so no caller's view of the tree changed.
    {FinishedRows(DiscardIntents), &review_packet::finish_interrupted_discards_at_start,
     [](runtime::AppRuntime& runtime, workspace::OpenedWorkspace& opened) -> wire::CommandResult<bool> {
         auto finished = review_packet::finish_interrupted_discards(runtime, opened);
         if (!finished) return std::unexpected(std::move(finished.error()));
         return false;
     }},
    {FinishedRows(FoldersWithoutRows),  // R7: a workspace folder without a row
     [](runtime::AppRuntime& runtime) { workspace::report_workspace_folders_without_rows(runtime); }},
});

template <std::size_t... Index>
constexpr auto finished_rows(std::index_sequence<Index...>) {
    return std::array{kTable[Index].finishes...};
}

constexpr auto kRows = finished_rows(std::make_index_sequence<kTable.size()>{});

// How many sweeps finish `row`.
constexpr std::size_t sweeps_of(store::Finisher row) {
    std::size_t sweeps = 0;
    for (const Row& each : kTable) sweeps += std::ranges::count(each.finishes.ids(), row);
    return sweeps;
}

// The place in the walk of the sweep that finishes `row`.
constexpr std::size_t place_of(store::Finisher row) {
    for (std::size_t at = 0; at < kTable.size(); ++at) {
        if (std::ranges::count(kTable[at].finishes.ids(), row) > 0) return at;
    }
    return kTable.size();
}

// The last row any sweep finishes. Every row from the first to it must be
// finished by exactly one sweep, and the rows test holds the enum's rows to
// their numbers in its order and this to its last row, so a row added to
// `store::Finisher` fails the build or that test until a sweep here
// finishes it.
constexpr store::Finisher kLastRow = [] {
    auto last = CreationDrafts;
    for (const Row& each : kTable) {
        for (const store::Finisher row : each.finishes.ids()) last = std::max(last, row);
    }
    return last;
}();

constexpr bool each_row_finished_once() {
    for (auto row = std::to_underlying(CreationDrafts); row <= std::to_underlying(kLastRow); ++row) {
        if (sweeps_of(static_cast<store::Finisher>(row)) != 1) return false;
    }
    return sweeps_of(Lasting) == 0 && sweeps_of(NextWrite) == 0;
}

constexpr bool between_import_and_apply(store::Finisher row) {
    return place_of(ImportStaging) < place_of(row) && place_of(row) < place_of(ApplyNotes);
}

// O4, O7 and O9 ask nothing of the sweeps' order among themselves: the
// whole walk runs before anything is served.
static_assert(each_row_finished_once(), "every row from R1 to the last is finished by exactly one sweep");
static_assert(place_of(CreationDrafts) == 0, "O1: R1 first");
static_assert(place_of(Removals) == 1, "O2: R2 next");
static_assert(place_of(RestoreFolders) < place_of(ApplyNotes), "O3: R3 before R5");
static_assert(place_of(ApplyNotes) < place_of(DiscardIntents), "O5: R5 before R6");
static_assert(place_of(FoldersWithoutRows) == kTable.size() - 1, "O6: R7 last");
static_assert(std::ranges::all_of(std::array{RepositoryDrafts, SnapshotBuilds, DigestManifestTemporaries,
                                             StatCacheTemporaries, RunRecordTemporaries, UpdateStages},
                                  between_import_and_apply),
              "O8: R8 to R13 after R4 and before R5");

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

std::span<const FinishedRows> rows() { return kRows; }

void recover_at_start(runtime::AppRuntime& runtime) {
    runtime.finish_crash_leftovers = &finish_in_workspace;
    for (const Row& row : kTable) row.at_start(runtime);
}

}  // namespace tavrins::app::recovery
