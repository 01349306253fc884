// Checkpoints made by this installation, and the short hash that turns free
// text into a fixed-width piece of their ids.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <variant>

#include "tavrins/versioning/checkpoint.hpp"
#include "tavrins/versioning/error.hpp"
#include "tavrins/versioning/store.hpp"
#include "tavrins/versioning/workspace_context.hpp"

namespace tavrins::versioning {

inline constexpr std::string_view LOCAL_DEVICE_ID = "device-local-install";

// A local checkpoint fails in the versioning store or at the clock. The two
// stay apart because they reach the page apart: a store failure inside
// "versioning error: {}", the clock's failure in its own words.
using LocalCheckpointError = std::variant<VersioningError, platform::PlatformError>;

// The 64-bit FNV-1a hash of the text's bytes as 16 lowercase hex digits.
[[nodiscard]] std::string fnv1a64_hex(std::string_view text);

// The same hash fed in pieces, for content read or copied a block at a time:
// the pieces' hash equals that of their concatenation.
class Fnv1a64 {
public:
    void update(std::string_view bytes);
    [[nodiscard]] std::string hex() const;

private:
    std::uint64_t state_ = 0xcbf29ce484222325ULL;
};

// Records the workspace's managed source as the checkpoint
// "<workspace>-<base>-<millis>-<sequence>" of this device, kind ManualEdit,
// with the workspace's current checkpoint as `pre`. The device sequence is
// read before the clock, and nothing is written before both are known; the
// store's other writers wait from the sequence to the log line.
[[nodiscard]] std::expected<CreatedCheckpoint, LocalCheckpointError> create_local_checkpoint(
    const VersioningStore& store, const WorkspaceCheckpointContext& workspace, std::string_view base,
    const UnixMillisClock& now_ms);

}  // namespace tavrins::versioning
