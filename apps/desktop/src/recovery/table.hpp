// Recovery: every mark or temporary that a crash can leave on disk, who
// writes it, what state it stands for, who finishes it and in what order;
// and the one table of sweeps (table.cpp) that start-up walks before
// anything is served and that every opening of a workspace walks for that
// workspace. The names of every mark are written once, in
// store/workspace_layout.hpp, beside the row that finishes each; the rows
// themselves are its `store::Finisher` values, each named by what it
// finishes and numbered R1 to R14 by `store::row_number`, and each sweep of
// the table names the rows it finishes. table.cpp checks, as it compiles, that
// every row is finished by exactly one sweep and that the sweeps stand in the
// order below; a test holds these notes and ARCHITECTURE.md's table to the
// same rows.
//
// Ground rules
//
//   G1. One process per data folder: a start holds `instance.lock` for its
//       life (shell/instance_lock.hpp), so nothing another process writes
//       races what this one finishes.
//   G2. Every change to a workspace's tree, history or row runs under its
//       apply lock (runtime/apply_lock.hpp), which lives in this process only. So a
//       workspace's mark found while holding that lock belongs to a call
//       that no longer runs: a process that died, or a call of this one that
//       failed and could not finish it (a full disk, say).
//   G3. Each mark has one writer and one finisher. The writer makes the mark
//       durable before the change it stands for, and removes it only once
//       the rows, the tree and the store agree again. The finisher brings
//       them to agreement from whatever moment the writer was cut off at,
//       then removes the mark; a finisher that fails keeps the mark for the
//       next one. No finisher throws away what exists nowhere else: a tree it
//       replaces is kept as a checkpoint first, and what it cannot place
//       stays where it is.
//   G4. Links are never followed and a folder mounted under a marked name is
//       never removed: a name alone proves nothing (platform/mount_place.hpp).
//
// The marks
//
//   R1. An unfinished creation (workspace/claim.hpp). The creation makes a
//       locked draft folder `.tavrins-draft-*` in the store's `workspaces`
//       folder with the marker `.tavrins-claim` in it, renames it to the
//       workspace id, and removes the marker once the row is written. A folder
//       under an id with the marker and a free lock is a creation that died:
//       without a row it is removed, with one only its marker goes; a draft
//       whose lock is free is removed. Finished at start, and by the next
//       creation of that id.
//   R2. A removal cut short (workspace/lifecycle.cpp, platform SetAsideFolder).
//       A folder on its way out is first renamed, in one step, to a locked
//       `.tavrins-removing-*` name beside it, so a crash leaves it whole under
//       its name or whole under the set-aside name, never half-removed in
//       place. A set-aside folder whose lock is free is removed after what its
//       tag names is finished:
//         - `reclaim`: a reclaim's managed copy, set aside only once the
//           archive of its final checkpoint exists and the row names that
//           checkpoint; a row still active is moved to archived first.
//           Anything else under the tag (a copy put back by hand beside a
//           live one) finishes nothing and stays.
//         - a workspace id, in `workspaces`: the root of a delete, which
//           sets the root aside before the row goes; the row goes too
//           unless a new workspace took the id.
//         - none: nothing is left to finish but the removal.
//       The delete mark `.tavrins-deleting-<id>` in `workspaces` is written
//       durably before a delete removes the row; beside a root without a row
//       the delete died after the row went and the root goes now; beside a
//       row the delete died before it set the root aside, and the workspace
//       stays (or after, and the set-aside root finishes it). The mark goes
//       either way, as does its temporary. The `.reclaim-*` copies that
//       reclaims of earlier versions left in a workspace root are removed.
//       Finished at start.
//   R3. A replaced tree or an interrupted restore (libs/versioning restore).
//       A restore fills `restore-stage` in the store's versioning folder,
//       proves it against the checkpoint, and exchanges it with the target in
//       one step (or, where the file system cannot exchange, moves the target
//       to `restore-backup` and the stage in); the replaced tree is renamed to
//       a `restore-replaced-*` name of its own for the background removal
//       (libs/versioning tree_removal.hpp). A reclaim keeps what no snapshot
//       holds in `reclaim-kept`, made whole under `reclaim-kept-draft` first.
//       These names are fixed per store, so restores and keeps of one store
//       run under its write lock (StoreWriteLock) and the workspace's apply
//       lock. The target always holds a whole tree. Finished at start (the
//       replaced trees, a stage and a half-made keep go to the removal), and
//       by the next restore of the store. Where the target is missing and
//       `restore-backup` is there (a two-step restore killed between its
//       moves), the start and the next restore move the backup back before
//       they clear anything: the rows still name that tree, and no opening
//       of the workspace finds a copy otherwise. A backup beside a whole
//       target is the tree a finished swap replaced and goes to the removal.
//       `reclaim-kept` is no leftover: it is state, for the recovery's
//       restore, which removes it.
//   R4. A dead import's staging (ra_micro_import/staging.hpp). An import
//       stages the export's documents in a locked folder of `import-staging`
//       beside the store root (made as a `.tavrins-draft-*`, removed by way
//       of a `.tavrins-removing-*` name) and removes it when it ends. One
//       whose lock is free is removed, under any of those names. Finished at
//       start.
//   R5. An interrupted apply (review_packet/apply.cpp, libs/writeback). In
//       the workspace's `writeback_tokens` folder the apply writes
//       `<token>.pending` before its first write, naming the pre-apply
//       checkpoint and the one the workspace stood at, and removes it only
//       once the rows name the post-apply checkpoint or its roll-back has put
//       the pre-apply tree back (a roll-back that fails keeps it); the
//       writeback holds `<token>.lock`, naming the pre-apply
//       checkpoint, while it writes files through synced siblings in the tree.
//       (`<token>.done` is kept on purpose: a finished writeback never runs
//       twice.) Finished under the apply lock (workspace/interrupted_apply.hpp):
//       the tree as it stands is kept under the save point "Before undoing an
//       interrupted apply <hash>", the pre-apply tree is put back (with it the
//       siblings go), a current checkpoint that named the replaced tree moves
//       to the restored one, and then the notes and locks go. A note whose
//       rows moved on finished its apply and only goes.
//   R6. A dead discard (review_packet/discard_intent.hpp). Before a discard
//       puts an applied packet's pre-apply tree back it writes
//       `discard-<hash>.json` in `writeback_tokens` durably (through a `.tmp`
//       sibling), and it removes it once the workspace and packet rows have
//       moved, or once its roll-back has put the post-apply tree back. A
//       roll-back that fails keeps it: the tree is then the pre-apply one
//       while the rows still say applied. Finished under the apply lock: with
//       the packet still applied, the row at the post-apply checkpoint and the
//       tree the pre-apply one, the discard is completed (both rows move); in
//       every other case the three already agree and the intent only goes. A
//       torn temporary or an unreadable intent is removed.
//   R7. A workspace folder without a row (workspace/folders_without_rows.hpp):
//       not a crash's, but what an emptied or replaced database leaves. It is
//       named and never touched; nothing may take its id while it is there.
//
//   R8 to R13 are temporaries that no reader ever trusts: the write each
//   belongs to is complete only once it renamed the temporary into place
//   (or, for a snapshot build, to its tree's name), so one found at a start
//   is a write a kill cut off, which either never took effect or is made
//   again by the next call. Each is removed at start (temporaries.hpp).
//   R8. `.git-init-*` in a store's versioning folder: a bare repository
//       being made, renamed to `git` once whole (libs/versioning store).
//   R9. `.snapshot-build-<pid>-*` in `objects/file_trees`: a snapshot being
//       built, renamed to its tree's reference once whole (libs/versioning
//       snapshot_build). Every checkpoint also removes those of a process
//       that is gone.
//   R10. `<ref>.files.tmp-*` in `objects/file_trees`: a snapshot's digest
//       manifest being replaced (libs/versioning tree_digests). A snapshot
//       without its manifest is read in full instead.
//   R11. `tree-stat-cache.tmp-*` in a store's versioning folder: the stat
//       cache being replaced (libs/versioning tree_stat_cache). A cache lost
//       is read as absent.
//   R12. `<record>.<hex>.tmp` (and an earlier version's `<record>.tmp`) in a
//       workspace folder of `harness-runs`: a run record being saved
//       (harness/run_records.hpp). The loader never reads one.
//   R13. `.<program>.update-*` beside the program: an update's package as it
//       arrives (self_update/install.hpp), locked until it is renamed over
//       the program. One whose lock is free is removed; another program's
//       install under way holds its lock. It lies outside the data folder,
//       so the layout does not name it.
//   R14. A quick start cut off before its row (workspace/quick_start_mark.hpp).
//       Before it makes its folder in the person's parent folder, a quick
//       start writes `.tavrins-quick-start-<hex>.json` in the store's
//       `workspaces` folder durably, naming the folder, whether it makes it,
//       and the starter; it removes the mark once the row is written or its
//       failure removed the folder. A mark beside a row under its workspace
//       id only goes. Without one, the starter's files that still hold the
//       starter's bytes go, then its folders left empty, then the folder
//       itself if the quick start made it and it is empty, and then the
//       mark; what anyone changed meanwhile stays. A mark that does not read
//       was cut off before any folder was made, and only goes. Finished at
//       start, so that the same request succeeds again.
//
// The order (the table in table.cpp, walked top to bottom)
//
//   O1. R1 first: a dead creation's folder is no workspace, so no later
//       sweep looks into it, and R7 does not name it.
//   O2. R2 next: a root on its way out is gone before any store in it is
//       looked into or opened.
//   O3. R3 before R5: the sweep takes a stage for a dead restore's only
//       while nothing restores into the store, and the undo of an interrupted
//       apply restores (from a clean store, then).
//   O4. R4 anywhere before serving; it touches no workspace.
//   O5. R5 before R6: a dead discard is completed only over a tree that is
//       its pre-apply one, so a half-written apply tree is put back first.
//   O6. R7 last: it names only the folders that every row before it left.
//   O7. Nothing is served before the walk ends. R5 and R6 are a workspace's
//       own: besides the start-up pass, every opening that may meet them
//       (workspace/opened.hpp: apply, discard, save point, restore, archive,
//       reclaim) walks them in this order under the workspace's apply lock,
//       before its caller reads the row or the tree; an opening that cannot
//       finish them fails, and its caller changes nothing.
//   O8. R8 to R13 after R4 and before R5: they touch no mark of another row,
//       and a store's undo of an interrupted apply then starts from a store
//       without a dead build or replacement in it.
//   O9. R14 anywhere before serving: it touches no workspace, and the rows
//       it reads are only ever made by a creation, which no sweep runs.
#pragma once

#include <array>
#include <concepts>
#include <cstddef>
#include <span>

#include "runtime/app_runtime.hpp"
#include "tavrins/store/workspace_layout.hpp"

namespace tavrins::app::recovery {

// The rows one sweep of the table finishes: one, or several for a sweep of
// one folder's temporaries (R8 to R11).
class FinishedRows {
public:
    template <std::same_as<store::Finisher>... Rows>
    requires(sizeof...(Rows) >= 1 && sizeof...(Rows) <= 4) constexpr explicit FinishedRows(Rows... rows)
        : ids_{rows...}, count_(sizeof...(rows)) {}

    [[nodiscard]] constexpr std::span<const store::Finisher> ids() const { return {ids_.data(), count_}; }

private:
    std::array<store::Finisher, 4> ids_{};
    std::size_t count_;
};

// What each sweep of the table finishes, in the order start-up walks them.
[[nodiscard]] std::span<const FinishedRows> rows();

// Runs every row's start-up sweep, in the table's order. First it gives
// `runtime` the walk of one workspace (`finish_crash_leftovers`: the
// workspace rows in the table's order, stopping at the first that fails,
// whose mark stays), so that the sweeps' own openings, and every opening
// after them, walk it. A sweep passes over what it cannot finish yet, naming
// it on standard error where a user must know; the next start or opening
// tries again.
void recover_at_start(runtime::AppRuntime& runtime);

}  // namespace tavrins::app::recovery
