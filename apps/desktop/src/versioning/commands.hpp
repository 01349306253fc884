// The versioning commands, and the conversions of a checkpoint diff into the
// page's file diffs (named here so the dispatch tests can build a diff the
// way the command does).
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "ipc/command.hpp"
#include "tavrins/versioning/diff.hpp"
#include "versioning/records.hpp"

namespace tavrins::app::versioning {

// The trimmed label when the versioning store accepts it as a save point's
// name (tavrins::versioning::validate_save_point_name); gateBlocked otherwise.
[[nodiscard]] wire::CommandResult<std::string> validate_save_point_label(std::string_view label);

// One file diff with a single hunk over both whole excerpts; forbidden when
// the path may not be shown for review.
[[nodiscard]] wire::CommandResult<review_packet::ReviewPacketFileDiffDto> file_diff_dto_from_entry(
    tavrins::versioning::CheckpointDiffEntry entry);
[[nodiscard]] std::vector<std::string> collect_changed_paths(
    const std::vector<review_packet::ReviewPacketFileDiffDto>& files);

wire::CommandResult<VersioningRefResp> versioning_create_save_point(runtime::AppRuntime& runtime,
                                                                    VersioningSavePointReq req);
wire::CommandResult<wire::EmptyResp> versioning_restore(runtime::AppRuntime& runtime, VersioningRestoreReq req);
wire::CommandResult<VersioningDiffResp> versioning_diff(runtime::AppRuntime& runtime, VersioningDiffReq req);

std::vector<ipc::CommandBinding> versioning_commands();

}  // namespace tavrins::app::versioning
