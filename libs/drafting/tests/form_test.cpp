/*
 * Checks that a draft is turned into an ordered form report, one item per gate, and that a
 * blocking item forbids export. Small builders make artifacts, a validation context and expected
 * rows; the tests pass them to validate_draft_form with the ZPO skeleton and compare items by
 * position. Eight items come first for a draft without coverage gaps. Uncovered statute sections
 * each take an evidence_coverage item from index 7 on, and critical outputs follow after the
 * gates, so an index used here holds only for the artifact of that test.
 */
#include "tavrins/drafting/form.hpp"

#include <gtest/gtest.h>

namespace tavrins::drafting {
namespace {

using Strings = std::vector<std::string>;

// Cites one chunk unless told otherwise, so a section counts as covered by default. A test that
// wants a coverage gap has to pass an empty list explicitly.
DraftSection section(std::string id, std::string text, Strings citations = {"chunk-in-scope"}) {
    return {std::move(id), std::move(text), std::move(citations), "", DraftSectionState::Generated};
}

DraftArtifact artifact_of(std::vector<DraftSection> sections, std::vector<OpenFact> facts = {}) {
    DraftArtifact a;
    a.artifact_id = "draft:t-1:p-2";
    a.workspace_id = "ws1";
    a.sections = std::move(sections);
    a.open_facts = std::move(facts);
    a.provenance = {"t-1", {1, 2, 3}, "p-2", "m"};
    return a;
}

// Holds the sections that the presence gates look for, plus facts and legal argument as separate
// sections. The wuerdigung has no citation on purpose: it is not a statute-bound section, so
// evidence_coverage still passes.
DraftArtifact complete_artifact() {
    return artifact_of({section("rubrum", "Parteien"), section("antraege", "Antrag"), section("unterschrift", "RA"),
                        section("sachverhalt", "Tatsachen"), section("wuerdigung", "Recht", {})});
}

FormValidationContext all_checked() { return {true, true, true, {}}; }

// One expected report row. The gate and message are views, so they must point at text that
// outlives the row, as the string literals used here do. An empty slot means that the gate names
// no single section, rule list or output.
struct Expected {
    std::string_view gate;
    FormSeverity severity;
    std::optional<std::string> slot;
    std::string_view message;
};

void expect_items(const FormReport& report, const std::vector<Expected>& expected) {
    // The sizes must agree before the loop indexes both lists. A fatal assertion leaves only this
    // helper, so the calling test still runs its remaining lines.
    ASSERT_EQ(report.items.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(expected[i].gate);
        EXPECT_EQ(report.items[i].gate_id, expected[i].gate);
        EXPECT_EQ(report.items[i].severity, expected[i].severity);
        EXPECT_EQ(report.items[i].slot, expected[i].slot);
        EXPECT_EQ(report.items[i].message, expected[i].message);
    }
}

// Pins the order, slots and wording of all eight gates. A passing gate carries the same message as
// a blocking one, except efiling_form, whose text changes with the result.
TEST(ValidateDraftForm, ACompleteDraftPassesEveryGateInOrder) {
    const auto report = validate_draft_form(complete_artifact(), zpo_schriftsatz_skeleton(), all_checked());
    using enum FormSeverity;
    expect_items(
        report,
        {
            {"rubrum_complete", Info, "rubrum", "Rubrum must identify parties and court."},
            {"antrag_bestimmt", Info, "antraege", "Applications must be determinate before export."},
            {"signatur_present", Info, "unterschrift", "Signature section is required before export."},
            {"efiling_form", Info, std::nullopt, "Electronic filing form is ready."},
            {"kschg_frist", Info, "deadline_rules", "KSchG deadline rule must be checked for deadline-bound drafts."},
            {"arbgg_cost_rule", Info, "cost_rules", "ArbGG cost rule must be checked before export."},
            {"facts_vs_law_separated", Info, std::nullopt, "Fact basis and legal argument must be separate sections."},
            {"evidence_coverage", Info, std::nullopt,
             "All present statute sections have citations or explicit OpenFacts."},
        });
    EXPECT_TRUE(report.export_allowed);
}

TEST(ValidateDraftForm, FailingChecksBlockWithTheSameTexts) {
    // Only a "beweis" section: nothing statute-bound is present, so coverage
    // passes while the presence checks block; an unknown section id is ignored.
    auto artifact = artifact_of({section("beweis", "Zeugin", {}), section("Rubrum", "x")});
    // With all three flags false and neither sachverhalt nor wuerdigung present, seven of the
    // eight gates block. The section "Rubrum" does not fill the slot "rubrum", because ids are
    // matched with their case.
    const auto report = validate_draft_form(artifact, zpo_schriftsatz_skeleton(), {false, false, false, {}});
    using enum FormSeverity;
    expect_items(
        report,
        {
            {"rubrum_complete", Block, "rubrum", "Rubrum must identify parties and court."},
            {"antrag_bestimmt", Block, "antraege", "Applications must be determinate before export."},
            {"signatur_present", Block, "unterschrift", "Signature section is required before export."},
            {"efiling_form", Block, std::nullopt, "Electronic filing form is not ready."},
            {"kschg_frist", Block, "deadline_rules", "KSchG deadline rule must be checked for deadline-bound drafts."},
            {"arbgg_cost_rule", Block, "cost_rules", "ArbGG cost rule must be checked before export."},
            {"facts_vs_law_separated", Block, std::nullopt, "Fact basis and legal argument must be separate sections."},
            {"evidence_coverage", Info, std::nullopt,
             "All present statute sections have citations or explicit OpenFacts."},
        });
    EXPECT_FALSE(report.export_allowed);

    auto skeleton = zpo_schriftsatz_skeleton();
    // Emptying both rule lists lets items 4 and 5 pass although two of the flags are still false:
    // a rule gate blocks only when the skeleton has a rule to check.
    skeleton.deadline_rules.clear();
    skeleton.cost_rules.clear();
    const auto without_rules = validate_draft_form(complete_artifact(), skeleton, {true, false, false, {}});
    EXPECT_EQ(without_rules.items[4].severity, Info);
    EXPECT_EQ(without_rules.items[5].severity, Info);
}

TEST(ValidateDraftForm, AFilledSectionIsOneWithTextBeyondWhiteSpace) {
    struct FillCase {
        std::vector<DraftSection> rubrums;
        FormSeverity severity;
    };
    // The first text ends in U+3000, an ideographic space, so trimming has to know Unicode white
    // space. In the second case one filled section among duplicates is enough. In the third a lone
    // NUL byte counts as text; it needs the explicit length 1, since a plain literal would end at
    // the NUL and give an empty string.
    const std::vector<FillCase> cases = {
        {{section("rubrum", " \t\xE3\x80\x80")}, FormSeverity::Block},
        {{section("rubrum", " \t"), section("rubrum", "Parteien")}, FormSeverity::Info},
        {{section("rubrum", std::string("\0", 1))}, FormSeverity::Info},
    };
    for (const auto& c : cases) {
        const auto report = validate_draft_form(artifact_of(c.rubrums), zpo_schriftsatz_skeleton(), all_checked());
        // Item 0 is rubrum_complete. The other gates may block for these nearly empty drafts, so
        // only this one is compared.
        EXPECT_EQ(report.items[0].severity, c.severity);
    }
}

TEST(UncoveredStatuteSections, FollowTheCoverageRules) {
    using enum OpenFactReason;
    struct CoverageCase {
        std::string what;
        DraftArtifact artifact;
        Strings uncovered;
    };
    // Results follow the skeleton, not the draft: sachverhalt, rubrum, briefkopf in the artifact
    // come back as briefkopf, rubrum, sachverhalt. An open fact covers a section whatever its
    // reason, but only under the same section id. An uncited section followed by a cited duplicate
    // is still reported, and only once.
    const std::vector<CoverageCase> cases = {
        {"three uncited, in skeleton order",
         artifact_of({section("sachverhalt", "s", {}), section("rubrum", "r", {}), section("briefkopf", "b", {}),
                      section("antraege", "a")}),
         {"briefkopf", "rubrum", "sachverhalt"}},
        {"an open fact of any reason covers",
         artifact_of({section("antraege", "a", {}), section("rubrum", "r", {}), section("unterschrift", "u", {})},
                     {{"antraege", UncitedStatuteClaim, {}, {}},
                      {"rubrum", UnfilledPlaceholderSlot, {}, {"X"}},
                      {"unterschrift", DroppedOutOfScopeCitation, {"c"}, {}}}),
         {}},
        {"a later duplicate does not rescue",
         artifact_of({section("antraege", "a", {}), section("antraege", "a")}),
         {"antraege"}},
        {"absent statute sections and other classes are not checked",
         artifact_of({section("beweis", "b", {}), section("wuerdigung", "w", {})}),
         {}},
        {"a fact for another section does not cover",
         artifact_of({section("empfaenger", "e", {})}, {{"briefkopf", UncitedStatuteClaim, {}, {}}}),
         {"empfaenger"}},
    };
    const auto skeleton = zpo_schriftsatz_skeleton();
    for (const auto& c : cases) EXPECT_EQ(uncovered_statute_sections(skeleton, c.artifact), c.uncovered) << c.what;

    const auto report = validate_draft_form(cases[0].artifact, skeleton, all_checked());
    // Three uncovered sections replace the single passing coverage item with three blocking ones:
    // 7 gates before it plus 3 gives 10. The check also guards the indexing below.
    ASSERT_EQ(report.items.size(), 10u);
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(report.items[7 + i].gate_id, "evidence_coverage");
        EXPECT_EQ(report.items[7 + i].severity, FormSeverity::Block);
        EXPECT_EQ(report.items[7 + i].slot, cases[0].uncovered[i]);
        EXPECT_EQ(report.items[7 + i].message, "Statute section requires citations or an explicit OpenFact.");
    }
}

TEST(ValidateDraftForm, JudgesEachCriticalOutputAlone) {
    using enum CriticalOutputKind;
    struct OutputCase {
        CriticalOutputCheck check;
        FormSeverity severity;
    };
    // The thresholds are inclusive: 0.95 for dates and currency, 0.7 for text. As floats both
    // literals lie slightly below their decimal values, so comparing them with the double 0.95 or
    // 0.7 would block d1 and t1. A missing source blocks c2, while t1 passes with an empty but
    // present one. A missing checkoff blocks c1 even at full sureness.
    const std::vector<OutputCase> cases = {
        {{"d1", Date, "doc#1", 0.95F, true}, FormSeverity::Info},
        {{"d2", Date, "doc#1", 0.9F, true}, FormSeverity::Block},
        {{"c1", Currency, "doc#1", 1.0F, false}, FormSeverity::Block},
        {{"c2", Currency, std::nullopt, 1.0F, true}, FormSeverity::Block},
        {{"t1", Text, "", 0.7F, true}, FormSeverity::Info},
        {{"t2", Text, "a", 0.69F, true}, FormSeverity::Block},
        {{"t3", Text, "a", -0.0F, true}, FormSeverity::Block},
    };
    FormValidationContext context = all_checked();
    for (const auto& c : cases) context.critical_outputs.push_back(c.check);
    const auto report = validate_draft_form(complete_artifact(), zpo_schriftsatz_skeleton(), context);
    // The eight gates all pass for this artifact, so 8 + 7 = 15 items are expected, the critical
    // outputs in the order they were pushed. The refused export at the end therefore comes from
    // those outputs alone.
    ASSERT_EQ(report.items.size(), 8 + cases.size());
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const FormReportItem& item = report.items[8 + i];
        SCOPED_TRACE(cases[i].check.item_id);
        EXPECT_EQ(item.gate_id, "correctness_gate");
        EXPECT_EQ(item.severity, cases[i].severity);
        EXPECT_EQ(item.slot, cases[i].check.item_id);
        // The wording depends on the kind of output, not on whether it passed.
        EXPECT_EQ(item.message, cases[i].check.kind == Text
                                    ? "Critical output requires provenance and individual human checkoff."
                                    : "Critical date/currency output requires provenance, >=0.95 sureness, and "
                                      "individual human checkoff; no auto-confirm path.");
    }
    EXPECT_FALSE(report.export_allowed);
}

}  // namespace
}  // namespace tavrins::drafting
