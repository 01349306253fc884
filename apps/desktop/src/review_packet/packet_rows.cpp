/*
 * Builds and runs the SQL for packet rows: reads of whole rows, short lookups of a packet's
 * workspace or owner, and the writes that stage, apply and discard. Whole-row reads share one
 * column list and one decoder, and both owner lookups share another pair. Values from callers are
 * bound as parameters, while the query text is put together from fixed pieces only. The writes run
 * on the caller's connection, and an owner lookup exists for it too, so a check and the write that
 * relies on it can share a transaction.
 */
#include "review_packet/packet_rows.hpp"

#include <fmt/format.h>

namespace tavrins::app::review_packet {

namespace {

using store::StoreError;

// The columns read_packet_row reads, in this order.
constexpr std::string_view kPacketColumns =
    "review_packet_id, workspace_id, base_checkpoint_id, status, source_kind, payload_json";

// `filter` becomes part of the query text, so it must be a fixed piece that starts with a space,
// or be empty; values belong in its numbered parameters.
std::string select_packets(std::string_view filter) {
    return fmt::format("SELECT {} FROM review_packets{} ORDER BY review_packet_id", kPacketColumns, filter);
}

// The numbers are positions in `kPacketColumns`, so both must change together, or a text lands in
// the wrong field. Only the base checkpoint is read as optional. When several columns fail, the
// error of the first in column order is the one returned.
PacketRowRead read_packet_row(const store::Row& row) {
    auto id = row.text(0);
    auto workspace_id = row.text(1);
    auto base = row.optional_text(2);
    auto status = row.text(3);
    auto source_kind = row.text(4);
    auto payload_json = row.text(5);
    if (!id) return std::unexpected(std::move(id.error()));
    if (!workspace_id) return std::unexpected(std::move(workspace_id.error()));
    if (!base) return std::unexpected(std::move(base.error()));
    if (!status) return std::unexpected(std::move(status.error()));
    if (!source_kind) return std::unexpected(std::move(source_kind.error()));
    if (!payload_json) return std::unexpected(std::move(payload_json.error()));
    return PacketRow{std::move(*id),     std::move(*workspace_id), std::move(*base),
                     std::move(*status), std::move(*source_kind),  std::move(*payload_json)};
}

// `read_owner` takes the workspace from column 0 and the status from column 1, so this order is
// fixed.
constexpr std::string_view kSelectOwner = "SELECT workspace_id, status FROM review_packets WHERE review_packet_id = ?1";

// Both overloads of `find_packet_owner` end here and differ only in where they fetch the row. A
// failed query stays an error, and an absent row becomes an empty optional, so callers can tell
// the two apart.
std::expected<std::optional<PacketOwner>, StoreError> read_owner(
    std::expected<std::optional<store::Row>, StoreError> row) {
    if (!row) return std::unexpected(std::move(row.error()));
    if (!*row) return std::nullopt;
    auto workspace_id = (*row)->text(0);
    if (!workspace_id) return std::unexpected(std::move(workspace_id.error()));
    auto status = (*row)->text(1);
    if (!status) return std::unexpected(std::move(status.error()));
    return PacketOwner{std::move(*workspace_id), std::move(*status)};
}

// After "INSERT" or "INSERT OR REPLACE". ?4 is the caller's stamp, or NULL
// for the store's time; 'now' is one instant throughout a statement, so both
// columns always agree.
constexpr std::string_view kStagedRow =
    " INTO review_packets (review_packet_id, workspace_id, source_kind, status, created_at, updated_at, "
    "schema_version, payload_json) VALUES (?1, ?2, ?3, 'ready_for_review', "
    "coalesce(?4, strftime('%Y-%m-%dT%H:%M:%SZ','now')), coalesce(?4, strftime('%Y-%m-%dT%H:%M:%SZ','now')), 3, ?5)";

// Touches only the status and the time of change; the payload stays as it was.
constexpr std::string_view kDiscardStatus =
    "UPDATE review_packets SET status = 'discarded', updated_at = strftime('%Y-%m-%dT%H:%M:%SZ','now') "
    "WHERE review_packet_id = ?1";

}  // namespace

std::expected<std::vector<PacketRowRead>, StoreError> list_packet_rows(const store::Database& database,
                                                                       const PacketListFilter& filter) {
    std::string query;
    std::vector<store::SqlValue> params;
    // Numbering starts again at ?1 in each branch, and `params` must follow it: the status is ?2
    // beside a workspace but ?1 when it stands alone.
    if (filter.workspace_id && filter.status) {
        query = select_packets(" WHERE workspace_id = ?1 AND status = ?2");
        params = {*filter.workspace_id, *filter.status};
    } else if (filter.workspace_id) {
        query = select_packets(" WHERE workspace_id = ?1");
        params = {*filter.workspace_id};
    } else if (filter.status) {
        query = select_packets(" WHERE status = ?1");
        params = {*filter.status};
    } else {
        query = select_packets("");
    }
    auto rows = database.fetch_all(query, std::move(params));
    if (!rows) return std::unexpected(std::move(rows.error()));
    std::vector<PacketRowRead> read;
    read.reserve(rows->size());
    // An unreadable row keeps its place as an error: three rows with a bad second one give three
    // elements, and the call itself still succeeds.
    for (const auto& row : *rows) read.push_back(read_packet_row(row));
    return read;
}

// The outer error is the query's, the inner one that of the row's columns. A packet with an
// unreadable column is therefore found, not reported as absent.
std::expected<std::optional<PacketRowRead>, StoreError> find_packet_row(const store::Database& database,
                                                                        std::string_view packet_id) {
    auto row = database.fetch_optional(select_packets(" WHERE review_packet_id = ?1"), {std::string(packet_id)});
    if (!row) return std::unexpected(std::move(row.error()));
    if (!*row) return std::nullopt;
    return read_packet_row(**row);
}

// Since no other column is fetched, a packet whose payload or status cannot be read still gives
// its workspace.
std::expected<std::optional<std::string>, StoreError> find_packet_workspace(const store::Database& database,
                                                                            std::string_view packet_id) {
    auto row = database.fetch_optional("SELECT workspace_id FROM review_packets WHERE review_packet_id = ?1",
                                       {std::string(packet_id)});
    if (!row) return std::unexpected(std::move(row.error()));
    if (!*row) return std::nullopt;
    auto workspace_id = (*row)->text(0);
    if (!workspace_id) return std::unexpected(std::move(workspace_id.error()));
    return std::move(*workspace_id);
}

// Inside a transaction open on this connection, the lookup sees that transaction's own writes.
std::expected<std::optional<PacketOwner>, StoreError> find_packet_owner(store::Connection& connection,
                                                                        std::string_view packet_id) {
    return read_owner(connection.fetch_optional(kSelectOwner, {std::string(packet_id)}));
}

std::expected<std::optional<PacketOwner>, StoreError> find_packet_owner(const store::Database& database,
                                                                        std::string_view packet_id) {
    return read_owner(database.fetch_optional(kSelectOwner, {std::string(packet_id)}));
}

// The insert names no base checkpoint, so that column gets its default. Under `Replaced` the old
// row is deleted first, and a base it had is lost with it, as is its former `created_at`.
std::expected<void, StoreError> write_staged_row(store::Connection& connection, const StagedRowValues& row,
                                                 SameIdRow same_id) {
    // The test is for presence, not for a nonzero value: a stamp of 0 is stored as given, and only
    // a missing one becomes NULL and lets `coalesce` fall back to the store's time.
    const store::SqlValue stamp = row.stamp_ms ? store::SqlValue(*row.stamp_ms) : store::SqlValue(nullptr);
    // In the order of ?1 to ?5 in `kStagedRow`.
    const std::vector<store::SqlValue> values{std::string(row.review_packet_id), std::string(row.workspace_id),
                                              std::string(row.source_kind), stamp, std::string(row.payload_json)};
    const std::string_view verb = same_id == SameIdRow::Replaced ? "INSERT OR REPLACE" : "INSERT";
    auto written = connection.execute(fmt::format("{}{}", verb, kStagedRow), values);
    if (!written) return std::unexpected(std::move(written.error()));
    return {};
}

// Comparing and writing are one statement, so no other change can slip in between. If the packet
// was loaded as "ready_for_review" and has been discarded since, the status no longer matches, no
// row changes and the result is false. `stored_status` must therefore be the text exactly as it
// was read, not a form parsed and written out again.
std::expected<bool, StoreError> record_applied_row(store::Connection& connection, const AppliedRowValues& row) {
    auto changed = connection.execute(
        "UPDATE review_packets SET status = ?1, payload_json = ?2, updated_at = "
        "strftime('%Y-%m-%dT%H:%M:%SZ','now') "
        "WHERE review_packet_id = ?3 AND workspace_id = ?4 AND status = ?5",
        {std::string(row.next_status), std::string(row.payload_json), std::string(row.review_packet_id),
         std::string(row.workspace_id), std::string(row.stored_status)});
    if (!changed) return std::unexpected(std::move(changed.error()));
    return *changed > 0;
}

// Goes by the id alone, whatever the status, so discarding a packet twice gives true both times. A
// caller that must spare some statuses has to look at the status first, for instance with
// `find_packet_owner` on the same connection.
std::expected<bool, StoreError> mark_row_discarded(store::Connection& connection, std::string_view packet_id) {
    auto changed = connection.execute(kDiscardStatus, {std::string(packet_id)});
    if (!changed) return std::unexpected(std::move(changed.error()));
    return *changed > 0;
}

}  // namespace tavrins::app::review_packet
