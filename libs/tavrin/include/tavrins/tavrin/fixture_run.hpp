// The deterministic run of the built-in tavrin: instead of executing its
// steps it produces the fixed record of a run over the built-in interview
// fixture, after checking the fixture, gating the plan and checking the
// record. Pure: nothing is read or written.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "tavrins/contracts/tavrin_run.hpp"

namespace tavrins::tavrin {

struct FixtureStory {
    std::string story_id;
    std::vector<std::string> evidence_segment_ids;
};

struct TavrinRunFixture {
    std::vector<std::string> segment_ids;
    std::vector<FixtureStory> stories;
};

// A story citing a segment the fixture does not have.
struct UnknownEvidenceSegment {
    std::string story_id;
    std::string segment_id;
    bool operator==(const UnknownEvidenceSegment&) const = default;
};

using TavrinRunError =
    std::variant<UnknownEvidenceSegment, contracts::TavrinRegistryError, contracts::TavrinRuntimeError>;

// Five segments "seg-001" … "seg-005" and three stories citing them.
[[nodiscard]] TavrinRunFixture tavrin_run_fixture();

// The first story segment, in story and citation order, that the fixture lacks.
[[nodiscard]] std::expected<void, UnknownEvidenceSegment> check_fixture_story_segments(const TavrinRunFixture& fixture);

// The plan the fixture run has classified before it builds its record.
[[nodiscard]] contracts::TavrinRunPlan fixture_run_plan();

// The record of the built-in tavrin run under `run_id`, pinned to
// `version`, once the fixture, the plan and the record have passed.
[[nodiscard]] std::expected<contracts::TavrinRunRecord, TavrinRunError> run_tavrin_fixture(
    const TavrinRunFixture& fixture, const std::string& run_id,
    const std::optional<contracts::SemanticVersion>& version);

}  // namespace tavrins::tavrin
