// The text a version is kept in: by a stored package proposal, and as the
// page sends a tavrin's or a package's version. Three numbers joined by ".",
// each at most 4294967295; nothing else. The library's SemanticVersion
// reads and writes the text; this form only narrows it.
#pragma once

#include <string>
#include <string_view>

#include "tavrins/contracts/semantic_version.hpp"
#include "tavrins/wire/ipc_types.hpp"

namespace tavrins::app::review_packet {

// Three unsigned 32-bit decimals joined by "."; one leading "+" and leading
// zeros are allowed in each. Anything else is `gateBlocked`.
[[nodiscard]] wire::CommandResult<contracts::SemanticVersion> parse_semver_text(std::string_view text);

// "major.minor.patch"; `gateBlocked` for a pre-release, build metadata or a
// number above 4294967295, which the text could not carry back.
[[nodiscard]] wire::CommandResult<std::string> semver_text(const contracts::SemanticVersion& version);

}  // namespace tavrins::app::review_packet
