// The studio commands: the sample transcript turned into a candidate, a
// draft from its build brief, a dry run, an adversarial check, and a publish
// to the personal registry staged as one review packet. Only the publish
// writes.
#pragma once

#include <vector>

#include "ipc/command.hpp"
#include "studio/records.hpp"

namespace tavrins::app::studio {

wire::CommandResult<StudioCreateFromTranscriptResp> studio_create_from_transcript(runtime::AppRuntime& runtime,
                                                                                  StudioCreateFromTranscriptReq req);
wire::CommandResult<StudioDraftFromBuildBriefResp> studio_draft_from_build_brief(runtime::AppRuntime& runtime,
                                                                                 StudioDraftFromBuildBriefReq req);
wire::CommandResult<StudioDryRunResp> studio_dry_run(runtime::AppRuntime& runtime, StudioDryRunReq req);
wire::CommandResult<StudioAdversarialCheckResp> studio_adversarial_check(runtime::AppRuntime& runtime,
                                                                         StudioAdversarialCheckReq req);
// A same-workspace restage of a packet still ready for review replaces it;
// another workspace's packet, or one already applied or discarded, is
// `conflict` and stays as it is.
wire::CommandResult<StudioPublishToPersonalRegistryResp> studio_publish_to_personal_registry(
    runtime::AppRuntime& runtime, StudioPublishToPersonalRegistryReq req);

std::vector<ipc::CommandBinding> studio_commands();

}  // namespace tavrins::app::studio
