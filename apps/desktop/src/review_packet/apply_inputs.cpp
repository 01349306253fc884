/*
 * Turns a packet and a selection into the patches and structured files to write, compares the
 * patches' before-hashes with the managed folder, records the checkpoints around the writeback and
 * works out which group ids count as applied. An empty selection stands for the whole packet
 * throughout. The base check speaks only for the moment it runs, so it has to come before the
 * writeback with nothing changing the tree in between. Failures come back as wire errors, and the
 * first one ends the step without a partial result.
 */
#include "review_packet/apply_inputs.hpp"

#include <algorithm>
#include <set>

#include <fmt/format.h>

#include "review_packet/packet_paths.hpp"
#include "runtime/ipc_error/contracts.hpp"
#include "runtime/ipc_error/os.hpp"
#include "runtime/ipc_error/platform.hpp"
#include "runtime/ipc_error/store.hpp"
#include "runtime/ipc_error/versioning.hpp"
#include "tavrins/platform/fnv1a.hpp"
#include "tavrins/versioning/checkpoint.hpp"
#include "tavrins/versioning/local_checkpoint.hpp"
#include "tavrins/versioning/save_point.hpp"

namespace tavrins::app::review_packet {

namespace {

using contracts::ArtifactTarget;
using contracts::PathTarget;
using contracts::StructuredKind;

// These folder names become part of the written paths, so changing one moves where later
// structured writes of that kind land.
std::string_view structured_directory(StructuredKind kind) {
    switch (kind) {
        case StructuredKind::ContextFact:
            return "context";
        case StructuredKind::Task:
            return "tasks";
        case StructuredKind::Artifact:
            return "artifacts";
        case StructuredKind::Finding:
            return "findings";
        case StructuredKind::OpenQuestion:
            return "open-questions";
    }
    // Reached only by a value the switch does not name.
    return "context";
}

const contracts::PatchSetProposal* patch_set_of(const contracts::ReviewPacket& packet) {
    return std::get_if<contracts::PatchSetProposal>(&packet.proposal);
}

bool contains(const std::vector<std::string>& ids, const std::string& id) {
    return std::find(ids.begin(), ids.end(), id) != ids.end();
}

// The first artifact target in stored order wins, so reordering groups or targets can change the
// path of an artifact write.
std::optional<std::string> first_artifact_reference(const contracts::ReviewPacket& packet) {
    for (const auto& item : packet.change_items) {
        for (const auto& target : item.targets) {
            if (const auto* artifact = std::get_if<ArtifactTarget>(&target)) return artifact->artifact_id;
        }
    }
    return std::nullopt;
}

// The hash text of the file `relative` names now, or its refusal.
wire::CommandResult<std::string> current_before_hash(const std::filesystem::path& root, std::string_view relative) {
    // The kind is settled before any byte is read; only a plain file gets past the switch to the
    // read below.
    const auto entry = inspect_managed_entry(root, relative);
    switch (entry.kind) {
        case EntryKind::Missing:
        case EntryKind::DanglingLink:
            // Absence is a comparable answer and not an error: a patch staged against a missing
            // file carries this same text and so matches. A link whose target is gone counts as
            // missing too.
            return std::string(kMissingBeforeHash);
        case EntryKind::Unexaminable:
            return std::unexpected(wire::IpcErrorDto::not_found());
        case EntryKind::Link:
        case EntryKind::LinkedParent:
            return std::unexpected(wire::IpcErrorDto::forbidden());
        case EntryKind::Directory:
        case EntryKind::Special:
            return std::unexpected(wire::IpcErrorDto::gate_blocked());
        case EntryKind::File:
            break;
    }
    auto bytes = read_regular_file(entry.absolute, std::nullopt);
    if (!bytes)
        return std::unexpected(
            runtime::into_ipc_error("read managed file for base hash", bytes.error(), entry.absolute));
    return before_hash_text(*bytes);
}

}  // namespace

// Three bytes "abc" give "tavrins-aa06:3:" followed by their hash. Stored patches are compared
// with this text as a whole, so any change to the format makes existing before-hashes read as
// moved.
std::string before_hash_text(std::string_view bytes) {
    return fmt::format("tavrins-aa06:{}:{}", bytes.size(), platform::fnv1a64_hex(bytes));
}

wire::CommandResult<std::vector<contracts::FilePatch>> collect_apply_patches(
    const contracts::ReviewPacket& packet, const std::vector<std::string>& selection) {
    const auto* patch_set = patch_set_of(packet);
    if (patch_set == nullptr) return std::unexpected(wire::IpcErrorDto::gate_blocked());
    // Without a selection the patches go out unfiltered, including those whose path no change
    // group names.
    if (selection.empty()) return patch_set->patches;
    std::vector<std::string> paths;
    for (const auto& item : packet.change_items) {
        if (!contains(selection, item.id)) continue;
        for (const auto& target : item.targets) {
            // Only path targets lead to patches. An unknown id, or a group with artifact targets
            // alone, adds nothing here, so a selection can end in an empty list without an error.
            if (const auto* path = std::get_if<PathTarget>(&target)) paths.push_back(path->path);
        }
    }
    std::vector<contracts::FilePatch> out;
    // Walking the patches and not the collected paths keeps the stored order and takes a patch
    // once even when two selected groups name its path.
    for (const auto& patch : patch_set->patches) {
        if (contains(paths, patch.path)) out.push_back(patch);
    }
    return out;
}

wire::CommandResult<std::vector<writeback::WritebackItem>> collect_structured_writes(
    const contracts::ReviewPacket& packet, const std::vector<std::string>& selection) {
    const auto* patch_set = patch_set_of(packet);
    // This test comes before the one on the selection, so choosing single groups stays possible
    // for a packet without structured writes. Another kind of proposal yields an empty list here,
    // where collect_apply_patches refuses it.
    if (patch_set == nullptr || patch_set->structured_writes.empty()) return std::vector<writeback::WritebackItem>{};
    if (!selection.empty()) return std::unexpected(wire::IpcErrorDto::gate_blocked());
    std::vector<writeback::WritebackItem> items;
    for (std::size_t i = 0; i < patch_set->structured_writes.size(); ++i) {
        const auto& write = patch_set->structured_writes[i];
        // The position in the stored list is part of the file name, which keeps writes of one kind
        // apart: two task writes at positions 0 and 1 share folder and hash but end in "-0.txt"
        // and "-1.txt".
        auto path = structured_write_path(packet, write.kind, i);
        if (!path) return std::unexpected(std::move(path.error()));
        items.push_back({std::move(*path), write.rendered});
    }
    return items;
}

wire::CommandResult<std::string> structured_write_path(const contracts::ReviewPacket& packet, StructuredKind kind,
                                                       std::uint64_t position) {
    std::string input = packet.id;
    // All artifact writes of a packet hash the same first reference, so only the position tells
    // them apart. A packet that references no artifact falls back to its own id.
    if (kind == StructuredKind::Artifact) input = first_artifact_reference(packet).value_or(packet.id);
    auto path =
        fmt::format("structured/{}/{}-{}.txt", structured_directory(kind), platform::fnv1a64_hex(input), position);
    // Even a path built here passes the check that patch paths go through in
    // verify_patch_base_hashes.
    if (auto valid = validate_write_path(path); !valid) return std::unexpected(std::move(valid.error()));
    return path;
}

wire::CommandResult<void> verify_patch_base_hashes(const std::filesystem::path& managed_source,
                                                   const std::vector<contracts::FilePatch>& patches) {
    for (const auto& patch : patches) {
        // The path is checked before it is used to look anything up under the managed folder.
        if (auto valid = validate_write_path(patch.path); !valid) return valid;
        auto current = current_before_hash(managed_source, patch.path);
        if (!current) return std::unexpected(std::move(current.error()));
        // The whole text is compared, so a file that appeared where none was expected, or vanished
        // where one was, counts as moved just like changed bytes. An empty patch list passes.
        if (*current != patch.before_hash) return std::unexpected(wire::IpcErrorDto::base_moved());
    }
    return {};
}

wire::CommandResult<tavrins::versioning::StoredCheckpointManifest> create_apply_checkpoint(
    const tavrins::versioning::VersioningStore& store, const store::WorkspaceRecord& workspace,
    std::string_view packet_id, std::string previous_checkpoint_id, ApplyStage stage, std::string_view base_hex,
    std::int64_t at_unix_millis, tavrins::versioning::OplogKind kind) {
    // The reservation has to come first because its sequence number is part of every id made
    // below.
    auto next = tavrins::versioning::reserve_next_checkpoint(store, tavrins::versioning::LOCAL_DEVICE_ID);
    if (!next) return std::unexpected(runtime::into_ipc_error(next.error()));

    ApplyCheckpointNames names = apply_checkpoint_names(packet_id, stage, base_hex, at_unix_millis, next->sequence());
    // The state references are moved out, as nothing needs them again; the checkpoint, oplog and
    // audit ids are copied because the save point below uses them too.
    tavrins::versioning::NewCheckpoint request{
        .checkpoint_id = names.checkpoint_id,
        .oplog_id = names.oplog_id,
        .workspace_id = workspace.workspace_id,
        .audit_ref = names.audit_id,
        .source_tree = workspace.managed_path,
        .structured_state_ref = std::move(names.structured_state_ref),
        .agent_memory_ref = std::move(names.agent_memory_ref),
        .thread_context_ref = std::move(names.thread_context_ref),
        .audit_refs = {names.audit_id},
        .parent = std::nullopt,
        .pre = std::move(previous_checkpoint_id),
        .at_unix_millis = at_unix_millis,
        .db_event_position = 0,
        .schema_version = 3,
        .kind = kind,
    };
    // This hands over the reservation, so `next` must not be used after it; the sequence was read
    // above for that reason.
    auto created = tavrins::versioning::create_checkpoint(std::move(*next), std::move(request));
    if (!created) return std::unexpected(runtime::into_ipc_error(created.error()));

    const tavrins::versioning::SavePointRecord save_point{
        .name = std::move(names.save_point_name),
        .checkpoint_id = names.checkpoint_id,
        .workspace_id = workspace.workspace_id,
        .oplog_id = names.oplog_id,
        .kind = kind,
        .at_unix_millis = at_unix_millis,
        .audit_ref = names.audit_id,
    };
    // The save point refers to the checkpoint by id and therefore follows it. A failure here fails
    // the whole step, although the checkpoint has been made by then.
    if (auto saved = tavrins::versioning::create_save_point(store, save_point); !saved) {
        return std::unexpected(runtime::into_ipc_error(saved.error()));
    }
    return std::move(created->manifest);
}

// Packet "p1" with pre-apply checkpoint "c9" gives "apply-p1-c9". Another apply of the same packet
// gets a different text as long as its pre-apply checkpoint has a different id.
writeback::WritebackIdentity apply_token_identity(const contracts::ReviewPacket& packet,
                                                  const tavrins::versioning::StoredCheckpointManifest& pre_apply) {
    return {packet.id, pre_apply.id, fmt::format("apply-{}-{}", packet.id, pre_apply.id)};
}

// A selection is passed on without looking its ids up in the packet. Without one, groups applied
// earlier are listed as well.
std::vector<std::string> applied_group_ids(const contracts::ReviewPacket& packet,
                                           const std::vector<std::string>& selection) {
    if (!selection.empty()) return selection;
    std::vector<std::string> ids;
    for (const auto& item : packet.change_items) ids.push_back(item.id);
    return ids;
}

std::vector<std::string> merge_applied_group_ids(const std::optional<PersistedApplyRecord>& last_apply,
                                                 std::vector<std::string> ids, bool merge) {
    // The set does both the sorting and the removal of duplicates. With ids "b" and "a" and a last
    // apply of "a" and "c", merging gives a, b, c; without merging the result is a, b. Merging
    // with no last apply adds nothing.
    std::set<std::string> merged(std::make_move_iterator(ids.begin()), std::make_move_iterator(ids.end()));
    if (merge && last_apply) merged.insert(last_apply->applied_group_ids.begin(), last_apply->applied_group_ids.end());
    return {merged.begin(), merged.end()};
}

std::vector<std::string> remaining_change_groups(const contracts::ReviewPacket& packet,
                                                 const std::optional<PersistedApplyRecord>& last_apply) {
    // With no last apply the set is empty and every group is still open. If "b" was applied out of
    // a, b and c, then a and c remain; recorded ids the packet no longer has are ignored.
    const std::set<std::string> applied =
        last_apply ? std::set<std::string>(last_apply->applied_group_ids.begin(), last_apply->applied_group_ids.end())
                   : std::set<std::string>{};
    std::vector<std::string> out;
    for (const auto& item : packet.change_items) {
        if (!applied.contains(item.id)) out.push_back(item.id);
    }
    return out;
}

}  // namespace tavrins::app::review_packet
