#include "workspace/lifecycle.hpp"

#include <sys/stat.h>

#include <cerrno>
#include <optional>
#include <system_error>
#include <vector>

#include <fmt/format.h>

#include "runtime/clock.hpp"
#include "runtime/ipc_error/os.hpp"
#include "runtime/ipc_error/platform.hpp"
#include "runtime/ipc_error/versioning.hpp"
#include "tavrins/platform/clock.hpp"
#include "tavrins/platform/durable_changes.hpp"
#include "tavrins/platform/locked_folder.hpp"
#include "tavrins/platform/real_folder.hpp"
#include "tavrins/platform/text.hpp"
#include "tavrins/store/workspace_layout.hpp"
#include "tavrins/versioning/archive.hpp"
#include "tavrins/versioning/local_checkpoint.hpp"
#include "tavrins/versioning/record_name.hpp"
#include "tavrins/versioning/restore.hpp"
#include "tavrins/versioning/store.hpp"
#include "workspace/create.hpp"
#include "workspace/git.hpp"
#include "workspace/opened.hpp"
#include "workspace/path_checks.hpp"
#include "workspace/row_state.hpp"

namespace tavrins::app::workspace {
namespace {

namespace fs = std::filesystem;
using runtime::into_ipc_error;
using wire::IpcErrorDto;

wire::CommandResult<WorkspaceRemovalPlan> ask_removal_gate(const runtime::WorkspaceRecord& record,
                                                           WorkspaceRemovalOperation operation) {
    auto plan = plan_workspace_removal(check_local_only_work(record), operation);
    if (!plan) return std::unexpected(IpcErrorDto::internal(std::string(removal_refusal_text(plan.error()))));
    return std::move(*plan);
}

// An active workspace on its way out of the active list, its row held under
// its apply lock, with what the removal gate allowed.
struct PuttingAway {
    LockedRow row;
    WorkspaceRemovalPlan plan;
};

// How archive and reclaim begin: the row held (`notFound` without one),
// `conflict` when it is archived already, then the gate's answer for
// `operation`, a refusal as its text. Nothing is changed by a refusal.
wire::CommandResult<PuttingAway> begin_putting_away(runtime::AppRuntime& runtime, std::string_view workspace_id,
                                                    WorkspaceRemovalOperation operation) {
    auto row = lock_workspace_row(runtime, workspace_id);
    if (!row) return std::unexpected(std::move(row.error()));
    if (row->record.state == kArchivedState) return std::unexpected(IpcErrorDto::conflict());
    auto plan = ask_removal_gate(row->record, operation);
    if (!plan) return std::unexpected(std::move(plan.error()));
    return PuttingAway{std::move(*row), std::move(*plan)};
}

// Anything about to be removed must be this workspace's own folders under
// the store root, whatever the row's payload names.
wire::CommandResult<fs::path> owned_workspace_root(const runtime::AppRuntime& runtime,
                                                   const runtime::WorkspaceRecord& record) {
    auto root = workspace_root_path(runtime, record.workspace_id);
    if (!root) {
        return std::unexpected(IpcErrorDto::internal(
            fmt::format("refusing to remove workspace folder of invalid id {}", record.workspace_id)));
    }
    if (record.managed_path.lexically_normal() != store::managed_source_of(*root).lexically_normal()) {
        return std::unexpected(IpcErrorDto::internal(fmt::format(
            "refusing to remove {}: it is not this workspace's managed copy", path_text(record.managed_path))));
    }
    return std::move(*root);
}

std::string archive_label(const std::optional<std::string>& requested, const runtime::WorkspaceRecord& record) {
    if (requested) return *requested;
    return default_archive_label(record.display_name, record.workspace_id);
}

// What a reclaim ends the name of the copy it sets aside with, so that the
// next start can finish a reclaim that died (see sweep_workspace_folder).
constexpr std::string_view kReclaimTag = "reclaim";
constexpr std::string_view kReclaimManagedCopy = "reclaim managed copy";

// What a delete reads as when its copy cannot be marked or removed.
constexpr std::string_view kDeleteManagedWorkspace = "delete managed workspace";

// Removes a folder set aside for removal and puts the removal on the disk
// (its entry in the folder that held it), so that the call that answers for
// it leaves nothing a power cut brings back; `also` (a mark beside it) goes
// in the same step. A failure names the path it met.
wire::CommandResult<void> remove_durably(platform::SetAsideFolder& aside, std::string_view what,
                                         const std::optional<fs::path>& also = std::nullopt) {
    const fs::path removing = aside.path();
    platform::DurableChanges changes;
    if (const auto ec = aside.remove(changes)) return std::unexpected(into_ipc_error(what, ec, removing));
    if (also) {
        if (auto removed = changes.remove(*also); !removed)
            return std::unexpected(into_ipc_error(what, removed.error()));
    }
    if (auto flushed = changes.flush(); !flushed) return std::unexpected(into_ipc_error(what, flushed.error()));
    return {};
}

// A reclaim sets the copy aside only once the archive of its final
// checkpoint is made and the row points at that checkpoint, and the copy is
// then gone from its place: a folder under the reclaim's name is one whose
// reclaim died only where all of that holds. Anything else under that name
// (a copy put there by hand, say, beside a live one) finishes nothing.
bool reclaim_was_under_way(const runtime::AppRuntime& runtime, std::string_view workspace_id) {
    auto record = runtime::load_workspace_row_for_removal(runtime, workspace_id);
    if (!record || !owned_workspace_root(runtime, *record)) return false;
    struct stat info {};
    if (::lstat(record->managed_path.c_str(), &info) == 0 || errno != ENOENT) return false;
    const auto store = tavrins::versioning::versioning_store_at(record->managed_path.parent_path());
    auto archive = tavrins::versioning::recover_workspace_archive(
        store, tavrins::versioning::workspace_archive_id(record->current_checkpoint_id));
    return archive && archive->record.workspace_id == workspace_id &&
           archive->record.reason == tavrins::versioning::WorkspaceArchiveReason::CloseOut;
}

// Removes what removals cut short left inside one workspace's own folder.
// A reclaim that died before the row said archived is archived now, and
// its copy stays until the row says so.
void sweep_workspace_folder(const runtime::AppRuntime& runtime, const fs::path& root) {
    const std::string workspace_id = root.filename().string();
    platform::sweep_set_aside(root, store::kFolderPrefixes, [&](std::string_view tag) {
        if (tag != kReclaimTag) return true;
        if (!reclaim_was_under_way(runtime, workspace_id)) return false;
        auto state = stored_workspace_state(runtime, workspace_id);
        if (!state) return false;
        if (*state == kActiveState)
            return set_workspace_state_if(runtime, workspace_id, kActiveState, kArchivedState).has_value();
        return true;
    });
    std::vector<fs::path> earlier;
    std::error_code ec;
    for (fs::directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec)) {
        if (it->path().filename().string().starts_with(store::kEarlierReclaimPrefix) &&
            platform::is_real_folder(it->path()))
            earlier.push_back(it->path());
    }
    for (const auto& copy : earlier) (void)platform::remove_folder_set_aside(copy, store::kFolderPrefixes);
}

// A delete's mark beside a root whose row is gone: the delete died after
// the row went, and the root goes now. Beside a row: the delete died before
// it set the root aside, and the workspace stays as it is, or after, and the
// sweep of set-aside roots finishes it. Either way the mark goes once
// nothing is left to finish; a temporary of a mark that was never written
// goes too.
void finish_marked_deletes(const runtime::AppRuntime& runtime, const fs::path& workspaces) {
    std::vector<fs::path> marks;
    std::error_code ec;
    for (fs::directory_iterator it(workspaces, ec), end; !ec && it != end; it.increment(ec)) {
        struct stat info {};
        if (it->path().filename().string().starts_with(store::kDeleteMarkPrefix) &&
            ::lstat(it->path().c_str(), &info) == 0 && S_ISREG(info.st_mode))
            marks.push_back(it->path());
    }
    platform::DurableChanges scratch(platform::Flushing::None);
    for (const auto& mark : marks) {
        const std::string id = mark.filename().string().substr(store::kDeleteMarkPrefix.size());
        if (validate_identifier(id)) {
            auto state = stored_workspace_state(runtime, id);
            if (!state) continue;
            if (!*state && platform::is_real_folder(workspaces / id) &&
                platform::remove_folder_set_aside(workspaces / id, store::kFolderPrefixes))
                continue;
        }
        // A mark of nothing needs no flush to be gone: a later sweep passes over it too.
        (void)scratch.remove(mark);
    }
}

}  // namespace

WorkspaceRemovalFacts check_local_only_work(const runtime::WorkspaceRecord& record) {
    WorkspaceRemovalFacts facts;
    facts.reference_in_place = record.source_mode == runtime::WorkspaceSourceModeDto::ReferenceInPlace;
    if (!has_git_dir(record.managed_path)) return facts;
    const LocalOnlyWork found = read_local_only_work(record.managed_path);
    facts.uncaptured_changes = found.uncaptured_changes;
    facts.unpushed_work = found.unpushed_work;
    return facts;
}

std::string default_archive_label(std::string_view display_name, std::string_view workspace_id) {
    if (tavrins::versioning::is_valid_record_name(display_name, kArchiveLabelBytes)) return std::string(display_name);
    const std::string text = platform::lossy_utf8(platform::trim_white_space(display_name));
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        const bool c1_control = c == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) <= 0x9F;
        if (c1_control) ++i;
        out.push_back(c < 0x20 || c == 0x7F || c == '/' || c == '\\' || c1_control ? '-' : text[i]);
    }
    out.resize(platform::utf8_prefix(out, kArchiveLabelBytes).size());
    out = std::string(platform::trim_white_space(out));
    if (tavrins::versioning::is_valid_record_name(out, kArchiveLabelBytes)) return out;
    return std::string(workspace_id);
}

wire::CommandResult<WorkspaceArchiveResp> archive_workspace(runtime::AppRuntime& runtime,
                                                            const WorkspaceArchiveReq& req) {
    auto begun = begin_putting_away(runtime, req.workspace_id, WorkspaceRemovalOperation::Archive);
    if (!begun) return std::unexpected(std::move(begun.error()));
    auto& plan = begun->plan;
    // An apply a crash cut off is undone before the workspace is put away,
    // so that neither its archive nor its copy keeps a half-written tree.
    auto locked = open_locked(runtime, std::move(begun->row), TreePutBack::OpenAsItStands);
    if (!locked) return std::unexpected(std::move(locked.error()));
    const runtime::WorkspaceRecord& record = locked->record;
    auto now = runtime::now_ms();
    if (!now) return std::unexpected(std::move(now.error()));
    auto archive = tavrins::versioning::create_workspace_archive(
        locked->store, {.archive_id = tavrins::versioning::workspace_archive_id(record.current_checkpoint_id),
                        .workspace_id = record.workspace_id,
                        .checkpoint_id = record.current_checkpoint_id,
                        .oplog_id = import_oplog_id(record.workspace_id),
                        .audit_ref = fmt::format("{}-archive-audit", record.workspace_id),
                        .label = archive_label(req.label, record),
                        .at_unix_millis = *now,
                        .reason = tavrins::versioning::WorkspaceArchiveReason::ManualArchive});
    if (!archive) return std::unexpected(into_ipc_error(archive.error()));
    if (auto moved = set_workspace_state_if(runtime, record.workspace_id, kActiveState, kArchivedState); !moved) {
        return std::unexpected(std::move(moved.error()));
    }
    return WorkspaceArchiveResp{std::move(archive->archive_id), std::move(plan.warnings), wire::UiStateDto::Success};
}

wire::CommandResult<WorkspaceReclaimResp> reclaim_workspace(runtime::AppRuntime& runtime,
                                                            const WorkspaceReclaimReq& req) {
    auto begun = begin_putting_away(runtime, req.workspace_id, WorkspaceRemovalOperation::Reclaim);
    if (!begun) return std::unexpected(std::move(begun.error()));
    auto& [row, plan] = *begun;
    if (plan.kind == WorkspaceRemovalKind::DropManagementOnly) {
        if (auto deleted = delete_workspace_row(runtime, row.record.workspace_id); !deleted) {
            return std::unexpected(std::move(deleted.error()));
        }
        return WorkspaceReclaimResp{"", std::move(plan.warnings), wire::UiStateDto::Success};
    }
    if (plan.kind != WorkspaceRemovalKind::ReclaimManagedCopy) {
        return std::unexpected(IpcErrorDto::internal(
            fmt::format("reclaim produced an unexpected effect: {}", removal_kind_name(plan.kind))));
    }
    auto root = owned_workspace_root(runtime, row.record);
    if (!root) return std::unexpected(std::move(root.error()));
    // The final checkpoint is all that stays of the copy: an apply a crash
    // cut off is undone first, or its half-written tree would be what the
    // archive keeps, and its leftovers would outlive the copy.
    auto locked = open_locked(runtime, std::move(row), TreePutBack::OpenAsItStands);
    if (!locked) return std::unexpected(std::move(locked.error()));
    const runtime::WorkspaceRecord& record = locked->record;
    auto checkpoint = tavrins::versioning::create_local_checkpoint(locked->store, checkpoint_context(record), "reclaim",
                                                                   platform::now_ms);
    if (!checkpoint) return std::unexpected(into_ipc_error(checkpoint.error()));
    const std::string& final_id = checkpoint->manifest.id;
    auto now = runtime::now_ms();
    if (!now) return std::unexpected(std::move(now.error()));
    auto archive = tavrins::versioning::create_workspace_archive(
        locked->store, {.archive_id = tavrins::versioning::workspace_archive_id(final_id),
                        .workspace_id = record.workspace_id,
                        .checkpoint_id = final_id,
                        .oplog_id = import_oplog_id(record.workspace_id),
                        .audit_ref = fmt::format("{}-reclaim-audit", record.workspace_id),
                        .label = archive_label(req.label, record),
                        .at_unix_millis = *now,
                        .reason = tavrins::versioning::WorkspaceArchiveReason::CloseOut});
    if (!archive) return std::unexpected(into_ipc_error(archive.error()));
    // The final checkpoint holds the copy's files and folders, empty ones
    // included, but no snapshot holds its symbolic links or ".tavrins"
    // entries: the recovery's restore takes those from here.
    if (auto kept = tavrins::versioning::keep_unrecorded_entries(locked->store, record.managed_path); !kept) {
        return std::unexpected(into_ipc_error(kept.error()));
    }
    if (auto pointed = runtime::update_workspace_payload(runtime, record, final_id); !pointed) {
        return std::unexpected(std::move(pointed.error()));
    }
    // The copy goes aside in one rename before the row says archived: a crash
    // then leaves either the workspace active with its copy whole, or the
    // copy set aside under the reclaim's tag, which the next start finishes
    // (sweep_workspace_folder); never an archived row beside a copy of the
    // client's documents.
    std::optional<platform::SetAsideFolder> aside;
    if (auto taken = platform::SetAsideFolder::take(record.managed_path, store::kFolderPrefixes, kReclaimTag)) {
        aside = std::move(*taken);
    } else if (taken.error() != std::errc::no_such_file_or_directory) {
        return std::unexpected(into_ipc_error(kReclaimManagedCopy, taken.error(), record.managed_path));
    }
    if (auto moved = set_workspace_state_if(runtime, record.workspace_id, kActiveState, kArchivedState); !moved) {
        // A copy that cannot go back stays set aside rather than be removed
        // beside an active row; the next start then finishes the reclaim.
        if (aside && aside->put_back()) aside->leave();
        return std::unexpected(std::move(moved.error()));
    }
    if (aside) {
        if (auto removed = remove_durably(*aside, kReclaimManagedCopy); !removed)
            return std::unexpected(removed.error());
    }
    return WorkspaceReclaimResp{std::move(archive->archive_id), std::move(plan.warnings), wire::UiStateDto::Success};
}

wire::CommandResult<WorkspaceDeletePermanentlyResp> delete_workspace_permanently(runtime::AppRuntime& runtime,
                                                                                 std::string_view workspace_id) {
    // Nothing of the workspace's tree or store outlives the delete, so
    // neither is opened: a broken workspace can always be deleted.
    auto row = lock_workspace_row(runtime, workspace_id, RowRead::ForRemoval);
    if (!row) return std::unexpected(std::move(row.error()));
    const runtime::WorkspaceRecord& record = row->record;
    auto plan = ask_removal_gate(record, WorkspaceRemovalOperation::DeletePermanently);
    if (!plan) return std::unexpected(std::move(plan.error()));
    if (plan->kind == WorkspaceRemovalKind::DropManagementOnly) {
        if (auto deleted = delete_workspace_row(runtime, workspace_id); !deleted) {
            return std::unexpected(std::move(deleted.error()));
        }
        return WorkspaceDeletePermanentlyResp{std::move(plan->warnings), wire::UiStateDto::Success};
    }
    if (plan->kind != WorkspaceRemovalKind::DeleteManagedWorkspace) {
        return std::unexpected(IpcErrorDto::internal(
            fmt::format("delete produced an unexpected effect: {}", removal_kind_name(plan->kind))));
    }
    auto root = owned_workspace_root(runtime, record);
    if (!root) return std::unexpected(std::move(root.error()));
    // The root is marked as the delete's, then set aside in one rename, and
    // only then does the row go: what the removal needs is proved before
    // anything is lost, so a root that cannot be set aside (its file system
    // cannot rename so, say) leaves row and root both as they were. No list
    // reads a row whose folder is on its way out, since the set-aside root
    // is no longer under the id. A crash leaves the workspace whole beside
    // the mark, or the root set aside under the id's tag beside the row or
    // without it, or the mark alone; the next start finishes the delete
    // (sweep_interrupted_removals), never a root that nothing claims under
    // the id.
    const bool has_root = platform::is_real_folder(*root);
    const fs::path mark = store::delete_mark_of(*root);
    // A mark the delete takes back again: a cut that keeps it only makes the
    // next start look at a workspace still whole.
    platform::DurableChanges scratch(platform::Flushing::None);
    std::optional<platform::SetAsideFolder> aside;
    if (has_root) {
        if (auto marked = platform::write_file_durably(mark, store::delete_mark_temporary_of(*root), workspace_id);
            !marked)
            return std::unexpected(into_ipc_error(kDeleteManagedWorkspace, marked.error()));
        auto taken = platform::SetAsideFolder::take(*root, store::kFolderPrefixes, workspace_id);
        if (!taken) {
            (void)scratch.remove(mark);
            return std::unexpected(into_ipc_error(kDeleteManagedWorkspace, taken.error(), *root));
        }
        aside.emplace(std::move(*taken));
    }
    if (auto deleted = delete_workspace_row(runtime, workspace_id); !deleted) {
        // The root goes back under its id beside its row. One that cannot
        // stays set aside for the next start, which then finishes the
        // delete, rather than be removed beside a row.
        if (aside && aside->put_back()) {
            aside->leave();
        } else if (has_root) {
            (void)scratch.remove(mark);
        }
        return std::unexpected(std::move(deleted.error()));
    }
    if (aside) {
        // The mark stays when the root does, for the next start to finish.
        if (auto removed = remove_durably(*aside, kDeleteManagedWorkspace, mark); !removed)
            return std::unexpected(removed.error());
    }
    return WorkspaceDeletePermanentlyResp{std::move(plan->warnings), wire::UiStateDto::Success};
}

void sweep_interrupted_removals(const runtime::AppRuntime& runtime) {
    const fs::path workspaces = store::workspaces_folder_of(runtime.store_root);
    if (!platform::is_real_folder(workspaces)) return;
    finish_marked_deletes(runtime, workspaces);
    platform::sweep_set_aside(workspaces, store::kFolderPrefixes, [&](std::string_view id) {
        // A delete sets the root aside before the row goes, and may have
        // died in between; the row goes now, unless a new workspace has
        // taken the id.
        std::error_code ec;
        if (id.empty() || !validate_identifier(id) || fs::exists(fs::symlink_status(workspaces / id, ec))) return true;
        (void)delete_workspace_row(runtime, id);
        return true;
    });
    std::error_code ec;
    for (fs::directory_iterator it(workspaces, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (validate_identifier(name) && platform::is_real_folder(it->path()))
            sweep_workspace_folder(runtime, it->path());
    }
}

wire::CommandResult<void> recover_workspace(runtime::AppRuntime& runtime, std::string_view workspace_id) {
    auto row = lock_workspace_row(runtime, workspace_id);
    if (!row) return std::unexpected(std::move(row.error()));
    if (row->record.state != kArchivedState) return std::unexpected(IpcErrorDto::conflict());
    std::error_code ec;
    if (!fs::exists(fs::symlink_status(row->record.managed_path, ec))) {
        // A copy that is present keeps whatever a crashed apply left for the
        // next opening to undo; one that is gone comes back whole from the
        // archive.
        auto locked = open_locked_without_copy(std::move(*row));
        if (!locked) return std::unexpected(std::move(locked.error()));
        const runtime::WorkspaceRecord& record = locked->record;
        auto now = runtime::now_ms();
        if (!now) return std::unexpected(std::move(now.error()));
        auto recovered = tavrins::versioning::restore_archive_and_mark_recovered(
            locked->store, tavrins::versioning::workspace_archive_id(record.current_checkpoint_id), record.managed_path,
            *now, fmt::format("{}-recover-audit", record.workspace_id), runtime.tree_removal);
        if (!recovered) return std::unexpected(into_ipc_error(recovered.error()));
    }
    return set_workspace_state_if(runtime, workspace_id, kArchivedState, kActiveState);
}

wire::CommandResult<WorkspaceListArchivesResp> list_archives(const runtime::AppRuntime& runtime,
                                                             std::string_view workspace_id) {
    auto opened = open_workspace(runtime, workspace_id);
    if (!opened) return std::unexpected(std::move(opened.error()));
    auto records = tavrins::versioning::list_workspace_archives(opened->store, workspace_id);
    if (!records) return std::unexpected(into_ipc_error(records.error()));
    WorkspaceListArchivesResp out;
    out.archive_ids.reserve(records->size());
    for (auto& r : *records) out.archive_ids.push_back(std::move(r.archive_id));
    return out;
}

}  // namespace tavrins::app::workspace
