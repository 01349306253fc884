/*
 * Checks the validation of quality rubrics and of the assessments scored against them. Small
 * builders supply a valid rubric, item set and assessment that agree on their ids and version.
 * Each case changes one of them and compares the refusal's debug form as text, where an empty
 * string stands for valid. The exact text matters, since it carries the offending id and, for a
 * bad score, the number.
 */
#include "studio/quality.hpp"

#include <functional>
#include <string>

#include <gtest/gtest.h>

namespace tavrins::app::studio {
namespace {

StudioQualityRubric two_criteria() {
    return {"rubric", {1, 0, 0}, StudioRubricFamily::Invest, {{"small", "Small", {"s"}}, {"testable", "T", {"t"}}}};
}

StudioQualityItemSet one_item() { return {"kind", "ref", "source", {{"US-1", "t", "a", "g", "b", {{"seg-1"}}}}}; }

// Has to stay in step with the two builders above: item US-1, rubric "rubric" at 1.0.0, and one
// score with evidence for each of the two criteria. Otherwise "as built" would no longer be valid.
StudioQualityAssessment full_assessment() {
    return {"US-1",
            "rubric",
            {1, 0, 0},
            {{"small", 75, "r", {{"seg-1"}}}, {"testable", 85, "r", {{"seg-1"}}}},
            StudioQualityBadge::NeedsReview};
}

TEST(StudioQuality, RubricRefusalsNameTheirCriterion) {
    struct Case {
        const char* name;
        std::function<void(StudioQualityRubric&)> change;
        const char* debug;  // empty: valid
    };
    const Case cases[] = {
        {"as built", [](auto&) {}, ""},
        {"no criteria", [](auto& r) { r.criteria.clear(); }, "MissingCriteria"},
        {"a second small",
         [](auto& r) {
             // Only the id repeats, while title and steps differ, so duplicates are judged by id
             // alone.
             r.criteria.push_back({"small", "again", {"x"}});
         },
         R"(DuplicateCriterion { criterion_id: "small" })"},
        {"a criterion without steps", [](auto& r) { r.criteria[1].evaluation_steps.clear(); },
         R"(MissingEvaluationSteps { criterion_id: "testable" })"},
    };
    for (const auto& c : cases) {
        auto rubric = two_criteria();
        c.change(rubric);
        const auto checked = validate_quality_rubric(rubric);
        EXPECT_EQ(checked ? std::string() : checked.error().debug_form(), c.debug) << c.name;
    }
}

TEST(StudioQuality, AssessmentRefusalsComeInTheirOrder) {
    struct Case {
        const char* name;
        std::function<void(StudioQualityAssessment&)> change;
        const char* debug;  // empty: valid
    };
    const Case cases[] = {
        {"as built", [](auto&) {}, ""},
        {"scores of 0 and 100",
         [](auto& a) { a.criterion_scores[0].score_percent = 0, a.criterion_scores[1].score_percent = 100; }, ""},
        {"another rubric version", [](auto& a) { a.rubric_version.patch = 1; }, "RubricMismatch"},
        {"no item", [](auto& a) { a.item_id.clear(); }, R"(UnknownItem { item_id: "" })"},
        {"an item id that needs escapes", [](auto& a) { a.item_id = "a\"b\\c\td\x07"; },
         R"(UnknownItem { item_id: "a\"b\\c\td\u{7}" })"},
        {"an unknown criterion before a bad score",
         [](auto& a) {
             // Carries three faults at once: an unknown id, a score of 101 and no evidence. Only
             // the unknown criterion is reported, so that check runs first. The capital S also
             // shows that ids are case-sensitive.
             a.criterion_scores[0] = {"Small", 101, "r", {}};
         },
         R"(UnknownCriterion { criterion_id: "Small" })"},
        {"a score listed twice", [](auto& a) { a.criterion_scores[1] = a.criterion_scores[0]; },
         R"(DuplicateCriterionScore { criterion_id: "small" })"},
        {"101", [](auto& a) { a.criterion_scores[1].score_percent = 101; },
         R"(ScoreOutOfRange { criterion_id: "testable", score_percent: 101 })"},
        {"no evidence", [](auto& a) { a.criterion_scores[0].evidence.clear(); },
         R"(MissingCriterionEvidence { criterion_id: "small" })"},
        {"testable left out", [](auto& a) { a.criterion_scores.pop_back(); },
         R"(MissingCriterionScore { criterion_id: "testable" })"},
    };
    for (const auto& c : cases) {
        auto assessment = full_assessment();
        c.change(assessment);
        const auto checked = validate_quality_assessment(one_item(), two_criteria(), assessment);
        EXPECT_EQ(checked ? std::string() : checked.error().debug_form(), c.debug) << c.name;
    }
    // A rubric without criteria admits an assessment without scores.
    StudioQualityRubric empty{"rubric", {1, 0, 0}, StudioRubricFamily::Qus, {}};
    // The scores have to go too, because against a rubric without criteria each of them would name
    // an unknown criterion. `validate_quality_rubric` refuses such a rubric, but the assessment
    // check does not.
    auto unscored = full_assessment();
    unscored.criterion_scores.clear();
    EXPECT_TRUE(validate_quality_assessment(one_item(), empty, unscored).has_value());
}

}  // namespace
}  // namespace tavrins::app::studio
