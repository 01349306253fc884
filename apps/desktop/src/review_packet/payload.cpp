/*
 * Turns a stored packet payload into JSON text and back, leaving formatting and the checks on keys
 * to the codec.
 */
#include "review_packet/payload.hpp"

namespace tavrins::app::review_packet {

std::string write_review_packet_payload(const PersistedReviewPacketPayload& payload) { return wire::to_json(payload); }

std::expected<PersistedReviewPacketPayload, std::string> read_review_packet_payload(std::string_view text) {
    return wire::from_json<PersistedReviewPacketPayload>(text);
}

}  // namespace tavrins::app::review_packet
