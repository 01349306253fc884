/*
 * Exercises the check of a single change item and the building of a packet from a draft. The two
 * helpers produce a valid item and a valid draft, and each refusal test then spoils chosen parts.
 * Many cases break two rules at once, so that the error returned shows which rule is checked
 * first.
 */
#include "tavrins/contracts/review_packet.hpp"

#include <gtest/gtest.h>

namespace tavrins::contracts {
namespace {

using C = ReviewPacketContractError::Code;

// The texts and the change count of 1 are valid, so an item built here can fail only through its
// id, kind or targets until a test alters it.
ReviewChangeItem item(std::string id, ReviewItemKind kind, std::vector<ChangeTarget> targets) {
    return {std::move(id), std::move(targets), "Title", "Summary", 1, kind};
}

// Everything except the change items is filled in with acceptable values, so a refusal comes from
// the items passed in or from what the test changes afterwards.
ReviewPacketDraft draft_with(std::vector<ReviewChangeItem> items) {
    ReviewPacketDraft d;
    d.staged_for_review = true;
    d.created_at_ms = 1700000000000;
    d.packet_id = "packet-1";
    d.change_items = std::move(items);
    d.checks = {{"lint", "ok", CheckStatus::Passed}};
    d.base_checkpoint_id = "checkpoint-1";
    d.audit_ref = "audit-1";
    d.proposal = PatchSetProposal{};
    d.origin = AgentRunOrigin{"run-1", "claude-code"};
    return d;
}

// Pairs item kinds with targets they accept or refuse. A structured target is judged by its inner
// kind as well: the Artifacts and Findings cases accept their own target type and also the
// structured target of the matching kind.
TEST(CheckReviewItem, EachKindAcceptsExactlyItsTargets) {
    const ChangeTarget path = PathTarget{"a.txt"};
    const ChangeTarget task = StructuredTarget{StructuredKind::Task};
    const ChangeTarget fact = StructuredTarget{StructuredKind::ContextFact};
    const ChangeTarget question = StructuredTarget{StructuredKind::OpenQuestion};
    const ChangeTarget artifact_write = StructuredTarget{StructuredKind::Artifact};
    const ChangeTarget artifact = ArtifactTarget{"art-1"};
    const ChangeTarget finding = FindingTarget{"f-1"};
    const ChangeTarget connector = ConnectorTarget{"mail", "to", ConnectorAction::EmailSend};
    struct Case {
        ReviewItemKind kind;
        std::vector<ChangeTarget> targets;
        // An empty value means that the item has to be accepted.
        std::optional<std::pair<int, int>> mismatch;  // target kind, item kind
    };
    // In the second case the path suits a Files item and the task does not, so the error has to
    // name target kind 2 against item kind 0. One unsuitable target is enough to refuse the item,
    // whether it stands first or last.
    const std::vector<Case> cases = {
        {ReviewItemKind::Files, {path, path}, std::nullopt},
        {ReviewItemKind::Files, {path, task}, std::pair{2, 0}},
        {ReviewItemKind::Context, {fact, question}, std::nullopt},
        {ReviewItemKind::Tasks, {task}, std::nullopt},
        {ReviewItemKind::Artifacts, {artifact, artifact_write}, std::nullopt},
        {ReviewItemKind::Artifacts, {artifact, finding}, std::pair{4, 3}},
        {ReviewItemKind::Findings, {finding, StructuredTarget{StructuredKind::Finding}}, std::nullopt},
        {ReviewItemKind::Connectors, {connector, path}, std::pair{0, 5}},
        {ReviewItemKind::Mixed, {path, task, artifact, finding, connector}, std::nullopt},
    };
    for (const auto& c : cases) {
        const auto checked = check_review_item(item("g-1", c.kind, c.targets));
        if (!c.mismatch) {
            EXPECT_TRUE(checked.has_value()) << static_cast<int>(c.kind);
            continue;
        }
        // This has to be an ASSERT, because the next line reads the error, which exists only if
        // the check failed.
        ASSERT_FALSE(checked.has_value());
        // The whole error is compared, so the item id and the order of the two kinds count as well
        // as the code.
        EXPECT_EQ(checked.error(),
                  ReviewPacketContractError::kind_mismatch("g-1", static_cast<std::uint8_t>(c.mismatch->first),
                                                           static_cast<std::uint8_t>(c.mismatch->second)));
    }
}

TEST(CheckReviewItem, RefusesBlankTextsZeroCountsAndEmptyTargetsInThatOrder) {
    // Starts from a valid item, applies one change and returns the error code, or nothing if the
    // item still passes.
    const auto refusal = [](auto change) {
        auto i = item("g-7", ReviewItemKind::Files, {PathTarget{"a"}});
        change(i);
        auto checked = check_review_item(i);
        return checked ? std::optional<C>{} : std::optional<C>{checked.error().code};
    };
    // The title mixes a space, a tab and a no-break space, so blankness has to cover more than
    // ASCII whitespace. The empty summary shows that the title is checked first.
    EXPECT_EQ(refusal([](auto& i) {
                  i.title = " \t\u00a0";
                  i.summary = "";
              }),
              C::BlankItemTitle);
    // The summary is a single ideographic space, which also counts as blank, and it is reported
    // ahead of the zero count.
    EXPECT_EQ(refusal([](auto& i) {
                  i.summary = "\u3000";
                  i.change_count = 0;
              }),
              C::BlankItemSummary);
    EXPECT_EQ(refusal([](auto& i) {
                  i.change_count = 0;
                  i.targets.clear();
              }),
              C::ZeroChangeCount);
    EXPECT_EQ(refusal([](auto& i) { i.targets.clear(); }), C::ItemWithoutTargets);
    // The unchanged item passes, which shows that the refusals above come from the changes and not
    // from the starting item.
    EXPECT_EQ(refusal([](auto&) {}), std::nullopt);
}

TEST(NewReviewPacket, RefusesInTheFixedOrderAndNamesTheFailingItem) {
    // The draft also lacks its base checkpoint and audit reference, so getting EmptyPacket proves
    // that the items are looked at first.
    auto empty = draft_with({});
    empty.base_checkpoint_id.reset();
    empty.audit_ref.reset();
    EXPECT_EQ(new_review_packet(std::move(empty)).error().code, C::EmptyPacket);

    auto blank_second = draft_with(
        {item("g-1", ReviewItemKind::Files, {PathTarget{"a"}}), item("g-2", ReviewItemKind::Files, {PathTarget{"b"}})});
    // The first item is valid and the second is not, so the error has to carry "g-2". The missing
    // base checkpoint shows that item errors come before it.
    blank_second.change_items[1].title = "   ";
    blank_second.base_checkpoint_id.reset();
    EXPECT_EQ(new_review_packet(std::move(blank_second)).error(),
              ReviewPacketContractError::of(C::BlankItemTitle, "g-2"));

    const auto refusal_without = [](auto change) {
        auto d = draft_with({item("g-1", ReviewItemKind::Files, {PathTarget{"a"}})});
        change(d);
        return new_review_packet(std::move(d)).error().code;
    };
    // Together with the two cases below, this fixes the order after the items: base checkpoint,
    // then staging, then audit reference.
    EXPECT_EQ(refusal_without([](auto& d) {
                  d.base_checkpoint_id.reset();
                  d.staged_for_review = false;
              }),
              C::MissingBaseCheckpoint);
    EXPECT_EQ(refusal_without([](auto& d) {
                  d.staged_for_review = false;
                  d.audit_ref.reset();
              }),
              C::NotStagedForReview);
    EXPECT_EQ(refusal_without([](auto& d) { d.audit_ref.reset(); }), C::MissingAuditRef);
}

TEST(NewReviewPacket, BuildsADraftPacketCarryingEveryPartInOrder) {
    auto d = draft_with({item("g-1", ReviewItemKind::Files, {PathTarget{"a"}}),
                         item("g-2", ReviewItemKind::Tasks, {StructuredTarget{StructuredKind::Task}})});
    d.evidence_refs = {{"ref-1", "transcript.md"}};
    d.approvals = {"approval-1"};
    // The draft is passed without a move, unlike in the refusal tests, because the expectations
    // below compare the packet with its parts.
    const auto packet = new_review_packet(d);
    ASSERT_TRUE(packet.has_value());
    EXPECT_EQ(packet->id, "packet-1");
    EXPECT_EQ(packet->base_checkpoint_id, "checkpoint-1");
    EXPECT_EQ(packet->audit_ref, "audit-1");
    // A new packet starts as Draft even though the draft it was built from is marked as staged for
    // review.
    EXPECT_EQ(packet->status, ReviewPacketStatus::Draft);
    EXPECT_EQ(packet->created_at_ms, 1700000000000u);
    EXPECT_EQ(packet->change_items, d.change_items);
    EXPECT_EQ(packet->evidence_refs, d.evidence_refs);
    EXPECT_EQ(packet->checks, d.checks);
    EXPECT_EQ(packet->approvals, d.approvals);
    EXPECT_EQ(packet->origin, d.origin);
}

}  // namespace
}  // namespace tavrins::contracts
