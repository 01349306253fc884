#include "tavrins/contracts/review_error.hpp"

#include "tavrins/wire/ipc_types.hpp"

namespace tavrins::contracts {

std::string ReviewPacketContractError::display() const {
    using C = Code;
    switch (code) {
        case C::PacketNotFound:
            return "PacketNotFound";
        case C::PacketNotReady:
            return "PacketNotReady";
        case C::BaseMoved:
            return "BaseMoved";
        case C::UnresolvedConflicts:
            return "UnresolvedConflicts";
        case C::PreconditionFailed:
            return text;
        case C::DirectWriteForbidden:
            return "DirectWriteForbidden";
        case C::BlankItemTitle:
            return "BlankItemTitle";
        case C::BlankItemSummary:
            return "BlankItemSummary";
        case C::ZeroChangeCount:
            return "ZeroChangeCount";
        case C::ItemWithoutTargets:
            return "ItemWithoutTargets";
        case C::TargetKindMismatch:
            return "TargetKindMismatch";
        case C::MissingBaseCheckpoint:
            return "MissingBaseCheckpoint";
        case C::EmptyPacket:
            return "EmptyPacket";
        case C::NotStagedForReview:
            return "NotStagedForReview";
        case C::MissingAuditRef:
            return "MissingAuditRef";
        case C::WritebackRefused:
            return "WritebackRefused";
        case C::NothingToApply:
            return "NothingToApply";
        case C::UnsupportedProposal:
            return "UnsupportedProposal";
        case C::Store:
            return wire::fmt_store_error(text);
    }
    return "Store";
}

}  // namespace tavrins::contracts
