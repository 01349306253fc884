#include "review_packet/staging.hpp"

#include "review_packet/loading.hpp"
#include "tavrins/contracts/review_packet_status.hpp"

namespace tavrins::review_packet {

namespace {

// The stored status texts after which a row carries history a restage must keep.
bool is_settled_status(std::string_view status) {
    return contracts::is_applied_status_text(status) || status == "discarded";
}


}  // namespace

std::expected<void, wire::IpcErrorDto> insert_review_packet_row(const runtime::AppRuntime& runtime,
                                                               const StagedReviewPacketRow& row) {
    const std::string payload = write_review_packet_payload(row.payload);
    bool settled = false;
    auto written = runtime.store_pool.transaction([&](store::Connection& c) -> std::expected<void, store::StoreError> {
        auto existing = c.fetch_optional("SELECT status FROM review_packets WHERE review_packet_id = ?1",
                                         {row.review_packet_id});
        if (!existing) return std::unexpected(std::move(existing.error()));
        if (*existing) {
            auto status = (*existing)->text(0);
            if (!status) return std::unexpected(std::move(status.error()));
            if (is_settled_status(*status)) {
                settled = true;
                // Rolls the transaction back; nothing was written.
                return std::unexpected(store::StoreError{store::StoreError::Code::Database, "settled", 0});
            }
        }
        auto inserted = c.execute(
            "INSERT OR REPLACE INTO review_packets (review_packet_id, workspace_id, source_kind, status, created_at, "
            "updated_at, schema_version, payload_json) VALUES (?1, ?2, ?3, 'ready_for_review', "
            "strftime('%Y-%m-%dT%H:%M:%SZ','now'), strftime('%Y-%m-%dT%H:%M:%SZ','now'), 3, ?4)",
            {row.review_packet_id, row.workspace_id, row.source_kind, payload});
        if (!inserted) return std::unexpected(std::move(inserted.error()));
        return {};
    });
    if (settled) return std::unexpected(wire::IpcErrorDto::conflict());
    if (!written) return std::unexpected(store_error_message(written.error()));
    return {};
}

}  // namespace tavrins::review_packet
