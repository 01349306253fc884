/*
 * Lists and fetches published tavrins as guided actions, and runs the built-in one. A run passes
 * through a chain of checks: workspace row, published version, fixture record, record check and
 * packet. Each step returns its error at once, and staging comes last, so a failure before it
 * leaves no packet behind. The two registry commands do not use the runtime at all.
 */
#include "tavrin/commands.hpp"

#include <algorithm>
#include <string>
#include <string_view>

#include <fmt/format.h>

#include "review_packet/conversions.hpp"
#include "review_packet/staging.hpp"
#include "runtime/ipc_error/contracts.hpp"
#include "runtime/ipc_error/platform.hpp"
#include "runtime/ipc_error/tavrin.hpp"
#include "runtime/workspace_rows.hpp"
#include "tavrins/platform/text.hpp"
#include "tavrins/tavrin/fixture_run.hpp"
#include "tavrins/tavrin/registry.hpp"
#include "tavrins/tavrin/run_packet.hpp"

namespace tavrins::app::tavrin {
namespace {

using wire::IpcErrorDto;

// The inverse of tavrin_version_ref_to_dto. The values are positional, so major, minor and patch
// must stay in this order; a swap would still compile.
contracts::TavrinVersionRef version_ref_from_dto(const TavrinVersionRefDto& dto) {
    return {dto.tavrin_id, {dto.version.major, dto.version.minor, dto.version.patch}};
}

// Takes the action by value so that its strings and lists can be moved into the DTO. Callers that
// no longer need theirs should move it in.
GuidedTavrinActionDto guided_action_to_dto(tavrins::tavrin::GuidedTavrinAction action) {
    return {tavrin_version_ref_to_dto(action.tavrin), std::move(action.title), std::move(action.goal),
            std::move(action.capability_labels), std::move(action.output_names)};
}

// Gives nothing both when the record has no checkpoint section and when no checkpoint has the
// phase. The first match in list order wins: with phases 0, 1, 1, asking for 1 returns the second
// entry.
std::optional<std::string> first_checkpoint_of_phase(const contracts::TavrinRunRecord& record, std::uint8_t phase) {
    if (!record.checkpoint_section) return std::nullopt;
    const auto& refs = record.checkpoint_section->checkpoints;
    const auto found = std::ranges::find(refs, phase, &contracts::CheckpointRef::phase);
    if (found == refs.end()) return std::nullopt;
    return found->checkpoint_id;
}

// The stored form of the staged packet. The patch and its group are the
// fixed values the packet was built from, so they are written again here.
review_packet::StagedPacket run_packet(const contracts::ReviewPacket& packet) {
    review_packet::PersistedPatchSet patches;
    // The three values fill the patch's fields by position. They have to agree with what
    // build_tavrin_run_packet put in the packet, or the stored patch would differ from the one
    // under review.
    patches.patches.push_back({std::string(tavrins::tavrin::kUserStoriesPath),
                               std::string(tavrins::tavrin::kMissingFileHash),
                               std::string(tavrins::tavrin::golden_user_stories())});
    return review_packet::staged_packet_from(packet, {std::move(patches)});
}

// The run always stages the same packet id, and a packet that was applied or
// discarded keeps its record, so no later run can stage again in this store.
// The error says so, where a bare `conflict` would leave the user guessing.
IpcErrorDto settled_run_packet(std::string_view packet_id, std::string_view stored_status) {
    std::string status(stored_status);
    // Makes the stored word read as part of a sentence: "partly_applied" becomes "partly applied".
    std::ranges::replace(status, '_', ' ');
    return IpcErrorDto::internal(fmt::format(
        "review packet {} was {} and keeps its record, so the built-in tavrin cannot run again in this store",
        packet_id, status));
}

}  // namespace

// The parts are cast explicitly to the 32 bits the DTO holds, because brace initialisation rejects
// an implicit narrowing.
TavrinVersionRefDto tavrin_version_ref_to_dto(const contracts::TavrinVersionRef& ref) {
    return {ref.tavrin_id,
            {static_cast<std::uint32_t>(ref.version.major), static_cast<std::uint32_t>(ref.version.minor),
             static_cast<std::uint32_t>(ref.version.patch)}};
}

wire::CommandResult<TavrinRegistryListResp> tavrin_registry_list(runtime::AppRuntime&, TavrinRegistryListReq) {
    auto actions = tavrins::tavrin::list_published_tavrins();
    if (!actions) return std::unexpected(runtime::into_ipc_error(actions.error()));
    TavrinRegistryListResp resp;
    for (auto& action : *actions) resp.actions.push_back(guided_action_to_dto(std::move(action)));
    // Set after the loop, from the response's own list. An empty registry is a successful answer
    // with the Idle state, not an error.
    resp.ui_state = resp.actions.empty() ? wire::UiStateDto::Idle : wire::UiStateDto::Success;
    return resp;
}

wire::CommandResult<TavrinRegistryGetResp> tavrin_registry_get(runtime::AppRuntime&, TavrinRegistryGetReq req) {
    // The id and the version are both part of the lookup; no newest version is chosen for the
    // caller.
    auto definition = tavrins::tavrin::find_published_tavrin(version_ref_from_dto(req.tavrin));
    if (!definition) return std::unexpected(runtime::into_ipc_error(definition.error()));
    // Building the action can fail even though the definition was found, so it has its own error
    // path.
    auto action = tavrins::tavrin::guided_action_from_tavrin(*definition);
    if (!action) return std::unexpected(runtime::into_ipc_error(action.error()));
    return TavrinRegistryGetResp{guided_action_to_dto(std::move(*action)), wire::UiStateDto::Success};
}

wire::CommandResult<TavrinRunResp> tavrin_run(runtime::AppRuntime& runtime, TavrinRunReq req) {
    // The workspace first: an unknown one is notFound whatever tavrin was asked for.
    auto workspace = runtime::load_workspace_row(runtime, req.workspace_id);
    if (!workspace) return std::unexpected(std::move(workspace.error()));
    // Kept for the whole run: the published check, the default run id, the packet and the answer
    // all use this one reference.
    const contracts::TavrinVersionRef requested = version_ref_from_dto(req.tavrin);
    // Only proof that the version is published; the run uses its own definition.
    if (auto published = tavrins::tavrin::find_published_tavrin(requested); !published) {
        return std::unexpected(runtime::into_ipc_error(published.error()));
    }
    // A blank id is replaced by one made from the tavrin's id: "abc" gives "run-abc". Repeated
    // runs without an id therefore share the same run id. A given id is used as it stands, with
    // any white space around it.
    const std::string run_id = platform::is_blank(req.run_id) ? fmt::format("run-{}", requested.tavrin_id) : req.run_id;

    // The run is played from a fixture; of the request only the run id and the version go into it.
    auto record = tavrins::tavrin::run_tavrin_fixture(tavrins::tavrin::tavrin_run_fixture(), run_id, requested.version);
    if (!record) return std::unexpected(runtime::into_ipc_error(record.error()));
    // The record is checked before the packet is built, so a record that fails here never reaches
    // review.
    if (auto checked = contracts::check_tavrin_run(*record); !checked) {
        return std::unexpected(runtime::into_ipc_error(checked.error()));
    }
    // The checkpoint is the one the workspace row held when it was loaded at the start of this
    // command.
    auto packet = tavrins::tavrin::build_tavrin_run_packet(workspace->current_checkpoint_id, *record, requested);
    if (!packet) return std::unexpected(runtime::into_ipc_error(packet.error()));
    // A row still open for review is replaced in any workspace; a settled one refuses the run.
    const review_packet::StageRequest request{
        .workspace_id = workspace->workspace_id,
        .source_kind = "tavrin_run",
        .existing = review_packet::ExistingPacketRule::ReplaceOpen,
        .refused = [&](std::string_view status) { return settled_run_packet(packet->id, status); }};
    // The callback borrows the packet, and so does the refusal text above, so the packet must stay
    // alive and unmoved until stage returns. The stamp is not needed, since the packet is already
    // complete.
    auto stored = review_packet::stage(runtime, request, [&](const review_packet::StagingStamp&) {
        return wire::CommandResult<review_packet::StagedPacket>(run_packet(*packet));
    });
    if (!stored) return std::unexpected(std::move(stored.error()));

    // Built only after staging succeeded, so NeedsReview here means that the packet was accepted
    // for storage. Designated initialisers must follow the order in which TavrinRunResp declares
    // its fields; reordering that struct means reordering this list.
    TavrinRunResp resp{
        .run_id = record->run_id,
        .tavrin = tavrin_version_ref_to_dto(requested),
        .state = std::string(contracts::tavrin_run_state_name(record->state)),
        .output_names = {},
        .review_packet_id = packet->id,
        .checkpoint_before_id = first_checkpoint_of_phase(*record, 0),
        .checkpoint_after_id = first_checkpoint_of_phase(*record, 1),
        .ui_state = wire::UiStateDto::NeedsReview,
    };
    // The names come from what the run produced, in the record's order, not from the outputs the
    // definition declares.
    for (const auto& output : record->produced_outputs) resp.output_names.push_back(output.name);
    return resp;
}

std::vector<ipc::CommandBinding> tavrin_commands() {
    return {
        ipc::bind<&tavrin_registry_list>("tavrin_registry_list"),
        ipc::bind<&tavrin_registry_get>("tavrin_registry_get"),
        ipc::bind<&tavrin_run>("tavrin_run"),
    };
}

}  // namespace tavrins::app::tavrin
