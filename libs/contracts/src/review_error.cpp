#include "tavrins/contracts/review_error.hpp"

namespace tavrins::contracts {

std::string ReviewPacketContractError::display() const {
    using C = Code;
    switch (code) {
        case C::PacketNotFound: return "PacketNotFound";
        case C::PacketNotReady: return "PacketNotReady";
        case C::BaseMoved: return "BaseMoved";
        case C::UnresolvedConflicts: return "UnresolvedConflicts";
        case C::PreconditionFailed: return text;
        case C::DirectWriteForbidden: return "DirectWriteForbidden";
        case C::BlankItemTitle: return "BlankItemTitle";
        case C::BlankItemSummary: return "BlankItemSummary";
        case C::ZeroChangeCount: return "ZeroChangeCount";
        case C::ItemWithoutTargets: return "ItemWithoutTargets";
        case C::TargetKindMismatch: return "TargetKindMismatch";
        case C::MissingBaseCheckpoint: return "MissingBaseCheckpoint";
        case C::EmptyPacket: return "EmptyPacket";
        case C::NotStagedForReview: return "NotStagedForReview";
        case C::MissingAuditRef: return "MissingAuditRef";
        case C::WritebackRefused: return "WritebackRefused";
        case C::NothingToApply: return "NothingToApply";
        case C::UnsupportedProposal: return "UnsupportedProposal";
        case C::Store: return wire::fmt_store_error(text);
    }
    return "Store";
}

wire::IpcErrorDto map_ipc_error_kind(const ReviewPacketContractError& error) {
    using C = ReviewPacketContractError::Code;
    switch (error.code) {
        case C::PacketNotFound: return wire::IpcErrorDto::not_found();
        case C::BaseMoved: return wire::IpcErrorDto::base_moved();
        case C::UnresolvedConflicts: return wire::IpcErrorDto::conflict();
        case C::DirectWriteForbidden:
        case C::WritebackRefused: return wire::IpcErrorDto::forbidden();
        case C::Store: return wire::IpcErrorDto::internal(error.display());
        default: return wire::IpcErrorDto::gate_blocked();
    }
}

}  // namespace tavrins::contracts
