/*
 * Creates save points, restores checkpoints and compares two checkpoints of a workspace. The two
 * writing commands check their text first, then open the workspace under its apply lock and hold
 * it to the end, while the comparison opens it without asking for that lock. Each step returns
 * early on failure with the error turned into its interface form. Both writing commands name a new
 * checkpoint before they hand the workspace record its new current id, so that update is their
 * last step.
 */
#include "versioning/commands.hpp"

#include <algorithm>
#include <string>

#include <fmt/format.h>

#include "review_packet/file_diffs.hpp"
#include "runtime/ipc_error/platform.hpp"
#include "runtime/ipc_error/store.hpp"
#include "runtime/ipc_error/versioning.hpp"
#include "tavrins/platform/clock.hpp"
#include "tavrins/platform/fnv1a.hpp"
#include "tavrins/platform/text.hpp"
#include "tavrins/versioning/checkpoint.hpp"
#include "tavrins/versioning/file_tree.hpp"
#include "tavrins/versioning/local_checkpoint.hpp"
#include "tavrins/versioning/records.hpp"
#include "tavrins/versioning/restore.hpp"
#include "tavrins/versioning/review_text.hpp"
#include "tavrins/versioning/save_point.hpp"
#include "tavrins/versioning/store.hpp"
#include "workspace/opened.hpp"

namespace tavrins::app::versioning {

using review_packet::ReviewPacketFileDiffDto;

namespace {

using runtime::into_ipc_error;
using wire::IpcErrorDto;

using workspace::checkpoint_context;
using workspace::LockedWorkspace;

// An active workspace opened under its apply lock. A save point or restore
// of a tree that a crashed apply left half-written would be undone under it
// later: the opening undoes that apply first.
wire::CommandResult<LockedWorkspace> lock_active_workspace(runtime::AppRuntime& runtime,
                                                           std::string_view workspace_id) {
    // Refuses a workspace in any state that does not count as active with a conflict. The
    // comparison command passes no such test.
    const auto active = [](const runtime::WorkspaceRecord& record) -> wire::CommandResult<void> {
        if (!store::is_active_state(record.state)) return std::unexpected(IpcErrorDto::conflict());
        return {};
    };
    return workspace::lock_workspace(runtime, workspace_id, workspace::TreePutBack::OpenAsItStands, active);
}

// Names `checkpoint` with the values of the log entry that recorded it.
wire::CommandResult<void> write_save_point(const tavrins::versioning::VersioningStore& store, std::string name,
                                           const std::string& workspace_id,
                                           const tavrins::versioning::CreatedCheckpoint& checkpoint) {
    const tavrins::versioning::OplogEntry& entry = checkpoint.oplog_entry;
    // The values are matched to the record's members by position, so they must follow its
    // declaration order. Time, kind and audit reference come from the log entry, not from a second
    // reading of the clock.
    const tavrins::versioning::SavePointRecord save_point{
        std::move(name), checkpoint.manifest.id, workspace_id,   entry.id,
        entry.kind,      entry.at_unix_millis,   entry.audit_ref};
    if (auto written = tavrins::versioning::create_save_point(store, save_point); !written) {
        return std::unexpected(into_ipc_error(written.error()));
    }
    return {};
}

// A save point that already names the current checkpoint only stands for
// the managed tree while that tree is still the checkpoint's: a name keeps
// its checkpoint, so edits made since cannot be saved under it.
wire::CommandResult<void> check_tree_unchanged(const LockedWorkspace& locked) {
    auto manifest = tavrins::versioning::read_checkpoint_manifest(locked.store, locked.record.current_checkpoint_id);
    if (!manifest) return std::unexpected(into_ipc_error(manifest.error()));
    auto tree = tavrins::versioning::fingerprint_source_tree(locked.store, locked.record.managed_path);
    if (!tree) return std::unexpected(into_ipc_error(tree.error()));
    // Only the two tree references are compared, not file by file. A difference is a conflict,
    // whereas a failure to read the manifest or the tree comes back as its own converted error.
    if (tree->ref != manifest->file_tree_ref) return std::unexpected(IpcErrorDto::conflict());
    return {};
}

}  // namespace

// Returns the trimmed label, and callers must go on with that and not with the text they passed
// in: "  v1 " and "v1" are the same save point.
wire::CommandResult<std::string> validate_save_point_label(std::string_view label) {
    const std::string_view trimmed = platform::trim_white_space(label);
    if (!tavrins::versioning::validate_save_point_name(trimmed)) return std::unexpected(IpcErrorDto::gate_blocked());
    return std::string(trimmed);
}

wire::CommandResult<ReviewPacketFileDiffDto> file_diff_dto_from_entry(tavrins::versioning::CheckpointDiffEntry entry) {
    // The entry names a file as the tree shows it, where a "\" is a character
    // of a name. The review rule refuses "\" as the separator it is on
    // Windows, so it is asked of the names with each "\" read as a letter.
    std::string as_names = entry.path;
    std::ranges::replace(as_names, '\\', '_');
    if (auto allowed = tavrins::versioning::validate_review_path(as_names); !allowed) {
        return std::unexpected(into_ipc_error(allowed.error()));
    }
    // The original path goes into the result, not the altered copy: a file named "a\b" is checked
    // as "a_b" but still reported as "a\b". The existence flags travel with the texts because an
    // empty file and an absent one would otherwise look alike.
    return review_packet::single_hunk_file_diff(std::move(entry.path), {},
                                                {std::move(entry.old_text), entry.old_exists},
                                                {std::move(entry.new_text), entry.new_exists});
}

// Keeps the order of the files and one path for each, without sorting or removing duplicates.
std::vector<std::string> collect_changed_paths(const std::vector<ReviewPacketFileDiffDto>& files) {
    std::vector<std::string> paths;
    paths.reserve(files.size());
    for (const auto& file : files) paths.push_back(file.path);
    return paths;
}

wire::CommandResult<VersioningRefResp> versioning_create_save_point(runtime::AppRuntime& runtime,
                                                                    VersioningSavePointReq req) {
    auto label = validate_save_point_label(req.label);
    if (!label) return std::unexpected(std::move(label.error()));
    auto locked = lock_active_workspace(runtime, req.workspace_id);
    if (!locked) return std::unexpected(std::move(locked.error()));

    // Repeating a request is harmless: if the name already stands for the current checkpoint and
    // the tree is unchanged, it succeeds without a new checkpoint. A name that stands for another
    // checkpoint is a conflict and is never moved.
    if (auto existing = tavrins::versioning::read_save_point(locked->store, *label)) {
        if (existing->checkpoint_id != locked->record.current_checkpoint_id) {
            return std::unexpected(IpcErrorDto::conflict());
        }
        if (auto unchanged = check_tree_unchanged(*locked); !unchanged)
            return std::unexpected(std::move(unchanged.error()));
        return VersioningRefResp{std::move(*label), wire::UiStateDto::Success};
    }

    // Hashing the label gives a base made of plain letters, digits and dashes, whatever characters
    // the label has.
    const std::string base = fmt::format("save-point-{}", platform::fnv1a64_hex(*label));
    auto checkpoint = tavrins::versioning::create_local_checkpoint(locked->store, checkpoint_context(locked->record),
                                                                   base, platform::now_ms);
    if (!checkpoint) return std::unexpected(into_ipc_error(checkpoint.error()));
    // The label is copied here because the answer still needs it. If naming fails, the workspace
    // record has not yet been given the new checkpoint.
    if (auto named = write_save_point(locked->store, *label, req.workspace_id, *checkpoint); !named) {
        return std::unexpected(std::move(named.error()));
    }
    if (auto moved = runtime::update_workspace_payload(runtime, locked->record, checkpoint->manifest.id); !moved) {
        return std::unexpected(std::move(moved.error()));
    }
    return VersioningRefResp{std::move(*label), wire::UiStateDto::Success};
}

// Saves the present tree as a named checkpoint before replacing it, so the state from before the
// restore can be reached again by name.
wire::CommandResult<wire::EmptyResp> versioning_restore(runtime::AppRuntime& runtime, VersioningRestoreReq req) {
    // The view points into the request, which is held by value and outlives it. A blank reference
    // is refused before any lock is taken.
    const std::string_view reference = platform::trim_white_space(req.checkpoint_id);
    if (reference.empty()) return std::unexpected(IpcErrorDto::gate_blocked());
    auto locked = lock_active_workspace(runtime, req.workspace_id);
    if (!locked) return std::unexpected(std::move(locked.error()));
    const tavrins::versioning::WorkspaceCheckpointContext context = checkpoint_context(locked->record);

    // Resolved before anything is written, so a reference that cannot be resolved leaves no extra
    // checkpoint or save point behind.
    auto target = tavrins::versioning::resolve_checkpoint_ref(locked->store, context, reference);
    if (!target) return std::unexpected(into_ipc_error(target.error()));

    const std::string base = fmt::format("pre-restore-{}", platform::fnv1a64_hex(*target));
    auto before = tavrins::versioning::create_local_checkpoint(locked->store, context, base, platform::now_ms);
    if (!before) return std::unexpected(into_ipc_error(before.error()));
    // This hash is taken from the checkpoint just made, while the one in the base above is taken
    // from the target. The name therefore identifies the state that was saved, not the one being
    // restored.
    const std::string name = fmt::format("Before restore {}", platform::fnv1a64_hex(before->manifest.id));
    if (auto named = write_save_point(locked->store, name, locked->record.workspace_id, *before); !named) {
        return std::unexpected(std::move(named.error()));
    }

    // The tree is replaced before the record is updated. If this fails, the command returns
    // without giving the record the target id, and the save point made above remains.
    if (auto restored = tavrins::versioning::restore_checkpoint(locked->store, *target, locked->record.managed_path,
                                                                runtime.tree_removal);
        !restored) {
        return std::unexpected(into_ipc_error(restored.error()));
    }
    if (auto moved = runtime::update_workspace_payload(runtime, locked->record, *target); !moved) {
        return std::unexpected(std::move(moved.error()));
    }
    return wire::EmptyResp{wire::UiStateDto::Success};
}

wire::CommandResult<VersioningDiffResp> versioning_diff(runtime::AppRuntime& runtime, VersioningDiffReq req) {
    // Any state will do: an archived workspace can be compared too.
    auto opened = workspace::open_workspace(runtime, req.workspace_id);
    if (!opened) return std::unexpected(std::move(opened.error()));
    // Both references are resolved against this one context, so they are read relative to the same
    // workspace record.
    const tavrins::versioning::WorkspaceCheckpointContext context = checkpoint_context(opened->record);
    auto from = tavrins::versioning::resolve_checkpoint_ref(opened->store, context, req.from_ref);
    if (!from) return std::unexpected(into_ipc_error(from.error()));
    auto to = tavrins::versioning::resolve_checkpoint_ref(opened->store, context, req.to_ref);
    if (!to) return std::unexpected(into_ipc_error(to.error()));

    auto entries = tavrins::versioning::diff_checkpoints(opened->store, *from, *to);
    if (!entries) return std::unexpected(into_ipc_error(entries.error()));
    VersioningDiffResp resp;
    resp.files.reserve(entries->size());
    // The entries are moved from and not used again. One refused path fails the whole comparison,
    // so a caller never receives a partial list.
    for (auto& entry : *entries) {
        auto file = file_diff_dto_from_entry(std::move(entry));
        if (!file) return std::unexpected(std::move(file.error()));
        resp.files.push_back(std::move(*file));
    }
    // Derived from the finished files, so both lists have the same length and order. With no
    // differences both are empty.
    resp.changed_paths = collect_changed_paths(resp.files);
    return resp;
}

// The command name is a separate string beside the function, so renaming a function does not
// rename the command its callers use.
std::vector<ipc::CommandBinding> versioning_commands() {
    return {
        ipc::bind<&versioning_create_save_point>("versioning_create_save_point"),
        ipc::bind<&versioning_restore>("versioning_restore"),
        ipc::bind<&versioning_diff>("versioning_diff"),
    };
}

}  // namespace tavrins::app::versioning
