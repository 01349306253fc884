// Loading one stored packet back into its working form, for apply (with the
// readiness gate) and for discard (without it).
#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "review_packet/payload.hpp"
#include "runtime/app_runtime.hpp"
#include "runtime/ipc_error/contracts.hpp"
#include "tavrins/contracts/review_packet.hpp"
#include "tavrins/wire/ipc_types.hpp"

namespace tavrins::app::review_packet {

struct LoadedReviewPacket {
    std::string review_packet_id;
    std::string workspace_id;
    contracts::ReviewPacket packet;
    PersistedReviewPacketPayload payload;  // apply rewrites its lastApply
    std::string stored_status;             // the status text exactly as read
};

enum class ReadinessGate : bool { Off = false, On = true };

// No row `notFound`; a database failure "store error: {}"; an unreadable
// payload "parse review packet payload: {}"; an unknown status, a refused
// proposal, change group or check `gateBlocked`. With the gate on, a packet
// without an effective base, with an unresolved conflict or with a pending
// approval is `gateBlocked` too. The first failure ends the load.
[[nodiscard]] wire::CommandResult<LoadedReviewPacket> load_review_packet(const runtime::AppRuntime& runtime,
                                                                         std::string_view packet_id,
                                                                         ReadinessGate gate);

}  // namespace tavrins::app::review_packet
