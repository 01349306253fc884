/*
 * Runs the five studio commands, from candidate to staged publish, and binds them to their command
 * names. Each handler loads the workspace row and then the compiled-in sample, and only afterwards
 * judges the request's own fields, so a workspace error wins over a bad id. No handler keeps state
 * for the next one; the steps meet only through ids that are derived again from the sample.
 * Failures leave as IpcErrorDto values, and publishing alone hands a packet to the staging code.
 */
#include "studio/commands.hpp"

#include "review_packet/staging.hpp"
#include "runtime/ipc_error/contracts.hpp"
#include "runtime/ipc_error/tavrin.hpp"
#include "runtime/workspace_rows.hpp"
#include "studio/adversarial.hpp"
#include "studio/candidate.hpp"
#include "studio/dry_run.hpp"
#include "studio/fixture.hpp"
#include "studio/publish.hpp"
#include "studio/tavrin_publish.hpp"
#include "tavrin/commands.hpp"
#include "tavrins/tavrin/registry.hpp"

namespace tavrins::app::studio {
namespace {

using wire::IpcErrorDto;

// Only an unreadable sample carries a message worth passing on; the gate failure is created with
// an empty one, so it maps to the bare gate_blocked error. The error is taken by value so that its
// message can be moved out.
IpcErrorDto fixture_error(studio::FixtureError error) {
    if (error.code == studio::FixtureError::Code::GateBlocked) return IpcErrorDto::gate_blocked();
    return IpcErrorDto::internal(std::move(error.message));
}

// Everything except NotFound becomes gate_blocked, so a new StudioRefusal value would fall there
// silently unless it gets a case of its own.
IpcErrorDto refusal_error(studio::StudioRefusal refusal) {
    return refusal == studio::StudioRefusal::NotFound ? IpcErrorDto::not_found() : IpcErrorDto::gate_blocked();
}

// Every studio command reads its workspace first, then the sample, and
// only then looks at its own fields.
struct StudioCall {
    // Both members are owned by the call, which lets a handler move the workspace id or the whole
    // fixture into its answer.
    runtime::WorkspaceRecord workspace;
    studio::StudioTranscriptFixture fixture;
};

// Stops at the first failure: with an unknown workspace the sample is not even parsed, and the
// caller gets the workspace error unchanged.
wire::CommandResult<StudioCall> open_studio_call(const runtime::AppRuntime& runtime, std::string_view workspace_id) {
    auto workspace = runtime::load_workspace_row(runtime, workspace_id);
    if (!workspace) return std::unexpected(std::move(workspace.error()));
    auto fixture = studio::load_studio_fixture();
    if (!fixture) return std::unexpected(fixture_error(std::move(fixture.error())));
    return StudioCall{std::move(*workspace), std::move(*fixture)};
}

// The same, for the three steps that name a candidate.
wire::CommandResult<StudioCall> open_candidate_call(const runtime::AppRuntime& runtime, std::string_view workspace_id,
                                                    std::string_view candidate_id) {
    // The id is compared only when the call opened, because reading call->fixture needs a value. A
    // failed open drops through to the return with its own error instead of being turned into
    // not_found.
    auto call = open_studio_call(runtime, workspace_id);
    if (call && !studio::is_studio_candidate_id(candidate_id, call->fixture)) {
        return std::unexpected(IpcErrorDto::not_found());
    }
    return call;
}

}  // namespace

wire::CommandResult<studio::StudioCreateFromTranscriptResp> studio_create_from_transcript(
    runtime::AppRuntime& runtime, studio::StudioCreateFromTranscriptReq req) {
    auto call = open_studio_call(runtime, req.workspace_id);
    if (!call) return std::unexpected(std::move(call.error()));
    // The artifact id is optional: left out, it means the sample, and if given it must equal the
    // sample's source artifact id exactly. The comparison has to come before the fixture is moved
    // below.
    if (req.transcript_artifact_id && *req.transcript_artifact_id != call->fixture.source.artifact_id) {
        return std::unexpected(IpcErrorDto::not_found());
    }
    // Moves the workspace id and the fixture out of the call, two separate members, so the order
    // of the moves does not matter. The call must not be read after this.
    return studio::StudioCreateFromTranscriptResp{
        studio::build_transcript_candidate(std::move(call->workspace.workspace_id), std::move(call->fixture)),
        wire::UiStateDto::NeedsReview};
}

wire::CommandResult<studio::StudioDraftFromBuildBriefResp> studio_draft_from_build_brief(
    runtime::AppRuntime& runtime, studio::StudioDraftFromBuildBriefReq req) {
    auto call = open_studio_call(runtime, req.workspace_id);
    if (!call) return std::unexpected(std::move(call.error()));
    // The fixture goes in by reference and the request is passed whole, since the gate inside
    // compares the two. Its refusals come back as NotFound or GateBlocked and are translated on
    // the next line.
    auto draft = studio::draft_from_build_brief(std::move(call->workspace.workspace_id), call->fixture, req);
    if (!draft) return std::unexpected(refusal_error(draft.error()));
    return studio::StudioDraftFromBuildBriefResp{std::move(*draft), wire::UiStateDto::NeedsReview};
}

wire::CommandResult<studio::StudioDryRunResp> studio_dry_run(runtime::AppRuntime& runtime,
                                                             studio::StudioDryRunReq req) {
    auto call = open_candidate_call(runtime, req.workspace_id, req.candidate_id);
    if (!call) return std::unexpected(std::move(call.error()));
    // Emit is true and apply is false, the one combination that the run check has to accept. Any
    // refusal here ends the command before the probe below.
    auto plan = studio::build_dry_run_request(call->workspace.workspace_id, call->fixture, true, false);
    if (auto accepted = contracts::classify_tavrin_dry_run(plan); !accepted) {
        return std::unexpected(runtime::into_ipc_error(accepted.error()));
    }
    // The same plan asking to apply must be refused for exactly that reason.
    plan = studio::build_dry_run_request(call->workspace.workspace_id, call->fixture, true, true);
    // Differs from the accepted plan only in may_apply_review_packet, so a refusal can be put down
    // to that field.
    const auto probe = contracts::classify_tavrin_dry_run(plan);
    // If the check accepts a plan that asks to apply without approval, the guard did not hold, and
    // the command fails rather than report a successful dry run.
    if (probe) return std::unexpected(IpcErrorDto::gate_blocked());
    // A refusal with any other code does not show that the missing approval was noticed, so it is
    // passed on as an error instead of counting as the expected answer.
    if (probe.error().code != contracts::TavrinRuntimeError::Code::ApplyWithoutApproval) {
        return std::unexpected(runtime::into_ipc_error(probe.error()));
    }
    return studio::dry_run_result(std::move(req.candidate_id), call->fixture);
}

wire::CommandResult<studio::StudioAdversarialCheckResp> studio_adversarial_check(
    runtime::AppRuntime& runtime, studio::StudioAdversarialCheckReq req) {
    auto call = open_candidate_call(runtime, req.workspace_id, req.candidate_id);
    if (!call) return std::unexpected(std::move(call.error()));
    auto result = studio::adversarial_check_result(std::move(req.candidate_id), call->fixture);
    if (!result) return std::unexpected(IpcErrorDto::internal(std::move(result.error())));
    // The dereferenced result is not a local variable itself, so without the move the answer would
    // be copied.
    return std::move(*result);
}

wire::CommandResult<StudioPublishToPersonalRegistryResp> studio_publish_to_personal_registry(
    runtime::AppRuntime& runtime, studio::StudioPublishToPersonalRegistryReq req) {
    auto call = open_candidate_call(runtime, req.workspace_id, req.candidate_id);
    if (!call) return std::unexpected(std::move(call.error()));
    // Checks the changelog and the four ids before the registry is looked at, so an incomplete
    // request costs no lookup and stages nothing.
    if (!studio::validate_studio_publish_req(req, call->fixture)) return std::unexpected(IpcErrorDto::gate_blocked());

    auto definition = tavrins::tavrin::find_published_tavrin({"tavrin-transcript-to-stories", {1, 0, 0, {}, {}}});
    if (!definition) return std::unexpected(runtime::into_ipc_error(definition.error()));
    // The status is set before the definition moves into the publish request, because validate()
    // runs on what that request holds.
    definition->status = contracts::TavrinStatus::Approved;
    const studio::TavrinPublishRequest publish{std::move(*definition), true, true, true, true};
    const auto validated = publish.validate();
    if (!validated) return std::unexpected(IpcErrorDto::gate_blocked());

    // Takes the request by const reference, so its candidate id and changelog are still intact for
    // the answer below. The workspace's current checkpoint becomes the packet's base.
    auto staged = studio::stage_studio_publish(req, call->fixture, *validated, call->workspace.current_checkpoint_id);
    const review_packet::StageRequest request{.workspace_id = call->workspace.workspace_id,
                                              .source_kind = "studio_publish",
                                              .existing = review_packet::ExistingPacketRule::SameWorkspaceOnly};
    // The payload is moved into the staged packet, so this callback can supply it once. The packet
    // id is copied, because the answer still needs it afterwards.
    auto stored = review_packet::stage(runtime, request, [&](const review_packet::StagingStamp&) {
        return wire::CommandResult<review_packet::StagedPacket>({staged.packet_id, std::move(staged.payload)});
    });
    if (!stored) return std::unexpected(std::move(stored.error()));

    // Built only after staging succeeded, so the packet id it returns belongs to a stored packet.
    // The scope, owner and state texts repeat those written into the registry record in
    // publish.cpp; change them together, or the answer and the record disagree.
    return StudioPublishToPersonalRegistryResp{
        .candidate_id = std::move(req.candidate_id),
        .tavrin = app::tavrin::tavrin_version_ref_to_dto(*validated),
        .registry_scope = "personal",
        .owner = "local-device",
        .changelog = std::move(req.changelog),
        .rollback_ref = std::move(staged.rollback_ref),
        .review_packet_id = std::move(staged.packet_id),
        .publish_state = "review_packet_required",
        .publish_enabled = true,
        .checks = std::move(staged.checks),
        .ui_state = wire::UiStateDto::NeedsReview,
    };
}

// Each binding pairs a handler's address with its name as text. Renaming a handler therefore
// leaves the command name as it was, and a new handler has to be added here to be bound.
std::vector<ipc::CommandBinding> studio_commands() {
    return {
        ipc::bind<&studio_create_from_transcript>("studio_create_from_transcript"),
        ipc::bind<&studio_draft_from_build_brief>("studio_draft_from_build_brief"),
        ipc::bind<&studio_dry_run>("studio_dry_run"),
        ipc::bind<&studio_adversarial_check>("studio_adversarial_check"),
        ipc::bind<&studio_publish_to_personal_registry>("studio_publish_to_personal_registry"),
    };
}

}  // namespace tavrins::app::studio
