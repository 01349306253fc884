// Where the program keeps its per-user data on this platform.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <system_error>

#include "tavrins/platform/error.hpp"

namespace tavrins::platform {

// $XDG_DATA_HOME when it is set and absolute, else $HOME/.local/share.
// Neither: the error `UnknownPath`.
[[nodiscard]] std::expected<std::filesystem::path, PlatformError> user_data_root();

// Why a data folder could not be kept private.
struct PrivateFolderError {
    enum class Kind : std::uint8_t {
        Unavailable,   // it could not be made or resolved, or is no folder
        ForeignOwner,  // it belongs to another user, who could read all of it
        NotNarrowed,   // its mode could not be made owner-only
        Unflushed,     // it was made, but its entry or one above could not be put on the disk
    };
    Kind kind = Kind::Unavailable;
    std::filesystem::path folder;     // the folder it leads to where known, else as given
    std::error_code code;             // Unavailable, NotNarrowed and Unflushed
    uid_t owner = 0;                  // ForeignOwner
    std::filesystem::path unflushed;  // Unflushed: the folder whose flush failed

    // "cannot make the data folder /x: …", "the data folder /x belongs to
    // another user (uid 65534), …", "cannot make the data folder /x private: …",
    // "cannot make the data folder /x: Input/output error: /".
    [[nodiscard]] std::string text() const;

    bool operator==(const PrivateFolderError&) const = default;
};

// Matter data is confidential: makes `folder` (with any missing parents,
// their entries flushed before it answers, through DurableChanges) and
// leaves the folder it names reachable by its owner only (0700),
// however it is reached. A link in its place is followed, and the folder
// it leads to is the one narrowed: data written through the link would
// otherwise lie in a folder others can read. That folder must belong to
// the user the program runs as; another user's is refused untouched, since
// its owner could read, and widen again, whatever is kept in it.
//
// That one mode keeps everything below the folder from anybody else, so
// nothing below is walked or changed: what lies there keeps the mode it was
// given (a managed copy's documents the modes their creation, restore or
// apply gave them), and a start costs the same whatever the folder holds.
// Gives the folder with every link resolved.
[[nodiscard]] std::expected<std::filesystem::path, PrivateFolderError> keep_private(
    const std::filesystem::path& folder);

}  // namespace tavrins::platform
