// Staging a packet: one clock reading (and an id number where the stager
// asks for one), the packet built on it in stored form, and the one
// `review_packets` row every stager writes, in status "ready_for_review".
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "review_packet/conversions.hpp"
#include "review_packet/id_sequences.hpp"
#include "review_packet/payload.hpp"
#include "runtime/app_runtime.hpp"
#include "tavrins/contracts/review_packet.hpp"
#include "tavrins/wire/ipc_types.hpp"

namespace tavrins::app::review_packet {

struct StagedReviewPacketRow {
    std::string review_packet_id;
    std::string workspace_id;
    std::string source_kind;  // "tavrin_run", "workspace_package", "docx_reimport", …
    PersistedReviewPacketPayload payload;
};

// What happens when a row of the same id is already stored.
enum class ExistingPacketRule : std::uint8_t {
    // Replace a row still open for review, in any workspace; one that was
    // applied, partially applied or discarded keeps its apply record: `conflict`.
    ReplaceOpen,
    // Replace only this workspace's row while it is "ready_for_review"; a row
    // of another workspace or in any other status: `conflict`.
    SameWorkspaceOnly,
    // Never replace: an existing id fails the insert ("store error: …").
    PlainInsert,
};

// The answer to a refused restage, from the status the stored row keeps.
using RefusalAnswer = std::function<wire::IpcErrorDto(std::string_view stored_status)>;

struct StagingOptions {
    // The caller's clock reading in Unix milliseconds, stored as its decimal
    // digits in `created_at` and `updated_at`; without it, the store's UTC
    // time as "YYYY-MM-DDTHH:MM:SSZ".
    std::optional<std::int64_t> stamp_ms;
    ExistingPacketRule existing = ExistingPacketRule::ReplaceOpen;
    // Without one a refusal is the bare `conflict`.
    RefusalAnswer refused = {};
};

// Writes the row in one transaction, by `options.existing`; a refusal or a
// failure changes nothing. A database failure is "store error: {}".
[[nodiscard]] wire::CommandResult<void> insert_review_packet_row(const runtime::AppRuntime& runtime,
                                                                 const StagedReviewPacketRow& row,
                                                                 const StagingOptions& options);

// What a staging is built on: the runtime clock's one reading, which is also
// the row's `created_at` and `updated_at`, and the id number it drew.
struct StagingStamp {
    std::int64_t now_ms = 0;
    std::uint64_t sequence = 0;  // 0 when the staging draws none
};

// A packet in the form its row stores.
struct StagedPacket {
    std::string review_packet_id;
    PersistedReviewPacketPayload payload;
};

// A packet just built, with its proposal in stored form; `gateBlocked` where
// the proposal has none (see persisted_proposal_from).
[[nodiscard]] wire::CommandResult<StagedPacket> staged_packet_from(const contracts::ReviewPacket& packet);
// The same with the stored proposal given.
[[nodiscard]] StagedPacket staged_packet_from(const contracts::ReviewPacket& packet, PersistedProposal proposal);

struct StageRequest {
    std::string_view workspace_id;
    std::string_view source_kind;  // "tavrin_run", "workspace_package", "docx_reimport", …
    ExistingPacketRule existing = ExistingPacketRule::ReplaceOpen;
    // The sequence the packet's id is numbered from, if any.
    std::optional<PacketSequence> sequence = std::nullopt;
    RefusalAnswer refused = {};
};

// The clock reading, and the next number of `sequence` when one is named.
[[nodiscard]] wire::CommandResult<StagingStamp> take_staging_stamp(runtime::AppRuntime& runtime,
                                                                   std::optional<PacketSequence> sequence);

// Stages one packet: takes the stamp, has `build(stamp)` make the packet
// (`wire::CommandResult<StagedPacket>`), and writes its row under
// `request.existing`. The packet's id, or the first failure; a failure after
// the stamp still uses up its number.
template <class Build>
wire::CommandResult<std::string> stage(runtime::AppRuntime& runtime, const StageRequest& request, Build&& build) {
    auto stamp = take_staging_stamp(runtime, request.sequence);
    if (!stamp) return std::unexpected(std::move(stamp.error()));
    wire::CommandResult<StagedPacket> staged = std::invoke(std::forward<Build>(build), *stamp);
    if (!staged) return std::unexpected(std::move(staged.error()));
    StagedReviewPacketRow row{std::move(staged->review_packet_id), std::string(request.workspace_id),
                              std::string(request.source_kind), std::move(staged->payload)};
    const StagingOptions options{.stamp_ms = stamp->now_ms, .existing = request.existing, .refused = request.refused};
    if (auto stored = insert_review_packet_row(runtime, row, options); !stored) {
        return std::unexpected(std::move(stored.error()));
    }
    return std::move(row.review_packet_id);
}

}  // namespace tavrins::app::review_packet
