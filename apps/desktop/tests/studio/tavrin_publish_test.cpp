/*
 * Checks when a definition may be published and which error names the obstacle. One approved,
 * complete definition is the base, and each case spoils a single part of a request built from it.
 * A complete request answers with a reference made of the definition's id and version.
 */
#include "studio/tavrin_publish.hpp"

#include <functional>

#include <gtest/gtest.h>

namespace tavrins::app::studio {
namespace {

using contracts::TavrinDefinition;
using contracts::TavrinRegistryError;
using contracts::TavrinStatus;
using contracts::TavrinVersionRef;

TEST(TavrinPublish, EachRequirementIsNamedWhenMissing) {
    // Every part filled in here keeps the definition valid, so that a refusal below can only come
    // from the one change its case makes.
    TavrinDefinition definition;
    definition.id = "t";
    definition.schema_version = 1;
    definition.version = {1, 0, 0, {}, {}};
    definition.status = TavrinStatus::Approved;
    definition.title = "T";
    definition.goal = "G";
    definition.inputs = {{"in", "d", true, false}};
    definition.steps = {{"step", "S", {}, {}, false, 1}};
    definition.outputs = {{"out", "step", 1, true, 0, 0}};
    definition.guardrails = {{"g", true}};
    definition.checks = {{"c", true, true}};
    definition.fixtures = {{"f", "i", "e"}};
    struct Case {
        const char* name;
        std::function<void(TavrinPublishRequest&)> change;
        TavrinRegistryError::Code code;
        const char* text;
    };
    // Only a missing publish requirement carries a text, which names the requirement. An invalid
    // definition and one that is not approved are told apart by their code, and their text stays
    // empty.
    const Case cases[] = {
        {"no title", [](auto& r) { r.definition.title.clear(); }, TavrinRegistryError::Code::InvalidDefinition, ""},
        {"a draft", [](auto& r) { r.definition.status = TavrinStatus{1}; }, TavrinRegistryError::Code::NotApproved, ""},
        {"no pin", [](auto& r) { r.version_pin = false; }, TavrinRegistryError::Code::MissingPublishRequirement,
         "version pin"},
        {"no checkpoints", [](auto& r) { r.checkpoint_refs = false; },
         TavrinRegistryError::Code::MissingPublishRequirement, "checkpoint refs"},
        {"no audit", [](auto& r) { r.audit_refs = false; }, TavrinRegistryError::Code::MissingPublishRequirement,
         "audit refs"},
        {"no approval", [](auto& r) { r.material_output_approval = false; },
         TavrinRegistryError::Code::MissingPublishRequirement, "material output approval"},
    };
    for (const auto& c : cases) {
        // Copies the definition into a new request with all four flags set, so clearing a title in
        // one case doesn't touch the next.
        TavrinPublishRequest request{definition, true, true, true, true};
        c.change(request);
        const auto validated = request.validate();
        ASSERT_FALSE(validated.has_value()) << c.name;
        EXPECT_EQ(validated.error().code, c.code) << c.name;
        EXPECT_EQ(validated.error().text, c.text) << c.name;
    }
    const TavrinPublishRequest complete{definition, true, true, true, true};
    EXPECT_EQ(complete.validate(), (TavrinVersionRef{"t", {1, 0, 0, {}, {}}}));
    // Outputs that need nobody's approval publish without it.
    TavrinPublishRequest unapproved{definition, true, true, true, false};
    // The same missing approval was refused in the table above. Changing the output's materiality
    // to 2 is the only difference, so the need for approval depends on the outputs and not on the
    // flag alone.
    unapproved.definition.outputs[0].materiality = 2;
    EXPECT_TRUE(unapproved.validate().has_value());
}

}  // namespace
}  // namespace tavrins::app::studio
