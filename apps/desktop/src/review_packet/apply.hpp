// Applying a stored packet to its workspace: the only road by which staged
// changes reach a managed tree. Everything happens under the workspace's
// apply lock, between a pre-apply and a post-apply checkpoint, and a failure
// at any step after the pre-apply checkpoint puts the tree back as it was.
//
// Tests arm `AppRuntime::apply_failure_injection` with one of the texts
// below to make the next apply fail at that point; nothing else sets it.
#pragma once

#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "review_packet/records.hpp"
#include "runtime/app_runtime.hpp"
#include "tavrins/wire/ipc_types.hpp"

namespace tavrins::app::review_packet {

inline constexpr std::string_view kFailPreApply = "pre-apply checkpoint";
inline constexpr std::string_view kFailPostApply = "post-apply checkpoint";
// The same, and the restore of the pre-apply tree that follows fails too, so
// that the targets' old bytes go back in place.
inline constexpr std::string_view kFailPostApplyAndRestore = "post-apply checkpoint and restore";
inline constexpr std::string_view kFailBeforeFinish = "writeback before finish";
inline constexpr std::string_view kFailRowUpdate = "packet row update";
// "writeback after commit <index>": fails right after that item's rename.
inline constexpr std::string_view kFailAfterCommitPrefix = "writeback after commit ";

// The whole packet with an empty selection (or, once partially applied, the
// groups still open); only the named groups otherwise. A packet row that no
// longer has the workspace and status it was loaded with when the apply
// records its outcome (a restage took its place) is `conflict`, the tree put back.
[[nodiscard]] wire::CommandResult<ReviewPacketApplyResp> apply_review_packet(runtime::AppRuntime& runtime,
                                                                             std::string_view packet_id,
                                                                             const std::vector<std::string>& selection);

// Takes the armed failure point when it is `point`, leaving any other armed.
[[nodiscard]] wire::CommandResult<bool> injected_apply_failure(runtime::AppRuntime& runtime, std::string_view point);

}  // namespace tavrins::app::review_packet
