// The roles a person has in a workspace, from the least to the most trusted.
// Their numbers are the one-byte codes that the command table's minimum role,
// the review transitions and the team roster all store and compare, so the
// order and the values never change.
#pragma once

#include <cstdint>

namespace tavrins::contracts {

enum class WorkspaceRole : std::uint8_t { Viewer = 0, Reviewer = 1, Editor = 2, Owner = 3 };

// The role's one-byte code.
[[nodiscard]] constexpr std::uint8_t role_code(WorkspaceRole role) { return static_cast<std::uint8_t>(role); }

}  // namespace tavrins::contracts
