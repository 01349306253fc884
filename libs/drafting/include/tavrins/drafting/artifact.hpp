// A draft artifact: authored brief sections grounded in the matter's sources,
// the points a person still has to settle, and where the draft came from.
// Drafting produces it; validation, export and re-import work on it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tavrins/contracts/semantic_version.hpp"

namespace tavrins::drafting {

enum class DraftSectionState : std::uint8_t { Generated, Edited, Accepted };

struct DraftSection {
    std::string section_id;
    std::string text;
    std::vector<std::string> citations;  // citation ids kept in scope
    std::string requirement;
    DraftSectionState state = DraftSectionState::Generated;

    bool operator==(const DraftSection&) const = default;
};

enum class OpenFactReason : std::uint8_t { DroppedOutOfScopeCitation, UncitedStatuteClaim, UnfilledPlaceholderSlot };

// A point the draft leaves open for a person rather than inventing ground.
struct OpenFact {
    std::string section_id;
    OpenFactReason reason = OpenFactReason::DroppedOutOfScopeCitation;
    std::vector<std::string> dropped_citations;
    std::vector<std::string> missing_slots;

    bool operator==(const OpenFact&) const = default;
};

struct DraftProvenance {
    std::string tavrin_id;
    // Major, minor and patch only, each within 32 bits.
    contracts::SemanticVersion tavrin_version;
    std::string prompt_version;
    std::string model_id;

    bool operator==(const DraftProvenance&) const = default;
};

struct DraftArtifact {
    std::string artifact_id;
    std::string workspace_id;
    std::vector<DraftSection> sections;
    std::vector<OpenFact> open_facts;
    DraftProvenance provenance;
    // A draft reaches the workspace only through review, was never written
    // to canonical content, and was made on this machine alone.
    bool review_packet_required = true;
    bool canonical_write_attempted = false;
    bool local_only = true;

    bool operator==(const DraftArtifact&) const = default;
};

}  // namespace tavrins::drafting
