// Throwing a packet away. An applied packet is undone first: its pre-apply
// checkpoint goes back into the managed tree, but only while the tree and
// the workspace still stand exactly at that packet's post-apply checkpoint.
#pragma once

#include <expected>
#include <string_view>

#include "runtime/app_runtime.hpp"
#include "tavrins/wire/ipc_types.hpp"

namespace tavrins::app::review_packet {

[[nodiscard]] wire::CommandResult<void> discard_review_packet(runtime::AppRuntime& runtime, std::string_view packet_id);

}  // namespace tavrins::app::review_packet
