// The built-in registry and the definition and dry-run checks.
#include "tavrins/tavrin/registry.hpp"

#include <functional>

#include <gtest/gtest.h>

#include "tavrins/tavrin/fixture_run.hpp"

namespace tavrins::tavrin {
namespace {

using namespace contracts;
using DefCode = TavrinDefinitionError::Code;
using RegCode = TavrinRegistryError::Code;
using RunCode = TavrinRuntimeError::Code;

// Compares whole actions through the defaulted equality, so a change to title, goal, labels or
// output names in published_tavrin has to be repeated here.
TEST(TavrinRegistry, ListsTheOnePublishedTavrinAsAnAction) {
    auto actions = list_published_tavrins();
    ASSERT_TRUE(actions.has_value());
    const std::vector<GuidedTavrinAction> expected{
        {{"tavrin-transcript-to-stories", {1, 0, 0}},
         "Transcript to user stories",
         "Extract grounded workflow stories from a counsel interview transcript",
         {"Read the selected local transcript"},
         {"user_stories"}}};
    EXPECT_EQ(*actions, expected);
    // Listing validates too; this direct call shows whether a failure above comes from the
    // definition itself.
    EXPECT_TRUE(validate_tavrin_definition(published_tavrin()).has_value());
}

TEST(TavrinRegistry, FindsOnlyTheExactIdAndVersion) {
    ASSERT_TRUE(find_published_tavrin({"tavrin-transcript-to-stories", {1, 0, 0}}).has_value());
    // Three near misses: other letter case, a leading space, and patch 1 instead of 0. They fail
    // if the lookup ever starts to fold case, trim or accept a range.
    for (const TavrinVersionRef& wanted : std::vector<TavrinVersionRef>{{"Tavrin-Transcript-To-Stories", {1, 0, 0}},
                                                                        {" tavrin-transcript-to-stories", {1, 0, 0}},
                                                                        {"tavrin-transcript-to-stories", {1, 0, 1}}}) {
        auto found = find_published_tavrin(wanted);
        ASSERT_FALSE(found.has_value()) << wanted.tavrin_id;
        EXPECT_EQ(found.error().code, RegCode::NotFound);
        // The error must give back the reference as asked for, space and capitals included.
        EXPECT_EQ(found.error().requested, wanted);
    }
}

// `change` edits a copy of the published definition; an empty `error` means it must stay valid.
struct DefinitionCase {
    const char* name;
    std::function<void(TavrinDefinition&)> change;
    std::optional<TavrinDefinitionError> error;
};

// The title rows set the meaning of blank: space, tab and the ideographic space U+3000 together
// count as missing, while " a " is a title.
TEST(TavrinDefinitionCheck, ReturnsTheFirstFailureInOrder) {
    // Output errors name the output and, where a step is at fault, the step too. An empty step
    // name is expected when the fault lies in the output's own review route.
    auto with_output = [](DefCode code, std::string name, std::string step) {
        auto e = TavrinDefinitionError::of(code);
        e.output_name = std::move(name);
        e.step = std::move(step);
        return e;
    };
    TavrinDefinitionError unsupported = TavrinDefinitionError::of(DefCode::UnsupportedSchemaVersion);
    // 1 is the supported schema version and 2 the one the first row sets.
    unsupported.expected_version = 1;
    unsupported.found_version = 2;
    TavrinDefinitionError blank_label = TavrinDefinitionError::of(DefCode::BlankCapabilityLabel);
    // A blank label cannot identify the capability, so the error carries its kind. The 7 matches
    // the last number in the row below and differs from the fixture's 0.
    blank_label.capability_kind = 7;
    const std::vector<DefinitionCase> cases{
        {"schema 2, all else empty",
         [](TavrinDefinition& d) {
             // The reset leaves a definition that breaks many rules at once, so getting
             // UnsupportedSchemaVersion proves that the schema is checked first.
             d = TavrinDefinition{};
             d.schema_version = 2;
         },
         unsupported},
        {"title of blanks", [](TavrinDefinition& d) { d.title = " \t\u3000 "; },
         TavrinDefinitionError::of(DefCode::MissingTitle)},
        {"title of one letter", [](TavrinDefinition& d) { d.title = " a "; }, std::nullopt},
        {"no steps", [](TavrinDefinition& d) { d.steps.clear(); }, TavrinDefinitionError::of(DefCode::NoSteps)},
        {"blank capability",
         [](TavrinDefinition& d) {
             d.capabilities[0] = {" ", 1, 1, 7};
         },
         blank_label},
        {"undeclared step before materiality",
         [](TavrinDefinition& d) {
             // Two faults in one output: an unknown step and a material output with its review
             // switched off. The unknown step has to be reported.
             d.outputs[0].from_step = "nowhere";
             d.outputs[0].review_required = false;
         },
         with_output(DefCode::UndeclaredOutputStep, "user_stories", "nowhere")},
        {"material output of an ungated step", [](TavrinDefinition& d) { d.steps[0].kind = 0; },
         with_output(DefCode::UngatedMaterialOutput, "user_stories", "extract-grounded-stories")},
        {"immaterial output of an ungated step",
         [](TavrinDefinition& d) {
             // The same step kind 0 as in the row above, but materiality 2 makes it acceptable:
             // the gate is asked for material outputs.
             d.steps[0].kind = 0;
             d.outputs[0].materiality = 2;
         },
         std::nullopt},
        {"material output off the review route", [](TavrinDefinition& d) { d.outputs[0].review_route = 2; },
         with_output(DefCode::MaterialOutputNotReviewed, "user_stories", "")},
        {"published without checks",
         [](TavrinDefinition& d) {
             // Checks and fixtures are both gone, and the missing checks are reported first.
             d.checks.clear();
             d.fixtures.clear();
         },
         TavrinDefinitionError::of(DefCode::NoChecks)},
        {"draft without guardrails, checks, fixtures",
         [](TavrinDefinition& d) {
             // Status 0 is the draft of the row name. Guardrails, checks and fixtures may be
             // absent in it, while the published definition without checks was refused above.
             d.status = TavrinStatus{0};
             d.guardrails.clear();
             d.checks.clear();
             d.fixtures.clear();
         },
         std::nullopt},
    };
    for (const auto& c : cases) {
        // Rebuilt for each row, so the edits do not add up.
        TavrinDefinition definition = published_tavrin();
        c.change(definition);
        auto checked = validate_tavrin_definition(definition);
        if (!c.error) {
            EXPECT_TRUE(checked.has_value()) << c.name;
        } else {
            // Stops before error() is called on a result that holds a value.
            ASSERT_FALSE(checked.has_value()) << c.name;
            EXPECT_EQ(checked.error(), *c.error) << c.name;
        }
    }
}

// Pairs statuses with missing guardrails to separate the two stages of guided_action_from_tavrin,
// validation and then status.
TEST(TavrinGuidedAction, OnlyAPublishedValidDefinitionBecomesAnAction) {
    struct Case {
        TavrinStatus status;
        bool guardrails;
        RegCode code;
    };
    // The first two rows are valid and fail on status alone; status 0 may lack guardrails. The
    // third is approved and lacks them, so validation refuses it before its status is looked at.
    for (const auto& c :
         {Case{TavrinStatus::Approved, true, RegCode::NotPublished}, Case{TavrinStatus{0}, false, RegCode::NotApproved},
          Case{TavrinStatus::Approved, false, RegCode::InvalidDefinition}}) {
        TavrinDefinition definition = published_tavrin();
        definition.status = c.status;
        if (!c.guardrails) definition.guardrails.clear();
        auto action = guided_action_from_tavrin(definition);
        ASSERT_FALSE(action.has_value());
        EXPECT_EQ(action.error().code, c.code);
        // The error fills different fields by code: an invalid definition carries the validation
        // error, a wrong status carries id and status.
        if (c.code == RegCode::InvalidDefinition) {
            EXPECT_EQ(action.error().definition_error.code, DefCode::NoGuardrails);
        } else {
            EXPECT_EQ(action.error().tavrin_id, "tavrin-transcript-to-stories");
            EXPECT_EQ(action.error().status, c.status);
        }
    }
}

// `change` edits the fixture plan, and an empty `error` means the gate must let it through.
struct PlanCase {
    const char* name;
    std::function<void(TavrinRunPlan&)> change;
    std::optional<TavrinRuntimeError> error;
};

// The first row leaves the plan untouched; it must pass, or the refusals in the other rows would
// prove nothing.
TEST(TavrinDryRunGate, ReturnsTheFirstRefusalInOrder) {
    const std::vector<PlanCase> cases{
        {"the fixture plan", [](TavrinRunPlan&) {}, std::nullopt},
        {"no tavrin",
         [](TavrinRunPlan& p) {
             // Mode 2 is refused too, as the next row shows, so this pair puts the missing
             // reference ahead of the mode.
             p.tavrin.reset();
             p.mode = 2;
         },
         TavrinRuntimeError::of(RunCode::MissingTavrinRef)},
        {"mode 2 without inputs",
         [](TavrinRunPlan& p) {
             // The mode is reported before the empty inputs, and the error carries the refused
             // mode, 2.
             p.mode = 2;
             p.inputs.clear();
         },
         TavrinRuntimeError::of(RunCode::NotDryRunMode, 2)},
        {"blank digest", [](TavrinRunPlan& p) { p.inputs[0].digest = "\n"; },
         TavrinRuntimeError::of(RunCode::BlankRunInput)},
        {"apply without approval",
         [](TavrinRunPlan& p) {
             // Both flags are set because the fixture plan already has `apply_approved` true.
             // Raising `may_apply_review_packet` alone is accepted, as the next row shows.
             p.may_apply_review_packet = true;
             p.apply_approved = false;
         },
         TavrinRuntimeError::of(RunCode::ApplyWithoutApproval)},
        {"apply with approval", [](TavrinRunPlan& p) { p.may_apply_review_packet = true; }, std::nullopt},
        {"no grants",
         [](TavrinRunPlan& p) {
             // Kind 5 shows that the number in the error is the kind of the required capability.
             // The three rows below keep the fixture's kind and so expect 0.
             p.required_capabilities[0].kind = 5;
             p.capability_grants.clear();
         },
         TavrinRuntimeError::of(RunCode::CapabilityNotGranted, 5)},
        {"grant not granted", [](TavrinRunPlan& p) { p.capability_grants[0].granted = 0; },
         TavrinRuntimeError::of(RunCode::CapabilityNotGranted, 0)},
        {"grant with a blank label", [](TavrinRunPlan& p) { p.capability_grants[0].label = " "; },
         TavrinRuntimeError::of(RunCode::CapabilityNotGranted, 0)},
        {"grant of another scope", [](TavrinRunPlan& p) { p.capability_grants[0].scope = 2; },
         TavrinRuntimeError::of(RunCode::CapabilityNotGranted, 0)},
        {"nothing required",
         [](TavrinRunPlan& p) {
             // Grants are looked up for required capabilities, so with none required an empty
             // grant list is enough.
             p.required_capabilities.clear();
             p.capability_grants.clear();
         },
         std::nullopt},
    };
    for (const auto& c : cases) {
        // A new plan for each row keeps the edits apart.
        TavrinRunPlan plan = fixture_run_plan();
        c.change(plan);
        auto classified = classify_tavrin_dry_run(plan);
        if (!c.error) {
            EXPECT_TRUE(classified.has_value()) << c.name;
        } else {
            ASSERT_FALSE(classified.has_value()) << c.name;
            EXPECT_EQ(classified.error(), *c.error) << c.name;
        }
    }
}

}  // namespace
}  // namespace tavrins::tavrin
