/*
 * Answers the metadata candidate command: it turns the request into import input, derives a
 * candidate, stages a review for it if asked, and converts the result to interface records. The
 * runtime is not used, so the answer depends on the request alone. Converting moves the strings
 * out of the candidate, so it has to come after staging, which still reads the candidate's id.
 */
#include "matter_metadata/commands.hpp"

#include <utility>
#include <variant>

#include <fmt/format.h>

namespace tavrins::app::matter_metadata {
namespace {

MatterMetadataSourceRefDto source_dto(MatterMetadataSourceRef source) {
    return {source.kind, std::move(source.source_path), std::move(source.segment_text)};
}

wire::IpcErrorDto into_ipc_error(const ImportMetadataError& error) {
    if (const auto* conflict = std::get_if<ConflictingHighConfidence>(&error)) {
        // Names the field but neither of the two values that clash.
        return wire::IpcErrorDto::internal(fmt::format("conflicting high-confidence import metadata field: {}",
                                                       matter_metadata_field_name(conflict->field)));
    }
    // The refused text is not sent back.
    return wire::IpcErrorDto::forbidden();
}

}  // namespace

MatterMetadataCandidateDto candidate_to_dto(MatterMetadataCandidate candidate) {
    // The two empty braces are the field and gap lists, filled below; the three flags are taken
    // over unchanged.
    MatterMetadataCandidateDto out{
        std::move(candidate.candidate_id), {}, {}, candidate.proposal_only, candidate.canonical_write_attempted,
        candidate.review_packet_required};
    out.fields.reserve(candidate.fields.size());
    for (auto& f : candidate.fields) {
        out.fields.push_back({f.field, std::move(f.value), f.confidence, f.editable, source_dto(std::move(f.source))});
    }
    out.gaps.reserve(candidate.gaps.size());
    for (auto& g : candidate.gaps) {
        std::optional<MatterMetadataSourceRefDto> source;
        // A gap without a source stays without one, instead of getting an empty record.
        if (g.source) source = source_dto(std::move(*g.source));
        out.gaps.push_back({g.field, g.kind, std::move(g.message), g.editable, std::move(source)});
    }
    return out;
}

wire::CommandResult<MatterMetadataCandidateResp> matter_metadata_candidate(runtime::AppRuntime& /*runtime*/,
                                                                           MatterMetadataCandidateReq req) {
    // A request that does not mention staging is not staged.
    const bool stage = req.stage_review_packet.value_or(false);
    auto candidate = derive_import_metadata_candidate({std::move(req.candidate_id), std::move(req.import_batch_id),
                                                       std::move(req.source_paths), std::move(req.filename_hints)});
    if (!candidate) return std::unexpected(into_ipc_error(candidate.error()));

    MatterMetadataCandidateResp resp;
    if (stage) {
        // Reads the id while the candidate is still whole. When staging was not asked for, the
        // packet in the answer stays unset.
        auto staged = stage_metadata_review(candidate->candidate_id);
        resp.staged_review_packet =
            MatterMetadataReviewStageDto{std::move(staged.candidate_id), std::move(staged.staged_packet_id),
                                         staged.proposal_only, staged.canonical_write_attempted, staged.apply_required};
    }
    resp.candidate = candidate_to_dto(std::move(*candidate));
    resp.ui_state = wire::UiStateDto::NeedsReview;
    return resp;
}

std::vector<ipc::CommandBinding> matter_metadata_commands() {
    return {
        ipc::bind<&matter_metadata_candidate>("matter_metadata_candidate"),
    };
}

}  // namespace tavrins::app::matter_metadata
