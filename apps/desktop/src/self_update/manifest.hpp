// The release manifest at the update endpoint, and what the program takes
// from it.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "self_update/error.hpp"
#include "tavrins/contracts/semantic_version.hpp"

namespace tavrins::app::self_update {

// This build's key in the manifest's "platforms" object.
inline constexpr std::string_view kPlatformKey = "linux-x86_64";

// A release offered over the running version.
struct Release {
    contracts::SemanticVersion version;
    std::string notes;
    std::string url;
    std::string signature;  // Base64 of the minisign signature file
};

// Reads the manifest: "version" (required), "notes", "pub_date" (RFC 3339
// when present) and either "platforms" keyed by platform or "url" and
// "signature" at the top level. No release when the version is not newer
// than `running`.
[[nodiscard]] std::expected<std::optional<Release>, UpdateError> read_manifest(
    std::string_view json, const contracts::SemanticVersion& running, std::string_view platform = kPlatformKey);

// The notes as change lines: split at line ends, trimmed of white space,
// empty lines dropped.
[[nodiscard]] std::vector<std::string> release_note_lines(std::string_view notes);

}  // namespace tavrins::app::self_update
