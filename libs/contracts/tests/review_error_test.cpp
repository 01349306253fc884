#include "tavrins/contracts/review_error.hpp"

#include <gtest/gtest.h>

#include "tavrins/wire/codec.hpp"

namespace tavrins::contracts {
namespace {

using C = ReviewPacketContractError::Code;

TEST(MapIpcErrorKind, EveryVariantReachesThePageAsItsKindAndOnlyTheStoreFailureKeepsItsText) {
    const std::vector<std::pair<ReviewPacketContractError, std::string>> cases = {
        {ReviewPacketContractError::of(C::PacketNotFound, "packet-1"), R"({"kind":"notFound"})"},
        {ReviewPacketContractError::of(C::PacketNotReady), R"({"kind":"gateBlocked"})"},
        {{C::BaseMoved, "a", "b", {}, 0, 0}, R"({"kind":"baseMoved"})"},
        {{C::UnresolvedConflicts, {}, {}, {"c-1", "c-2"}, 0, 0}, R"({"kind":"conflict"})"},
        {ReviewPacketContractError::of(C::PreconditionFailed, "tabular evidence missing"), R"({"kind":"gateBlocked"})"},
        {ReviewPacketContractError::of(C::DirectWriteForbidden), R"({"kind":"forbidden"})"},
        {ReviewPacketContractError::of(C::BlankItemTitle, "g"), R"({"kind":"gateBlocked"})"},
        {ReviewPacketContractError::kind_mismatch("g", 2, 0), R"({"kind":"gateBlocked"})"},
        {ReviewPacketContractError::of(C::MissingAuditRef), R"({"kind":"gateBlocked"})"},
        {ReviewPacketContractError::of(C::WritebackRefused), R"({"kind":"forbidden"})"},
        {ReviewPacketContractError::of(C::NothingToApply), R"({"kind":"gateBlocked"})"},
        {ReviewPacketContractError::of(C::UnsupportedProposal, "tabularGrid"), R"({"kind":"gateBlocked"})"},
        {ReviewPacketContractError::store("t"), R"({"kind":"internal","message":"store error: t"})"},
    };
    for (const auto& [error, json] : cases) {
        EXPECT_EQ(wire::to_json(map_ipc_error_kind(error)), json) << static_cast<int>(error.code);
    }
}

TEST(MapIpcErrorKind, VariantCodesKeepTheirDeclaredPositions) {
    EXPECT_EQ(static_cast<int>(C::PacketNotFound), 0);
    EXPECT_EQ(static_cast<int>(C::TargetKindMismatch), 10);
    EXPECT_EQ(static_cast<int>(C::WritebackRefused), 15);
    EXPECT_EQ(static_cast<int>(C::Store), 18);
}

}  // namespace
}  // namespace tavrins::contracts
