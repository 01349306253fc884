// Every statement on `review_packets` rows, each column list beside the code
// that reads it. Failures are the store's own; callers turn them into the
// page's errors.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tavrins/store/database.hpp"

namespace tavrins::app::review_packet {

// One stored packet, as the list, get and the packet loader read it.
struct PacketRow {
    std::string review_packet_id;
    std::string workspace_id;
    std::optional<std::string> base_checkpoint_id;
    std::string status;  // the stored text, exactly as read
    std::string source_kind;
    std::string payload_json;
};

// A row whose columns could not be read keeps its error, so that a list
// fails at the row where it meets it.
using PacketRowRead = std::expected<PacketRow, store::StoreError>;

// What a list asks for; each given value is compared as it is stored.
struct PacketListFilter {
    std::optional<std::string> workspace_id;
    std::optional<std::string> status;
};

// The rows the filter admits, in the order of their ids.
[[nodiscard]] std::expected<std::vector<PacketRowRead>, store::StoreError> list_packet_rows(
    const store::Database& database, const PacketListFilter& filter);

// The packet's row; nothing when no row has the id.
[[nodiscard]] std::expected<std::optional<PacketRowRead>, store::StoreError> find_packet_row(
    const store::Database& database, std::string_view packet_id);

// The workspace a packet belongs to, read without the rest of its row.
[[nodiscard]] std::expected<std::optional<std::string>, store::StoreError> find_packet_workspace(
    const store::Database& database, std::string_view packet_id);

// Whose a packet is and where it stands.
struct PacketOwner {
    std::string workspace_id;
    std::string status;  // the stored text, exactly as read
};

[[nodiscard]] std::expected<std::optional<PacketOwner>, store::StoreError> find_packet_owner(
    store::Connection& connection, std::string_view packet_id);
[[nodiscard]] std::expected<std::optional<PacketOwner>, store::StoreError> find_packet_owner(
    const store::Database& database, std::string_view packet_id);

// A packet as a stager writes it, in status "ready_for_review".
struct StagedRowValues {
    std::string_view review_packet_id;
    std::string_view workspace_id;
    std::string_view source_kind;
    std::string_view payload_json;
    // Stored as its decimal digits in `created_at` and `updated_at`; without
    // it, the store's UTC time as "YYYY-MM-DDTHH:MM:SSZ".
    std::optional<std::int64_t> stamp_ms;
};

// What writing a staged row does with a row of the same id.
enum class SameIdRow : bool {
    Fails,     // the insert fails with the store's error
    Replaced,  // the stored row goes
};

[[nodiscard]] std::expected<void, store::StoreError> write_staged_row(store::Connection& connection,
                                                                      const StagedRowValues& row, SameIdRow same_id);

// What an apply records on the packet's row.
struct AppliedRowValues {
    std::string_view review_packet_id;
    // The row is written only while it still has this workspace and status.
    std::string_view workspace_id;
    std::string_view stored_status;
    std::string_view next_status;
    std::string_view payload_json;
};

// False when no row matched, and nothing was written.
[[nodiscard]] std::expected<bool, store::StoreError> record_applied_row(store::Connection& connection,
                                                                        const AppliedRowValues& row);

// Moves the row to "discarded"; false when no row has the id.
[[nodiscard]] std::expected<bool, store::StoreError> mark_row_discarded(store::Connection& connection,
                                                                        std::string_view packet_id);

}  // namespace tavrins::app::review_packet
