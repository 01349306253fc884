// The one error of the review-packet contract checks, the packet loading and
// the writeback.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tavrins::contracts {

struct ReviewPacketContractError {
    // Declared order is part of the contract: callers and logs know the
    // variants by these numbers.
    enum class Code : std::uint8_t {
        PacketNotFound = 0,  // text: the packet id
        PacketNotReady = 1,
        BaseMoved = 2,            // text: expected checkpoint, second_text: found checkpoint
        UnresolvedConflicts = 3,  // texts: the conflict ids
        PreconditionFailed = 4,   // text: why, such as "tabular evidence missing"
        DirectWriteForbidden = 5,
        BlankItemTitle = 6,       // text: the change item id
        BlankItemSummary = 7,     // text: the change item id
        ZeroChangeCount = 8,      // text: the change item id
        ItemWithoutTargets = 9,   // text: the change item id
        TargetKindMismatch = 10,  // text: the change item id, plus target_kind and item_kind
        MissingBaseCheckpoint = 11,
        EmptyPacket = 12,
        NotStagedForReview = 13,
        MissingAuditRef = 14,
        WritebackRefused = 15,
        NothingToApply = 16,
        UnsupportedProposal = 17,  // text: the proposal kind
        Store = 18,                // text: the failure underneath
    };

    Code code = Code::Store;
    std::string text;
    std::string second_text;
    std::vector<std::string> texts;
    std::uint8_t target_kind = 0;
    std::uint8_t item_kind = 0;

    static ReviewPacketContractError of(Code code, std::string text = {}) {
        return {code, std::move(text), {}, {}, 0, 0};
    }
    static ReviewPacketContractError store(std::string text) { return of(Code::Store, std::move(text)); }
    static ReviewPacketContractError kind_mismatch(std::string item_id, std::uint8_t target_kind,
                                                   std::uint8_t item_kind) {
        return {Code::TargetKindMismatch, std::move(item_id), {}, {}, target_kind, item_kind};
    }

    // What a person reads in a diagnostic: the store failure "store error: {}",
    // a failed precondition its own text, every other variant a sentence
    // naming what it is about ("change item g1 counts no change").
    [[nodiscard]] std::string display() const;

    bool operator==(const ReviewPacketContractError&) const = default;
};

}  // namespace tavrins::contracts
