// The self-contained steps an apply is built from: what it writes, whether
// the workspace still matches what the packet was staged against, the
// checkpoints around the writeback, the writeback's name, and which change
// groups count as applied afterwards. None of them touches the store.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "review_packet/apply_checkpoint_names.hpp"
#include "review_packet/payload.hpp"
#include "tavrins/contracts/review_packet.hpp"
#include "tavrins/store/workspace_rows.hpp"
#include "tavrins/versioning/records.hpp"
#include "tavrins/versioning/store.hpp"
#include "tavrins/wire/ipc_types.hpp"
#include "tavrins/writeback/writeback.hpp"

namespace tavrins::app::review_packet {

// The before-hash of a file's bytes: "tavrins-aa06:<length>:<fnv1a64 hex>".
[[nodiscard]] std::string before_hash_text(std::string_view bytes);
inline constexpr std::string_view kMissingBeforeHash = "tavrins-aa06:missing";

// Every patch without a selection; with one, the patches whose path a
// selected file group names, each once, in stored order. `gateBlocked` for
// a proposal other than a patch set.
[[nodiscard]] wire::CommandResult<std::vector<contracts::FilePatch>> collect_apply_patches(
    const contracts::ReviewPacket& packet, const std::vector<std::string>& selection);

// The structured writes as files under "structured/"; applied only as a
// whole, so a selection with any structured write is `gateBlocked`.
[[nodiscard]] wire::CommandResult<std::vector<writeback::WritebackItem>> collect_structured_writes(
    const contracts::ReviewPacket& packet, const std::vector<std::string>& selection);

// "structured/<kind folder>/<16 hex digits>-<position>.txt"; an artifact
// write hashes the packet's first artifact reference, every other the packet id.
[[nodiscard]] wire::CommandResult<std::string> structured_write_path(const contracts::ReviewPacket& packet,
                                                                     contracts::StructuredKind kind,
                                                                     std::uint64_t position);

// Every patch's before-hash against the managed folder, in order: a refused
// path or a link on the way `forbidden`, a folder or special file
// `gateBlocked`, an entry that cannot be examined `notFound`, a read error
// internal, a different hash `baseMoved`.
[[nodiscard]] wire::CommandResult<void> verify_patch_base_hashes(const std::filesystem::path& managed_source,
                                                                 const std::vector<contracts::FilePatch>& patches);

// The pre- or post-apply checkpoint of the managed folder with its save
// point, as the local device, under the names of apply_checkpoint_names.hpp.
[[nodiscard]] wire::CommandResult<tavrins::versioning::StoredCheckpointManifest> create_apply_checkpoint(
    const tavrins::versioning::VersioningStore& store, const store::WorkspaceRecord& workspace,
    std::string_view packet_id, std::string previous_checkpoint_id, ApplyStage stage, std::string_view base_hex,
    std::int64_t at_unix_millis, tavrins::versioning::OplogKind kind);

[[nodiscard]] writeback::WritebackIdentity apply_token_identity(
    const contracts::ReviewPacket& packet, const tavrins::versioning::StoredCheckpointManifest& pre_apply);

// The selection as given, or every group id when there is none.
[[nodiscard]] std::vector<std::string> applied_group_ids(const contracts::ReviewPacket& packet,
                                                         const std::vector<std::string>& selection);

// This call's ids, with the last apply's when merging, sorted and unique.
[[nodiscard]] std::vector<std::string> merge_applied_group_ids(const std::optional<PersistedApplyRecord>& last_apply,
                                                               std::vector<std::string> ids, bool merge);

// The ids of the groups the last apply did not cover, in stored order.
[[nodiscard]] std::vector<std::string> remaining_change_groups(const contracts::ReviewPacket& packet,
                                                               const std::optional<PersistedApplyRecord>& last_apply);

}  // namespace tavrins::app::review_packet
