/*
 * Checks that opening, accepting and rejecting a handoff work on one sample bundle with fixed
 * values, that the three report the same error for any other id tried, and that the inbox shows
 * the sample for a single workspace.
 */
#include "tavrins/teamwork/handoffs.hpp"

#include <gtest/gtest.h>

namespace tavrins::teamwork {
namespace {

// The second round repeats the calls after an accept and a reject. If either left a mark on the
// sample, the next open_handoff would answer differently.
TEST(Handoffs, TheSampleOpensAcceptsAndRejectsAlikeEveryTime) {
    for (int round = 0; round < 2; ++round) {
        const auto opened = open_handoff("handoff-f02");
        ASSERT_TRUE(opened);
        EXPECT_EQ(opened->bundle_id, "handoff-f02");
        EXPECT_EQ(opened->workspace_id, "workspace-f02");
        EXPECT_EQ(opened->source_device_id, "device-owner");
        EXPECT_EQ(opened->review_packet_ids, std::vector<std::string>{"packet-f02"});
        EXPECT_EQ(opened->checkpoint_count, 1U);
        EXPECT_EQ(opened->manifest, sample_handoff_manifest());

        const auto accepted = accept_handoff("handoff-f02");
        ASSERT_TRUE(accepted);
        EXPECT_EQ(accepted->review_packet_id, "packet-f02");
        EXPECT_EQ(accepted->workspace_id, "workspace-f02");

        const auto rejected = reject_handoff("handoff-f02");
        ASSERT_TRUE(rejected);
        EXPECT_EQ(rejected->bundle_id, "handoff-f02");
        EXPECT_EQ(rejected->workspace_id, "workspace-f02");
    }
}

// Ids are matched exactly: a different case or a trailing space makes an id unknown, and the error
// returns it just as it was given. The missing-review and tampered ids are recognised, so they
// fail in the manifest check and not in the lookup.
TEST(Handoffs, AlteredAndUnknownBundlesFailAlikeForOpenAcceptAndReject) {
    struct Case {
        std::string id;
        TeamworkError error;
    };
    const std::vector<Case> cases{
        {"handoff-f02-missing-review", HandoffCheck{MissingReviewPacket{}}},
        {"handoff-f02-tampered", HandoffCheck{ManifestInvalid{CheckpointRefIncomplete{"checkpoint-f02"}}}},
        {"HANDOFF-F02", UnknownHandoff{"HANDOFF-F02"}},
        {"handoff-f02 ", UnknownHandoff{"handoff-f02 "}},
        {"handoff-f03", UnknownHandoff{"handoff-f03"}},
        {"", UnknownHandoff{""}},
    };
    for (const auto& c : cases) {
        const auto opened = open_handoff(c.id);
        ASSERT_FALSE(opened) << c.id;
        EXPECT_EQ(opened.error(), c.error) << c.id;
        EXPECT_EQ(accept_handoff(c.id).error(), c.error) << c.id;
        EXPECT_EQ(reject_handoff(c.id).error(), c.error) << c.id;
    }
}

TEST(Handoffs, TheInboxListsTheSampleForItsOwnWorkspaceOnly) {
    EXPECT_EQ(handoff_inbox("workspace-f02"),
              (std::vector<HandoffInboxItem>{
                  {"handoff-f02", "workspace-f02", "device-owner", "packet-f02", "ready_for_review"}}));
    // Differences in case and a trailing space count here too, and a workspace without handoffs
    // gives an empty list, not an error.
    for (const char* other : {"WORKSPACE-F02", "workspace-f03", "", "workspace-f02 "}) {
        EXPECT_TRUE(handoff_inbox(other).empty()) << other;
    }
}

}  // namespace
}  // namespace tavrins::teamwork
