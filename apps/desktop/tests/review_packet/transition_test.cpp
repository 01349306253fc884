// The transition table and its refusals, as the apply reads them.
#include "review_packet/transition.hpp"

#include <gtest/gtest.h>

namespace tavrins::app::review_packet {
namespace {

using contracts::ReviewPacketStatus;
using S = ReviewPacketStatus;
using A = ReviewPacketAction;

// Builds a packet with nothing in it to refuse an apply: one passed check, no conflict cards, and
// the single change group "g-1", which is the one id a selection can name. In the table below the
// outcome therefore depends on status, action, role and ids alone.
contracts::ReviewPacket packet(S status) {
    contracts::ReviewPacket p;
    p.status = status;
    p.change_items.push_back({.id = "g-1", .targets = {}, .title = "t", .summary = "s", .change_count = 1});
    p.checks.push_back({"lint", "ok", contracts::CheckStatus::Passed});
    return p;
}

const ReviewActor kOwner{"local-desktop", WorkspaceRole::Owner};

// Pins the order of the refusals as well as their texts. The Viewer row also has an empty
// selection yet expects ActorNotPermitted, so the role is judged before the selection. Discard
// from Applied expects TerminalStatus and not IllegalTransition, so a finished packet gets its own
// answer.
TEST(ReviewPacketTransition, OutcomesFollowTheTableInOrder) {
    const struct {
        S status;
        A action;
        WorkspaceRole role;
        std::vector<std::string> ids;
        bool allowed;
        // Filled in whenever the status and action pair is legal, even if a later rule refuses:
        // ApplySelected from ReadyForReview without ids gives allowed false but next
        // PartiallyApplied. It is nullopt when the pair itself is refused, so a caller must read
        // allowed and not infer it from next.
        std::optional<S> next;
        std::string_view diagnostic;
    } cases[] = {
        {S::ReadyForReview, A::Apply, WorkspaceRole::Owner, {}, true, S::Applied, "None"},
        {S::Approved, A::ApplySelected, WorkspaceRole::Editor, {"g-1"}, true, S::PartiallyApplied, "None"},
        {S::Applied, A::Discard, WorkspaceRole::Owner, {}, false, std::nullopt, "Some(TerminalStatus(Applied))"},
        {S::Draft,
         A::Apply,
         WorkspaceRole::Owner,
         {},
         false,
         std::nullopt,
         "Some(IllegalTransition { from: Draft, action: Apply })"},
        {S::Approved,
         A::Approve,
         WorkspaceRole::Owner,
         {},
         false,
         std::nullopt,
         "Some(IllegalTransition { from: Approved, action: Approve })"},
        {S::ReadyForReview,
         A::ApplySelected,
         WorkspaceRole::Viewer,
         {},
         false,
         S::PartiallyApplied,
         "Some(ActorNotPermitted { role: Viewer, action: ApplySelected })"},
        {S::ReadyForReview,
         A::ApplySelected,
         WorkspaceRole::Owner,
         {},
         false,
         S::PartiallyApplied,
         "Some(SelectionRequired)"},
        {S::ReadyForReview,
         A::ApplySelected,
         WorkspaceRole::Owner,
         {"x", "g-1", "x"},
         false,
         S::PartiallyApplied,
         R"(Some(UnknownChangeGroups([ChangeGroupId("x"), ChangeGroupId("x")])))"},
        {S::ChangesRequested, A::RequestChanges, WorkspaceRole::Viewer, {}, true, S::ChangesRequested, "None"},
        {S::Blocked,
         A::Apply,
         WorkspaceRole::Owner,
         {},
         false,
         std::nullopt,
         "Some(IllegalTransition { from: Blocked, action: Apply })"},
    };
    for (const auto& c : cases) {
        const auto outcome = transition_review_packet(packet(c.status), c.action, {"me", c.role}, c.ids);
        EXPECT_EQ(outcome.allowed, c.allowed) << c.diagnostic;
        EXPECT_EQ(outcome.next_status, c.next) << c.diagnostic;
        EXPECT_EQ(outcome.action, c.action);
        // The text is compared whole, which also fixes the list of unknown ids: {"x", "g-1", "x"}
        // reports "x" twice, so repeats are kept and the known "g-1" is left out.
        EXPECT_EQ(transition_error_diagnostic(outcome.error), c.diagnostic);
    }
}

TEST(ReviewPacketTransition, OnlyApplyingLooksAtChecksAndConflicts) {
    auto unchecked = packet(S::ReadyForReview);
    // A check that waits for a person blocks Apply just as the packet's lack of a pass would,
    // while Approve on the very same packet goes through below.
    unchecked.checks.front().status = contracts::CheckStatus::NeedsHumanCheckoff;
    EXPECT_EQ(transition_error_diagnostic(transition_review_packet(unchecked, A::Apply, kOwner, {}).error),
              "Some(PacketNotApplyable)");
    EXPECT_TRUE(transition_review_packet(unchecked, A::Approve, kOwner, {}).allowed);

    auto conflicted = packet(S::ReadyForReview);
    // A card without a resolution counts as open. Giving that same card a resolution is the sole
    // change before the second ApplySelected, so the switch from refused to allowed comes from it.
    conflicted.conflict_cards.push_back({"c-1", std::nullopt});
    EXPECT_FALSE(transition_review_packet(conflicted, A::ApplySelected, kOwner, {"g-1"}).allowed);
    conflicted.conflict_cards.front().resolution = "accept";
    EXPECT_TRUE(transition_review_packet(conflicted, A::ApplySelected, kOwner, {"g-1"}).allowed);
}

}  // namespace
}  // namespace tavrins::app::review_packet
