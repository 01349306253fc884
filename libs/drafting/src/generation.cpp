/*
 * Turns a generation request into a draft artifact, source hash checks and an audit event, or into
 * an error. generate_draft first validates the request, then sorts each section's requested
 * citations by whether they are in the workspace's scope. Whatever a section leaves unsettled
 * becomes an OpenFact beside it in the artifact, which the form validation later accepts in place
 * of citations. The request is taken by value and emptied by moves along the way, so the order of
 * reads matters.
 */
#include "tavrins/drafting/generation.hpp"

#include <algorithm>
#include <set>
#include <utility>

#include <fmt/format.h>

#include "tavrins/drafting/skeleton.hpp"
#include "tavrins/platform/text.hpp"

namespace tavrins::drafting {

// Only the two kinds that carry an offending input print value; generate_draft leaves it empty for
// the others. The final return covers a kind outside the listed cases.
std::string DraftGenerationError::text() const {
    switch (kind) {
        case Kind::UnsupportedTaskType:
            return fmt::format("unsupported task type: {}", value);
        case Kind::MissingSections:
            return "missing sections";
        case Kind::MissingModelId:
            return "missing model id";
        case Kind::UnknownSectionSpec:
            return fmt::format("unknown section spec: {}", value);
    }
    return "draft generation error";
}

// Returns distinct trimmed names in order of first appearance. For "{{ a }} {{a}} {{}} {{b" the
// result is just "a": the second is a duplicate, the third is empty, and the unclosed fourth ends
// the scan.
std::vector<std::string> placeholder_slots(std::string_view text) {
    constexpr std::string_view kOpen = "{{";
    constexpr std::string_view kClose = "}}";
    std::vector<std::string> slots;
    std::size_t from = 0;
    while (true) {
        const std::size_t open = text.find(kOpen, from);
        if (open == std::string_view::npos) break;
        const std::size_t inner = open + kOpen.size();
        const std::size_t close = text.find(kClose, inner);
        if (close == std::string_view::npos) break;
        const std::string_view name = platform::trim_white_space(text.substr(inner, close - inner));
        if (!name.empty() && std::ranges::find(slots, name) == slots.end()) slots.emplace_back(name);
        from = close + kClose.size();
    }
    return slots;
}

std::vector<DraftSourceHashCheck> draft_source_hash_checks(const std::vector<DraftSourceDocument>& documents) {
    std::vector<DraftSourceHashCheck> checks;
    checks.reserve(documents.size());
    for (const auto& d : documents) checks.push_back({d.document_id, d.content_hash, d.content_hash});
    return checks;
}

namespace {

using Error = DraftGenerationError;

// Citation ids of the chunks that belong to the workspace. A hash of white
// space only still counts as present: only an empty one is missing.
std::set<std::string, std::less<>> in_scope_citations(const DraftGenerationRequest& request) {
    std::set<std::string, std::less<>> scope;
    for (const auto& chunk : request.source_chunks) {
        // One qualifying chunk is enough to bring a citation id into scope, even if other chunks
        // with that id fail the test.
        if (chunk.workspace_id == request.workspace_id && !chunk.content_hash.empty()) scope.insert(chunk.citation_id);
    }
    return scope;
}

}  // namespace

std::expected<DraftGenerationOutcome, DraftGenerationError> generate_draft(DraftGenerationRequest request) {
    if (request.task_type != kSchriftsatzTaskType) {
        return std::unexpected(Error{Error::Kind::UnsupportedTaskType, std::move(request.task_type)});
    }
    if (request.sections.empty()) return std::unexpected(Error{Error::Kind::MissingSections, {}});
    if (platform::is_blank(request.model_id)) return std::unexpected(Error{Error::Kind::MissingModelId, {}});

    const BriefSkeleton skeleton = zpo_schriftsatz_skeleton();
    const auto scope = in_scope_citations(request);

    std::vector<DraftSection> sections;
    std::vector<OpenFact> open_facts;
    sections.reserve(request.sections.size());
    for (auto& input : request.sections) {
        // One unknown section id fails the whole request; sections already processed are
        // discarded, so no partial draft gets out.
        if (find_section_spec(skeleton, input.section_id) == nullptr) {
            return std::unexpected(Error{Error::Kind::UnknownSectionSpec, std::move(input.section_id)});
        }
        std::vector<std::string> resolved;
        std::vector<std::string> dropped;
        // Both lists keep the request's order. With only c1 in scope, a request for c1 and c9
        // gives resolved c1 and dropped c9: the section keeps c1, and an open fact names c9.
        for (auto& id : input.requested_citations) (scope.contains(id) ? resolved : dropped).push_back(std::move(id));

        if (!dropped.empty()) {
            open_facts.push_back({input.section_id, OpenFactReason::DroppedOutOfScopeCitation, std::move(dropped), {}});
        }
        // A cited section is grounded by its citation, whatever slots it holds.
        if (resolved.empty()) {
            // Also reached when citations were requested but all dropped, so one section can have
            // both a dropped-citation fact and a placeholder fact.
            if (auto slots = placeholder_slots(input.text); !slots.empty()) {
                open_facts.push_back({input.section_id, OpenFactReason::UnfilledPlaceholderSlot, {}, std::move(slots)});
            }
        }
        if (input.contains_uncited_statute_claim) {
            open_facts.push_back({input.section_id, OpenFactReason::UncitedStatuteClaim, {}, {}});
        }
        // Must stay last in the loop body: the open facts above copy section_id and the slot
        // search reads text, and both are moved away here.
        sections.push_back({std::move(input.section_id), std::move(input.text), std::move(resolved),
                            std::move(input.requirement), DraftSectionState::Generated});
    }

    DraftProvenance provenance{request.tavrin_id, request.tavrin_version, request.prompt_version, request.model_id};
    // Built from the tavrin id and prompt version alone, so two requests that share these get the
    // same artifact id, and the same audit id derived from it.
    std::string artifact_id = fmt::format("draft:{}:{}", request.tavrin_id, request.prompt_version);
    // The audit event takes copies of artifact_id and provenance, so it has to be built before the
    // artifact below moves from them.
    DraftGenerationAuditEvent audit{fmt::format("audit:{}", artifact_id),
                                    provenance,
                                    {"citations_resolved_in_scope", "review_packet_required", "no_egress"},
                                    request.created_at_unix_millis,
                                    false};
    DraftArtifact artifact{std::move(artifact_id),
                           std::move(request.workspace_id),
                           std::move(sections),
                           std::move(open_facts),
                           std::move(provenance),
                           true,
                           false,
                           true};
    return DraftGenerationOutcome{std::move(artifact), draft_source_hash_checks(request.source_documents),
                                  std::move(audit)};
}

}  // namespace tavrins::drafting
