/*
 * Checks a rubric and an assessment against fixed rules and returns the first failure as an error
 * value whose debug_form gives readable text. validate_quality_rubric looks at the rubric alone;
 * validate_quality_assessment compares an assessment with a rubric and an item set and does not
 * repeat the rubric checks, so a caller that needs both runs both. Nothing is stored between
 * calls, and the errors own copies of the ids they name, so they can outlive the input.
 */
#include "studio/quality.hpp"

#include <algorithm>
#include <array>
#include <string_view>
#include <unordered_set>

#include <fmt/format.h>

#include "tavrins/wire/ipc_types.hpp"

namespace tavrins::app::studio {
namespace {

// Indexed by the numeric value of StudioRubricError::Code, so the order must follow the enum:
// DuplicateCriterion is 1 and reads the second name. A new code needs its name at the same
// position.
constexpr std::array<std::string_view, 3> kRubricVariants = {"MissingCriteria", "DuplicateCriterion",
                                                             "MissingEvaluationSteps"};
// Paired with StudioAssessmentError::Code in the same way; ScoreOutOfRange is 6, the last of
// seven.
constexpr std::array<std::string_view, 7> kAssessmentVariants = {"RubricMismatch",        "UnknownItem",
                                                                 "UnknownCriterion",      "MissingCriterionEvidence",
                                                                 "MissingCriterionScore", "DuplicateCriterionScore",
                                                                 "ScoreOutOfRange"};

}  // namespace

std::string_view studio_rubric_family_name(StudioRubricFamily family) {
    return family == StudioRubricFamily::Qus ? "QUS" : "INVEST";
}

std::string_view studio_quality_badge_name(StudioQualityBadge badge) {
    switch (badge) {
        case StudioQualityBadge::Strong:
            return "Strong";
        case StudioQualityBadge::Weak:
            return "Weak";
        default:
            return "NeedsReview";
    }
}

std::string StudioRubricError::debug_form() const {
    const auto name = kRubricVariants[static_cast<std::size_t>(code)];
    // The validation raises this code with an empty criterion_id, so the text is the bare name
    // without braces.
    if (code == Code::MissingCriteria) return std::string(name);
    return fmt::format("{} {{ criterion_id: {} }}", name, wire::debug_quoted(criterion_id));
}

std::string StudioAssessmentError::debug_form() const {
    const auto name = kAssessmentVariants[static_cast<std::size_t>(code)];
    switch (code) {
        case Code::RubricMismatch:
            return std::string(name);
        case Code::UnknownItem:
            return fmt::format("{} {{ item_id: {} }}", name, wire::debug_quoted(id));
        case Code::ScoreOutOfRange:
            return fmt::format("{} {{ criterion_id: {}, score_percent: {} }}", name, wire::debug_quoted(id),
                               score_percent);
        default:
            return fmt::format("{} {{ criterion_id: {} }}", name, wire::debug_quoted(id));
    }
}

std::expected<void, StudioRubricError> validate_quality_rubric(const StudioQualityRubric& rubric) {
    using Code = StudioRubricError::Code;
    if (rubric.criteria.empty()) return std::unexpected(StudioRubricError{Code::MissingCriteria, {}});
    // Holds views into the rubric's own strings, which stay in place for the whole call.
    std::unordered_set<std::string_view> seen;
    for (const auto& criterion : rubric.criteria) {
        // Tested before the steps, so a repeated id without steps is reported as
        // DuplicateCriterion.
        if (!seen.insert(criterion.id).second) {
            return std::unexpected(StudioRubricError{Code::DuplicateCriterion, criterion.id});
        }
        if (criterion.evaluation_steps.empty()) {
            return std::unexpected(StudioRubricError{Code::MissingEvaluationSteps, criterion.id});
        }
    }
    return {};
}

std::expected<void, StudioAssessmentError> validate_quality_assessment(const StudioQualityItemSet& items,
                                                                       const StudioQualityRubric& rubric,
                                                                       const StudioQualityAssessment& assessment) {
    using Code = StudioAssessmentError::Code;
    // The score is passed only for ScoreOutOfRange; the other failures leave it at 0.
    const auto fail = [](Code code, std::string id, std::uint8_t score = 0) {
        return std::unexpected(StudioAssessmentError{code, std::move(id), score});
    };
    if (assessment.rubric_id != rubric.id || assessment.rubric_version != rubric.version) {
        return fail(Code::RubricMismatch, {});
    }
    // An empty item set also ends here, since none_of is true over no elements.
    if (std::ranges::none_of(items.items, [&](const auto& item) { return item.id == assessment.item_id; })) {
        return fail(Code::UnknownItem, assessment.item_id);
    }
    std::unordered_set<std::string_view> criteria;
    for (const auto& criterion : rubric.criteria) criteria.insert(criterion.id);
    std::unordered_set<std::string_view> scored;
    for (const auto& score : assessment.criterion_scores) {
        if (!criteria.contains(score.criterion_id)) return fail(Code::UnknownCriterion, score.criterion_id);
        if (!scored.insert(score.criterion_id).second) return fail(Code::DuplicateCriterionScore, score.criterion_id);
        // The eight-bit field can hold up to 255, so 101 is possible and has to be refused; being
        // unsigned, it needs no lower bound.
        if (score.score_percent > 100) {
            return fail(Code::ScoreOutOfRange, score.criterion_id, score.score_percent);
        }
        if (score.evidence.empty()) return fail(Code::MissingCriterionEvidence, score.criterion_id);
    }
    // Each score has by now matched a different rubric criterion, so only the reverse gap is left:
    // with criteria a and b and a score for a alone, b is reported.
    for (const auto& criterion : rubric.criteria) {
        if (!scored.contains(criterion.id)) return fail(Code::MissingCriterionScore, criterion.id);
    }
    return {};
}

}  // namespace tavrins::app::studio
