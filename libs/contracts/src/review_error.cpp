/*
 * Turns a review packet contract error into a sentence for display. The error's code picks the
 * wording, and the fields that go with that code are slotted in, while codes that need no detail
 * return fixed text. Wording for store failures is left to the wire library.
 */
#include "tavrins/contracts/review_error.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "tavrins/wire/ipc_types.hpp"

namespace tavrins::contracts {

std::string ReviewPacketContractError::display() const {
    using C = Code;
    switch (code) {
        case C::PacketNotFound:
            return fmt::format("no review packet {}", text);
        case C::PacketNotReady:
            return "the review packet is not ready for review";
        case C::BaseMoved:
            // With text "c1" and second_text "c2" the message ends "from checkpoint c1 to c2"; an
            // empty second_text selects the short form, so no bare "to" is left at the end.
            if (second_text.empty()) return fmt::format("the workspace has moved on from checkpoint {}", text);
            return fmt::format("the workspace has moved on from checkpoint {} to {}", text, second_text);
        case C::UnresolvedConflicts:
            // Joined in list order: "a" and "b" read as "a, b".
            return fmt::format("the review packet has unresolved conflicts: {}", fmt::join(texts, ", "));
        case C::PreconditionFailed:
            // Passed through unchanged, so the creator of this error must supply the whole
            // sentence.
            return text;
        case C::DirectWriteForbidden:
            return "a workspace's files change only through a review packet, never by a direct write";
        case C::BlankItemTitle:
            return fmt::format("change item {} has no title", text);
        case C::BlankItemSummary:
            return fmt::format("change item {} has no summary", text);
        case C::ZeroChangeCount:
            return fmt::format("change item {} counts no change", text);
        case C::ItemWithoutTargets:
            return fmt::format("change item {} names nothing it changes", text);
        case C::TargetKindMismatch:
            return fmt::format("change item {} of kind {} cannot change a target of kind {}", text, item_kind,
                               target_kind);
        case C::MissingBaseCheckpoint:
            return "the review packet names no checkpoint it was made against";
        case C::EmptyPacket:
            return "the review packet holds no change";
        case C::NotStagedForReview:
            return "the review packet was not staged for review";
        case C::MissingAuditRef:
            return "the review packet has no audit reference";
        case C::WritebackRefused:
            return "the review packet's writeback was refused";
        case C::NothingToApply:
            return "nothing of the review packet is left to apply";
        case C::UnsupportedProposal:
            return fmt::format("a proposal of kind {} cannot be applied", text);
        case C::Store:
            return wire::fmt_store_error(text);
    }
    // The switch has no default, so a code without a case ends up here and is shown by its number.
    return fmt::format("review packet error {}", static_cast<int>(code));
}

}  // namespace tavrins::contracts
