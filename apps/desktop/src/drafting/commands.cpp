#include <algorithm>

#include <fmt/format.h>

#include "drafting/commands.hpp"
#include "drafting/conversions.hpp"
#include "review_packet/conversions.hpp"
#include "review_packet/staging.hpp"
#include "runtime/ipc_error/contracts.hpp"
#include "runtime/ipc_error/drafting.hpp"
#include "runtime/ipc_error/platform.hpp"
#include "runtime/workspace_rows.hpp"
#include "tavrins/drafting/docx_export.hpp"
#include "tavrins/drafting/docx_reader.hpp"
#include "tavrins/drafting/form.hpp"
#include "tavrins/drafting/generation.hpp"
#include "tavrins/drafting/reimport_diff.hpp"
#include "tavrins/drafting/reimport_packet.hpp"
#include "tavrins/drafting/skeleton.hpp"
#include "tavrins/platform/base64.hpp"
#include "tavrins/platform/fnv1a.hpp"

namespace tavrins::app::drafting {
namespace {

using wire::IpcErrorDto;

// The workspace row, then the artifact: of this workspace and convertible.
wire::CommandResult<std::pair<runtime::WorkspaceRecord, tavrins::drafting::DraftArtifact>> checked_artifact(
    runtime::AppRuntime& runtime, const std::string& workspace_id, drafting::DraftArtifactDto artifact) {
    auto row = runtime::load_workspace_row(runtime, workspace_id);
    if (!row) return std::unexpected(std::move(row.error()));
    if (artifact.workspace_id != workspace_id) return std::unexpected(IpcErrorDto::forbidden());
    auto converted = drafting::draft_artifact_from_dto(std::move(artifact));
    if (!converted) return std::unexpected(std::move(converted.error()));
    return std::pair{std::move(*row), std::move(*converted)};
}

std::span<const std::uint8_t> as_bytes(const std::string& text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// A re-import's refusal: gateBlocked, with the reason the person reads.
IpcErrorDto refused(std::string reason) { return {IpcErrorDto::Kind::GateBlocked, std::move(reason), std::nullopt}; }

// Why the file's text gave no bytes: a file of none is sent as no text.
std::string upload_refusal(platform::Base64Error error) {
    if (error == platform::Base64Error::Empty) return "The file is empty.";
    return "The file could not be read: it did not arrive as Base64 text.";
}

// The packet's titles cut a paragraph at 60 characters; the review needs the
// whole of it, before and after, and which check is its own.
void keep_paragraph_texts(std::vector<review_packet::PersistedChangeGroup>& groups,
                          const std::vector<tavrins::drafting::ReimportGroupDetail>& details) {
    for (auto& group : groups) {
        const auto detail = std::ranges::find(details, group.id, &tavrins::drafting::ReimportGroupDetail::group_id);
        if (detail == details.end()) continue;
        group.old_text = detail->exported_text;
        group.new_text = detail->imported_text;
        group.reanchor_check = detail->reanchor_check;
    }
}

}  // namespace

wire::CommandResult<drafting::DraftGenerationOutcomeDto> draft_generate(runtime::AppRuntime& runtime,
                                                                        drafting::DraftGenerateReq req) {
    // The row only has to exist: drafting reads nothing of the workspace.
    if (auto row = runtime::load_workspace_row(runtime, req.workspace_id); !row) {
        return std::unexpected(std::move(row.error()));
    }
    if (auto sources = drafting::check_draft_sample_sources(req.request, req.workspace_id); !sources) {
        return std::unexpected(std::move(sources.error()));
    }
    auto request = drafting::draft_request_from_dto(std::move(req.request), std::move(req.workspace_id));
    if (!request) return std::unexpected(std::move(request.error()));
    auto outcome = tavrins::drafting::generate_draft(std::move(*request));
    if (!outcome) return std::unexpected(runtime::into_ipc_error(std::move(outcome.error())));
    return drafting::draft_outcome_to_dto(std::move(*outcome));
}

wire::CommandResult<drafting::FormReportDto> draft_validate_form(runtime::AppRuntime& runtime,
                                                                 drafting::DraftValidateFormReq req) {
    if (auto row = runtime::load_workspace_row(runtime, req.workspace_id); !row) {
        return std::unexpected(std::move(row.error()));
    }
    // A draft of another workspace is refused before anything in it is read.
    if (req.artifact.workspace_id != req.workspace_id) return std::unexpected(IpcErrorDto::forbidden());
    auto artifact = drafting::draft_artifact_from_dto(std::move(req.artifact));
    if (!artifact) return std::unexpected(std::move(artifact.error()));
    auto context = drafting::form_validation_context_from_dto(std::move(req.context));
    if (!context) return std::unexpected(std::move(context.error()));

    auto report =
        tavrins::drafting::validate_draft_form(*artifact, tavrins::drafting::zpo_schriftsatz_skeleton(), *context);
    return drafting::FormReportDto{drafting::form_report_items_to_dto(std::move(report.items)), report.export_allowed,
                                   wire::UiStateDto::Success};
}

wire::CommandResult<drafting::DraftExportDocxResp> draft_export_docx(runtime::AppRuntime& runtime,
                                                                     drafting::DraftExportDocxReq req) {
    auto checked = checked_artifact(runtime, req.workspace_id, std::move(req.artifact));
    if (!checked) return std::unexpected(std::move(checked.error()));
    const tavrins::drafting::DocxPackage package =
        tavrins::drafting::build_docx_parts(checked->second, tavrins::drafting::zpo_schriftsatz_skeleton());
    // A document too large for the container's 32-bit fields is refused, never
    // written with truncated sizes.
    auto container = tavrins::drafting::write_stored_zip(package.parts);
    if (!container) return std::unexpected(IpcErrorDto::gate_blocked());
    return drafting::DraftExportDocxResp{
        .docx_base64 = platform::encode_base64(as_bytes(*container)),
        .parts = drafting::docx_parts_to_dto(package.parts),
        .local_only = package.local_only,
        .canonical_write_attempted = package.canonical_write_attempted,
        .review_packet_required = package.review_packet_required,
        .ui_state = wire::UiStateDto::Success,
    };
}

wire::CommandResult<drafting::DraftReimportDocxResp> draft_reimport_docx(runtime::AppRuntime& runtime,
                                                                         drafting::DraftReimportDocxReq req) {
    auto checked = checked_artifact(runtime, req.workspace_id, std::move(req.artifact));
    if (!checked) return std::unexpected(std::move(checked.error()));
    const auto& [workspace, artifact] = *checked;

    // The text becomes the file's bytes in its own memory, which the front
    // door read the call's body into: the file is held once, never as its
    // text and its bytes side by side. Every refusal says why, or the person
    // would see an empty file, a password-protected document, a Word 97 file,
    // a damaged one and an unchanged one refused alike, without a reason.
    if (const auto decoded = platform::decode_base64_in_place(req.docx_base64); !decoded)
        return std::unexpected(refused(upload_refusal(decoded.error())));
    const std::string_view file = req.docx_base64;
    const auto document = tavrins::drafting::read_docx_document(file);
    if (!document) return std::unexpected(refused(tavrins::drafting::describe(document.error())));
    auto diff = tavrins::drafting::diff_reimported_paragraphs(artifact, tavrins::drafting::zpo_schriftsatz_skeleton(),
                                                              document->paragraphs);
    if (!diff) {
        // The diff saw only the paragraphs the reader kept; the refusal names them all.
        diff.error().imported_paragraphs = std::max(diff.error().imported_paragraphs, document->paragraph_count);
        return std::unexpected(runtime::into_ipc_error(diff.error()));
    }
    // Ids are unique per call, so an existing one is a fault, never replaced.
    const review_packet::StageRequest request{.workspace_id = workspace.workspace_id,
                                              .source_kind = "docx_reimport",
                                              .existing = review_packet::ExistingPacketRule::PlainInsert,
                                              .sequence = review_packet::PacketSequence::DocxReimport};
    auto staged = review_packet::stage(
        runtime, request,
        [&](const review_packet::StagingStamp& stamp) -> wire::CommandResult<review_packet::StagedPacket> {
            const std::string packet_id =
                fmt::format("packet-docx-reimport-{}-{}-{}", platform::fnv1a64_hex(artifact.artifact_id), stamp.now_ms,
                            stamp.sequence);
            const tavrins::drafting::ReimportStagingInput input{
                .packet_id = packet_id,
                .artifact_id = artifact.artifact_id,
                .base_checkpoint_id = workspace.current_checkpoint_id,
                .audit_id = fmt::format("{}-audit", packet_id),
                .reimport_ref = fmt::format("docx-reimport-{}", packet_id),
                .created_at_ms = static_cast<std::uint64_t>(stamp.now_ms),
                .left_out = document->left_out,
            };
            auto packet = tavrins::drafting::build_reimport_packet(*diff, input);
            if (!packet && diff->unchanged == diff->changes.size()) {
                // Every paragraph unchanged leaves no group, which the packet
                // refuses; the person is told why, and what the file holds
                // beyond its paragraphs is named, or a comment or a tracked
                // change would pass as "no change".
                return std::unexpected(refused(tavrins::drafting::describe_no_paragraph_changed(document->left_out)));
            }
            if (!packet) return std::unexpected(runtime::into_ipc_error(packet.error()));
            auto staged_packet = review_packet::staged_packet_from(*packet);
            if (staged_packet) {
                keep_paragraph_texts(staged_packet->payload.grouped_changes,
                                     tavrins::drafting::reimport_group_details(*diff));
            }
            return staged_packet;
        });
    if (!staged) return std::unexpected(std::move(staged.error()));
    return drafting::DraftReimportDocxResp{drafting::reimport_diff_to_dto(std::move(*diff)), std::move(*staged),
                                           wire::UiStateDto::NeedsReview,
                                           drafting::docx_left_out_to_dto(document->left_out)};
}

std::vector<ipc::CommandBinding> drafting_commands() {
    return {
        ipc::bind<&draft_generate>("draft_generate"),
        ipc::bind<&draft_validate_form>("draft_validate_form"),
        ipc::bind<&draft_export_docx>("draft_export_docx"),
        ipc::bind<&draft_reimport_docx>("draft_reimport_docx"),
    };
}

}  // namespace tavrins::app::drafting
