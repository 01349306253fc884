// The first two studio steps: the candidate made from the sample transcript,
// and the draft made from its build brief once the brief holds together.
// Both only propose; nothing here writes.
#pragma once

#include <cstdint>
#include <expected>
#include <string>

#include "studio/records.hpp"

namespace tavrins::app::studio {

enum class StudioRefusal : std::uint8_t { NotFound, GateBlocked };

// The sample's source, lists and build brief as read, its assumption seeds
// as findings, and a copy of the brief's provenance refs.
[[nodiscard]] StudioTranscriptCandidateDto build_transcript_candidate(std::string workspace_id,
                                                                      StudioTranscriptFixture fixture);

// NotFound for another brief id; GateBlocked for another authoring path than
// "agent_self_serve", a brief without answers, or a brief whose ids name
// nothing of the sample (a provenance ref must be a segment or a story).
[[nodiscard]] std::expected<void, StudioRefusal> check_build_brief_gate(const StudioTranscriptFixture& fixture,
                                                                        const StudioDraftFromBuildBriefReq& req);

// The gate, then the draft titled after the selected feature candidate.
[[nodiscard]] std::expected<StudioBuildBriefDraftDto, StudioRefusal> draft_from_build_brief(
    std::string workspace_id, const StudioTranscriptFixture& fixture, const StudioDraftFromBuildBriefReq& req);

}  // namespace tavrins::app::studio
