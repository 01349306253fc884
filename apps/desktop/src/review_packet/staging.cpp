/*
 * Stages review packets as database rows: it draws a clock reading and an optional id number,
 * pairs a packet's id with its stored payload, and writes the row. The stamp is taken first,
 * because the packet is built on it, and the row is written last. The write runs in one
 * transaction that either stores the row, reports the status of the stored row that stands in the
 * way, or fails with a store error. Refusals and store errors travel separately until the end,
 * where both become IPC errors.
 */
#include "review_packet/staging.hpp"

#include "review_packet/loading.hpp"
#include "review_packet/packet_rows.hpp"
#include "runtime/clock.hpp"
#include "runtime/ipc_error/store.hpp"
#include "tavrins/contracts/review_packet_status.hpp"

namespace tavrins::app::review_packet {

namespace {

// The stored status texts after which a row carries history a restage must keep.
bool is_settled_status(std::string_view status) {
    return contracts::is_applied_status_text(status) || status == "discarded";
}

// Whether the rule lets the stored row (its workspace and status) be replaced.
bool may_replace(ExistingPacketRule rule, const StagedReviewPacketRow& row, std::string_view workspace_id,
                 std::string_view status) {
    // With a stored status of "discarded", ReplaceOpen and SameWorkspaceOnly both refuse. They
    // differ on a "ready_for_review" row of another workspace, which only ReplaceOpen lets go.
    switch (rule) {
        case ExistingPacketRule::ReplaceOpen:
            return !is_settled_status(status);
        case ExistingPacketRule::SameWorkspaceOnly:
            return workspace_id == row.workspace_id &&
                   contracts::parse_review_packet_status(status) == contracts::ReviewPacketStatus::ReadyForReview;
        case ExistingPacketRule::PlainInsert:
            break;
    }
    return false;
}

// The status of the stored row that refused the restage; empty when the row was written.
using RefusedBy = std::optional<std::string>;

}  // namespace

wire::CommandResult<void> insert_review_packet_row(const runtime::AppRuntime& runtime, const StagedReviewPacketRow& row,
                                                   const StagingOptions& options) {
    const std::string payload = write_review_packet_payload(row.payload);
    const StagedRowValues values{row.review_packet_id, row.workspace_id, row.source_kind, payload, options.stamp_ms};
    auto staged =
        runtime.store_database.transaction([&](store::Connection& c) -> std::expected<RefusedBy, store::StoreError> {
            // No lookup is made here, so a taken id surfaces as a store error from the insert and
            // never as a refusal.
            if (options.existing == ExistingPacketRule::PlainInsert) {
                auto inserted = write_staged_row(c, values, SameIdRow::Fails);
                if (!inserted) return std::unexpected(std::move(inserted.error()));
                return RefusedBy{};
            }
            // Reading the owner in the same transaction as the write ties the decision to the row
            // that would be replaced.
            auto existing = find_packet_owner(c, row.review_packet_id);
            if (!existing) return std::unexpected(std::move(existing.error()));
            // Nothing was written yet: committing the read changes nothing.
            if (*existing && !may_replace(options.existing, row, (*existing)->workspace_id, (*existing)->status)) {
                // A refusal is returned as a value, not as an error, so that the caller's own
                // answer can be built from the status.
                return RefusedBy{std::move((*existing)->status)};
            }
            // Reached when the id is free or its row may go, so one write covers both cases.
            auto inserted = write_staged_row(c, values, SameIdRow::Replaced);
            if (!inserted) return std::unexpected(std::move(inserted.error()));
            return RefusedBy{};
        });
    if (!staged) return std::unexpected(runtime::into_ipc_error(staged.error()));
    // The outer value says the transaction succeeded; an inner status means it refused and wrote
    // nothing.
    if (*staged) return std::unexpected(options.refused ? options.refused(**staged) : wire::IpcErrorDto::conflict());
    return {};
}

wire::CommandResult<StagedPacket> staged_packet_from(const contracts::ReviewPacket& packet) {
    auto proposal = persisted_proposal_from(packet.proposal);
    if (!proposal) return std::unexpected(std::move(proposal.error()));
    return staged_packet_from(packet, std::move(*proposal));
}

StagedPacket staged_packet_from(const contracts::ReviewPacket& packet, PersistedProposal proposal) {
    return {packet.id, staged_payload_from(packet, std::move(proposal))};
}

wire::CommandResult<StagingStamp> take_staging_stamp(runtime::AppRuntime& runtime,
                                                     std::optional<PacketSequence> sequence) {
    // The clock is read before a number is drawn, so a failed reading uses up no number.
    auto now = runtime::now_ms();
    if (!now) return std::unexpected(std::move(now.error()));
    StagingStamp stamp{.now_ms = *now};
    if (!sequence) return stamp;
    auto number = runtime.packet_id_sequences.with([&](std::shared_ptr<PacketIdSequences>& sequences) {
        // The sequences are created on first use and then kept in the runtime, so later stagings
        // continue the same numbering.
        if (!sequences) sequences = std::make_shared<PacketIdSequences>();
        return sequences->take(*sequence);
    });
    if (!number) return std::unexpected(std::move(number.error()));
    stamp.sequence = *number;
    return stamp;
}

}  // namespace tavrins::app::review_packet
