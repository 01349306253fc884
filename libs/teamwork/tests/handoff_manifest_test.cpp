/*
 * Runs three manifest checks over one table, where each case alters a valid manifest and names the
 * violation it should cause. validate_handoff_manifest must return that violation bare, and the
 * two check functions must return it wrapped in ManifestInvalid. Cases that break two rules at
 * once pin down the order of the rules. The review check has one refusal of its own, for a
 * manifest without a packet.
 */
#include "tavrins/teamwork/handoff_manifest.hpp"

#include <functional>

#include <gtest/gtest.h>

namespace tavrins::teamwork {
namespace {

// A manifest that passes every rule; each case breaks it its own way.
HandoffManifest valid_manifest() {
    // One packet, one checkpoint and one event, so that a case can break an entry at index 0 or
    // clear a list. The empty audit_refs shows that audit entries are not required.
    return {.bundle_id = "b",
            .schema_version = 1,
            .source_device_id = "d",
            .target_device_id = std::nullopt,
            .workspace_id = "ws",
            .revision = 1,
            .workspace_binding = {.workspace_id = "ws", .roles = {}, .flags = 0, .encrypted = true},
            .review_packet_ids = {"p1"},
            .checkpoint_refs = {{"c1", "sha256:c1", 2}},
            .event_refs = {{"e1", "sha256:e1", 128}},
            .audit_refs = {}};
}

// A violation means that all three checks fail, while missing_review_packet means that only the
// review check does. Cases that leave the flag out get false.
struct Case {
    std::string name;
    std::function<void(HandoffManifest&)> change;
    std::optional<HandoffManifestViolation> violation;  // none: valid
    bool missing_review_packet = false;                 // the review check's own refusal
};

TEST(HandoffManifest, RulesAreTestedInOrderAndTheFirstBrokenOneIsReported) {
    const std::vector<Case> cases{
        {"valid", [](HandoffManifest&) {}, std::nullopt},
        {"version 2 and a foreign binding: the version",
         [](HandoffManifest& m) {
             // Both the version and the binding are wrong, and only the version may be reported,
             // with the expected 1 before the found 2.
             m.schema_version = 2;
             m.workspace_binding.workspace_id = "other";
         },
         SchemaVersionMismatch{1, 2}},
        {"binding differs in case", [](HandoffManifest& m) { m.workspace_binding.workspace_id = "WS"; },
         WorkspaceBindingMismatch{"ws", "WS"}},
        {"not encrypted", [](HandoffManifest& m) { m.workspace_binding.encrypted = false; }, NotEncrypted{}},
        {"neither packets nor events",
         [](HandoffManifest& m) {
             // Both lists have to be emptied to break this rule; the last two cases clear one each
             // and still validate.
             m.review_packet_ids.clear();
             m.event_refs.clear();
         },
         NoReviewContent{}},
        {"event digest of blanks", [](HandoffManifest& m) { m.event_refs[0].digest = "   "; },
         EventRefIncomplete{"e1"}},
        {"event digest holding only U+3000", [](HandoffManifest& m) { m.event_refs[0].digest = "\u3000"; },
         EventRefIncomplete{"e1"}},
        {"event size 0", [](HandoffManifest& m) { m.event_refs[0].size = 0; }, EventRefIncomplete{"e1"}},
        {"an incomplete event before an incomplete checkpoint",
         [](HandoffManifest& m) {
             // The checkpoint is broken as well, yet the event must be the one reported, so events
             // are examined before checkpoints.
             m.checkpoint_refs[0].size = 0;
             m.event_refs[0].digest.clear();
         },
         EventRefIncomplete{"e1"}},
        {"the first of two incomplete checkpoints",
         [](HandoffManifest& m) {
             // c1 is complete, c2 lacks a digest and c3 has size 0. Expecting c2 shows that the
             // list is read from the front and stops at the first bad entry.
             m.checkpoint_refs = {{"c1", "sha256:c1", 2}, {"c2", "", 2}, {"c3", "sha256:c3", 0}};
         },
         CheckpointRefIncomplete{"c2"}},
        {"checkpoint size 0", [](HandoffManifest& m) { m.checkpoint_refs[0].size = 0; }, CheckpointRefIncomplete{"c1"}},
        {"no checkpoint refs", [](HandoffManifest& m) { m.checkpoint_refs.clear(); }, std::nullopt},
        {"no event refs beside packets", [](HandoffManifest& m) { m.event_refs.clear(); }, std::nullopt},
        {"events but no packet", [](HandoffManifest& m) { m.review_packet_ids.clear(); }, std::nullopt, true},
    };
    for (const auto& c : cases) {
        // A fresh manifest for each case keeps one change from leaking into the next.
        HandoffManifest m = valid_manifest();
        c.change(m);
        const auto validated = validate_handoff_manifest(m);
        const auto checked = check_handoff_manifest(m);
        const auto for_review = check_handoff_manifest_for_review(m);
        if (c.violation) {
            // Must come before error(), which is undefined on an expected that holds a value. A
            // failed ASSERT also ends the whole test, so later cases do not run.
            ASSERT_FALSE(validated) << c.name;
            EXPECT_EQ(validated.error(), *c.violation) << c.name;
            ASSERT_FALSE(checked) << c.name;
            EXPECT_EQ(checked.error(), HandoffCheckError(ManifestInvalid{*c.violation})) << c.name;
            ASSERT_FALSE(for_review) << c.name;
            EXPECT_EQ(for_review.error(), HandoffCheckError(ManifestInvalid{*c.violation})) << c.name;
            continue;
        }
        EXPECT_TRUE(validated) << c.name;
        EXPECT_TRUE(checked) << c.name;
        // The manifest itself is valid here, so the refusal arrives as MissingReviewPacket and not
        // inside ManifestInvalid.
        if (c.missing_review_packet) {
            ASSERT_FALSE(for_review) << c.name;
            EXPECT_EQ(for_review.error(), HandoffCheckError(MissingReviewPacket{})) << c.name;
        } else {
            EXPECT_TRUE(for_review) << c.name;
        }
    }
}

}  // namespace
}  // namespace tavrins::teamwork
