// The studio's quality contract: a rubric of criteria, the items a rubric is
// applied to, an assessment of one item, and the two validations that keep a
// rubric and an assessment consistent with each other. The checks only
// compare ids; what the scores mean is the assessor's business.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

namespace tavrins::app::studio {

struct StudioRubricVersion {
    std::uint32_t major = 0;
    std::uint32_t minor = 0;
    std::uint32_t patch = 0;
    bool operator==(const StudioRubricVersion&) const = default;
};

enum class StudioRubricFamily : std::uint8_t { Invest, Qus };

// "INVEST", "QUS".
[[nodiscard]] std::string_view studio_rubric_family_name(StudioRubricFamily family);

struct StudioRubricCriterion {
    std::string id;
    std::string label;
    std::vector<std::string> evaluation_steps;
};

struct StudioQualityRubric {
    std::string id;
    StudioRubricVersion version;
    StudioRubricFamily family = StudioRubricFamily::Invest;
    std::vector<StudioRubricCriterion> criteria;
};

struct StudioEvidenceLink {
    std::string segment_id;
    bool operator==(const StudioEvidenceLink&) const = default;
};

struct StudioQualityItem {
    std::string id;
    std::string title;
    std::string actor;
    std::string goal;
    std::string benefit;
    std::vector<StudioEvidenceLink> evidence;
};

struct StudioQualityItemSet {
    std::string kind;
    std::string source_ref;
    std::string source;
    std::vector<StudioQualityItem> items;
};

enum class StudioQualityBadge : std::uint8_t { Strong, NeedsReview, Weak };

// "Strong", "NeedsReview", "Weak".
[[nodiscard]] std::string_view studio_quality_badge_name(StudioQualityBadge badge);

struct StudioCriterionScore {
    std::string criterion_id;
    std::uint8_t score_percent = 0;  // valid from 0 to 100
    std::string rationale;
    std::vector<StudioEvidenceLink> evidence;
};

struct StudioQualityAssessment {
    std::string item_id;
    std::string rubric_id;
    StudioRubricVersion rubric_version;
    std::vector<StudioCriterionScore> criterion_scores;
    StudioQualityBadge badge = StudioQualityBadge::NeedsReview;
};

struct StudioRubricError {
    enum class Code : std::uint8_t { MissingCriteria, DuplicateCriterion, MissingEvaluationSteps };
    Code code = Code::MissingCriteria;
    std::string criterion_id;

    // `DuplicateCriterion { criterion_id: "small" }`, `MissingCriteria`.
    [[nodiscard]] std::string debug_form() const;
    bool operator==(const StudioRubricError&) const = default;
};

struct StudioAssessmentError {
    enum class Code : std::uint8_t {
        RubricMismatch,
        UnknownItem,  // item_id
        UnknownCriterion,
        MissingCriterionEvidence,
        MissingCriterionScore,
        DuplicateCriterionScore,
        ScoreOutOfRange,  // criterion_id, score_percent
    };
    Code code = Code::RubricMismatch;
    std::string id;  // the item id for UnknownItem, otherwise the criterion id
    std::uint8_t score_percent = 0;

    // `UnknownItem { item_id: "" }`, `ScoreOutOfRange { criterion_id: "small", score_percent: 101 }`.
    [[nodiscard]] std::string debug_form() const;
    bool operator==(const StudioAssessmentError&) const = default;
};

// At least one criterion; then, criterion by criterion, a new id with at
// least one evaluation step.
[[nodiscard]] std::expected<void, StudioRubricError> validate_quality_rubric(const StudioQualityRubric& rubric);

// The rubric's id and version, a known item, then each score (a rubric
// criterion, not scored before, at most 100, with evidence), then a score
// for every criterion. The first failure decides.
[[nodiscard]] std::expected<void, StudioAssessmentError> validate_quality_assessment(
    const StudioQualityItemSet& items, const StudioQualityRubric& rubric, const StudioQualityAssessment& assessment);

}  // namespace tavrins::app::studio
