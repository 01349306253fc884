// The vocabulary words of a stored packet: the word each value is written
// as, and the spellings reading accepts for it (the written word and the
// other spellings stored packets have used). Any other word is refused with
// `gateBlocked`.
#pragma once

#include <string_view>

#include "tavrins/contracts/review_packet.hpp"
#include "tavrins/wire/ipc_types.hpp"

namespace tavrins::app::review_packet {

[[nodiscard]] std::string_view structured_write_word(contracts::StructuredKind kind);
[[nodiscard]] wire::CommandResult<contracts::StructuredKind> parse_structured_write_word(std::string_view word);

// Written as contracts::gate_status_word writes it.
[[nodiscard]] wire::CommandResult<contracts::GateStatus> parse_gate_status_word(std::string_view word);

[[nodiscard]] std::string_view package_member_word(contracts::PackageMemberKind kind);
[[nodiscard]] wire::CommandResult<contracts::PackageMemberKind> parse_package_member_word(std::string_view word);

// "install", "switch", "upgrade", "rollback".
[[nodiscard]] std::string_view package_action_word(contracts::PackageLifecycleAction action);
// "install", "switch", "update"/"upgrade", "rollback", each also capitalised.
[[nodiscard]] wire::CommandResult<contracts::PackageLifecycleAction> parse_package_lifecycle_action(
    std::string_view text);

[[nodiscard]] std::string_view check_status_word(contracts::CheckStatus status);
[[nodiscard]] wire::CommandResult<contracts::CheckStatus> parse_check_status_word(std::string_view word);

}  // namespace tavrins::app::review_packet
