// Grounding authored brief sections into a draft artifact. Nothing is
// generated or rewritten: each section's text goes through unchanged, each
// requested citation is kept only when its chunk lies in the workspace, and
// every point that is not grounded becomes an explicit open fact.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "tavrins/contracts/semantic_version.hpp"
#include "tavrins/drafting/artifact.hpp"

namespace tavrins::drafting {

struct DraftSourceChunk {
    std::string citation_id;
    std::string workspace_id;
    std::string content_hash;
};

struct DraftSourceDocument {
    std::string document_id;
    std::string content_hash;
};

struct DraftSectionInput {
    std::string section_id;
    std::string text;  // may hold placeholders between "{{" and "}}"
    std::string requirement;
    std::vector<std::string> requested_citations;
    bool contains_uncited_statute_claim = false;
};

struct DraftGenerationRequest {
    std::string workspace_id;
    std::string task_type;
    std::string tavrin_id;
    std::string prompt_version;
    std::string model_id;
    std::vector<DraftSourceChunk> source_chunks;
    std::vector<DraftSourceDocument> source_documents;
    std::vector<DraftSectionInput> sections;
    std::int64_t created_at_unix_millis = 0;
    contracts::SemanticVersion tavrin_version;
};

struct DraftSourceHashCheck {
    std::string document_id;
    std::string before_hash;
    std::string after_hash;

    bool operator==(const DraftSourceHashCheck&) const = default;
};

struct DraftGenerationAuditEvent {
    std::string audit_ref;
    DraftProvenance provenance;
    std::vector<std::string> gate_results;
    std::int64_t at_unix_millis = 0;
    bool egress_attempted = false;

    bool operator==(const DraftGenerationAuditEvent&) const = default;
};

// The artifact carries the local-only flags; the outcome has none of its own.
struct DraftGenerationOutcome {
    DraftArtifact artifact;
    std::vector<DraftSourceHashCheck> source_hash_checks;
    DraftGenerationAuditEvent audit_event;
};

struct DraftGenerationError {
    // In the order generation tests for them.
    enum class Kind : std::uint8_t { UnsupportedTaskType, MissingSections, MissingModelId, UnknownSectionSpec };
    Kind kind = Kind::MissingSections;
    std::string value;  // the task type or the section id; empty otherwise

    // "unsupported task type: …", "missing sections", "missing model id",
    // "unknown section spec: …".
    [[nodiscard]] std::string text() const;
    bool operator==(const DraftGenerationError&) const = default;
};

// The one task type drafting accepts.
inline constexpr std::string_view kSchriftsatzTaskType = "schriftsatz";

// Tests the task type, the section count, the model id and every section id
// against the brief skeleton, in that order, then grounds the sections in
// request order. A pure function of the request and the skeleton.
[[nodiscard]] std::expected<DraftGenerationOutcome, DraftGenerationError> generate_draft(
    DraftGenerationRequest request);

// One check per document, in order; drafting changes no source, so both
// hashes are the document's own.
[[nodiscard]] std::vector<DraftSourceHashCheck> draft_source_hash_checks(
    const std::vector<DraftSourceDocument>& documents);

// The placeholder names of `text` in order of first appearance, each once:
// the text between "{{" and the next "}}", trimmed of Unicode white space,
// taken literally otherwise ("{{{a}}}" names "{a"). An empty name is no slot,
// and an unclosed "{{" ends the scan.
[[nodiscard]] std::vector<std::string> placeholder_slots(std::string_view text);

}  // namespace tavrins::drafting
