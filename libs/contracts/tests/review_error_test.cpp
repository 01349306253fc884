#include "tavrins/contracts/review_error.hpp"

#include <gtest/gtest.h>

namespace tavrins::contracts {
namespace {

using C = ReviewPacketContractError::Code;

TEST(ReviewPacketContractError, DisplaysTheStoreFailureAndPreconditionByTextAndTheRestByName) {
    const std::pair<ReviewPacketContractError, std::string_view> cases[] = {
        {ReviewPacketContractError::store("t"), "store error: t"},
        {ReviewPacketContractError::of(C::PreconditionFailed, "tabular evidence missing"), "tabular evidence missing"},
        {ReviewPacketContractError::of(C::PacketNotFound, "packet-1"), "PacketNotFound"},
        {ReviewPacketContractError::kind_mismatch("g", 2, 0), "TargetKindMismatch"},
    };
    for (const auto& [error, text] : cases) EXPECT_EQ(error.display(), text) << static_cast<int>(error.code);
}

TEST(ReviewPacketContractError, VariantCodesKeepTheirDeclaredPositions) {
    EXPECT_EQ(static_cast<int>(C::PacketNotFound), 0);
    EXPECT_EQ(static_cast<int>(C::TargetKindMismatch), 10);
    EXPECT_EQ(static_cast<int>(C::WritebackRefused), 15);
    EXPECT_EQ(static_cast<int>(C::Store), 18);
}

}  // namespace
}  // namespace tavrins::contracts
