// Replacing a file that must never be seen half-written: the bytes go to a
// sibling temporary, which is renamed over the target, so a reader (or a
// process killed half-way) finds either the old whole file or the new one.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

namespace tavrins::platform {

struct DurableWriteError {
    enum class Step : std::uint8_t { Create, Write, Rename };
    Step step = Step::Create;
    std::error_code code;

    [[nodiscard]] std::string message() const { return code.message(); }  // the system's text
};

// Writes `bytes` to `temporary`, flushes it to the disk, renames it over
// `target`, then flushes the folder, so that the new content also survives
// a power loss. On failure the temporary is removed and the target keeps
// what it held. A folder that cannot be flushed after the rename only
// weakens durability across a power loss and is not reported.
[[nodiscard]] std::expected<void, DurableWriteError> write_file_durably(const std::filesystem::path& temporary,
                                                                        const std::filesystem::path& target,
                                                                        std::string_view bytes);

// The same replacement without any flush to the disk: whole against readers
// and killed processes, not against a power loss. For records kept beside
// content that is itself never flushed (the versioning store's snapshots),
// where flushing the record alone would cost a disk round trip per write
// and still not make what it describes durable.
[[nodiscard]] std::expected<void, DurableWriteError> replace_file_unsynced(const std::filesystem::path& temporary,
                                                                           const std::filesystem::path& target,
                                                                           std::string_view bytes);

}  // namespace tavrins::platform
