/*
 * Creates a checkpoint for a workspace under the local device id. It reserves the next sequence
 * number, reads the clock, builds the ids and references from both, and hands the reservation and
 * the request to create_checkpoint. A failure at any step goes back to the caller at once.
 */
#include "tavrins/versioning/local_checkpoint.hpp"

#include <fmt/format.h>

namespace tavrins::versioning {

std::expected<CreatedCheckpoint, LocalCheckpointError> create_local_checkpoint(
    const VersioningStore& store, const WorkspaceCheckpointContext& workspace, std::string_view base,
    const UnixMillisClock& now_ms) {
    auto next = reserve_next_checkpoint(store, LOCAL_DEVICE_ID);
    if (!next) return std::unexpected(std::move(next.error()));
    // Read now, because the reservation is moved away below.
    const std::uint64_t sequence = next->sequence();
    auto now = now_ms();
    if (!now) return std::unexpected(std::move(now.error()));

    const std::string& w = workspace.workspace_id;
    // The sequence keeps ids apart within one millisecond: time 5000 and sequence 7 give 5000-7.
    // The three state references below leave the stamp out, so calls with the same workspace and
    // base name the same ones.
    const std::string stamp = fmt::format("{}-{}", *now, sequence);
    const std::string audit_ref = fmt::format("{}-{}-{}-audit", w, base, stamp);
    NewCheckpoint request{
        .checkpoint_id = fmt::format("{}-{}-{}", w, base, stamp),
        .oplog_id = fmt::format("{}-{}-{}-oplog", w, base, stamp),
        .workspace_id = w,
        .audit_ref = audit_ref,
        .source_tree = workspace.managed_path,
        .structured_state_ref = fmt::format("structured/{}/{}.json", w, base),
        .agent_memory_ref = fmt::format("agent-memory/{}/{}.json", w, base),
        .thread_context_ref = fmt::format("threads/{}/{}.json", w, base),
        .audit_refs = {audit_ref},
        .parent = std::nullopt,
        .pre = workspace.current_checkpoint_id,
        .at_unix_millis = *now,
        .db_event_position = 0,
        .schema_version = 3,
        .kind = OplogKind::ManualEdit,
    };
    auto created = create_checkpoint(std::move(*next), std::move(request));
    if (!created) return std::unexpected(std::move(created.error()));
    return std::move(*created);
}

}  // namespace tavrins::versioning
