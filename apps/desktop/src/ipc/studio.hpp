// The studio commands: the sample transcript turned into a candidate, a
// draft from its build brief, a dry run, an adversarial check, and a publish
// to the personal registry staged as one review packet. Only the publish
// writes.
#pragma once

#include <string>
#include <vector>

#include "ipc/command.hpp"
#include "ipc/tavrin.hpp"
#include "studio/records.hpp"

namespace tavrins::ipc {

struct StudioPublishToPersonalRegistryResp {
    std::string candidate_id;
    TavrinVersionRefDto tavrin;
    std::string registry_scope;
    std::string owner;
    std::string changelog;
    std::string rollback_ref;
    std::string review_packet_id;
    std::string publish_state;
    bool publish_enabled = false;
    std::vector<studio::StudioCheckDto> checks;
    wire::UiStateDto ui_state = wire::UiStateDto::NeedsReview;

    friend constexpr auto wire_description(wire::Tag<StudioPublishToPersonalRegistryResp>) {
        using T = StudioPublishToPersonalRegistryResp;
        return wire::record<T>(
            "StudioPublishToPersonalRegistryResp", wire::field("candidate_id", &T::candidate_id),
            wire::field("tavrin", &T::tavrin), wire::field("registry_scope", &T::registry_scope),
            wire::field("owner", &T::owner), wire::field("changelog", &T::changelog),
            wire::field("rollback_ref", &T::rollback_ref), wire::field("review_packet_id", &T::review_packet_id),
            wire::field("publish_state", &T::publish_state), wire::field("publish_enabled", &T::publish_enabled),
            wire::field("checks", &T::checks), wire::field("ui_state", &T::ui_state));
    }
};

CommandResult<studio::StudioCreateFromTranscriptResp> studio_create_from_transcript(
    runtime::AppRuntime& runtime, studio::StudioCreateFromTranscriptReq req);
CommandResult<studio::StudioDraftFromBuildBriefResp> studio_draft_from_build_brief(
    runtime::AppRuntime& runtime, studio::StudioDraftFromBuildBriefReq req);
CommandResult<studio::StudioDryRunResp> studio_dry_run(runtime::AppRuntime& runtime, studio::StudioDryRunReq req);
CommandResult<studio::StudioAdversarialCheckResp> studio_adversarial_check(runtime::AppRuntime& runtime,
                                                                           studio::StudioAdversarialCheckReq req);
// A same-workspace restage of a packet still ready for review replaces it;
// another workspace's packet, or one already applied or discarded, is
// `conflict` and stays as it is.
CommandResult<StudioPublishToPersonalRegistryResp> studio_publish_to_personal_registry(
    runtime::AppRuntime& runtime, studio::StudioPublishToPersonalRegistryReq req);

std::vector<CommandBinding> studio_commands();

}  // namespace tavrins::ipc
