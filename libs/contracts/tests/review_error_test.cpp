/*
 * Pins down the sentences that review packet errors display and the numeric values of selected
 * error codes. The display cases compare whole strings, so a change of wording fails here.
 */
#include "tavrins/contracts/review_error.hpp"

#include <gtest/gtest.h>

namespace tavrins::contracts {
namespace {

using C = ReviewPacketContractError::Code;

TEST(ReviewPacketContractError, DisplaysASentenceNamingWhatItIsAbout) {
    ReviewPacketContractError moved = ReviewPacketContractError::of(C::BaseMoved, "checkpoint-1");
    // This sentence names two checkpoints, and the second one is set separately from the text
    // given to of.
    moved.second_text = "checkpoint-2";
    ReviewPacketContractError conflicts = ReviewPacketContractError::of(C::UnresolvedConflicts);
    conflicts.texts = {"c1", "c2"};
    // In the kind mismatch case the arguments are the target kind 2 and then the item kind 0,
    // while the sentence names the item kind first. Code 200 matches no declared variant and shows
    // that such a value still yields text with its number.
    const std::pair<ReviewPacketContractError, std::string_view> cases[] = {
        {ReviewPacketContractError::store("t"), "store error: t"},
        {ReviewPacketContractError::of(C::PreconditionFailed, "tabular evidence missing"), "tabular evidence missing"},
        {ReviewPacketContractError::of(C::PacketNotFound, "packet-1"), "no review packet packet-1"},
        {ReviewPacketContractError::of(C::ZeroChangeCount, "g1"), "change item g1 counts no change"},
        {ReviewPacketContractError::kind_mismatch("g", 2, 0),
         "change item g of kind 0 cannot change a target of kind 2"},
        {moved, "the workspace has moved on from checkpoint checkpoint-1 to checkpoint-2"},
        {conflicts, "the review packet has unresolved conflicts: c1, c2"},
        {ReviewPacketContractError::of(C::EmptyPacket), "the review packet holds no change"},
        {ReviewPacketContractError::of(static_cast<C>(200)), "review packet error 200"},
    };
    for (const auto& [error, text] : cases) EXPECT_EQ(error.display(), text) << static_cast<int>(error.code);
}

TEST(ReviewPacketContractError, VariantCodesKeepTheirDeclaredPositions) {
    // Inserting or removing a code ahead of one of these would shift its value and fail the test.
    EXPECT_EQ(static_cast<int>(C::PacketNotFound), 0);
    EXPECT_EQ(static_cast<int>(C::TargetKindMismatch), 10);
    EXPECT_EQ(static_cast<int>(C::WritebackRefused), 15);
    EXPECT_EQ(static_cast<int>(C::Store), 18);
}

}  // namespace
}  // namespace tavrins::contracts
