// Writing a file that must never be seen half-written: a sibling temporary,
// flushed to the disk, renamed over the target, and the folder flushed.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace tavrins::platform {

struct DurableWriteError {
    enum class Step : std::uint8_t { Create, Write, Rename };
    Step step = Step::Create;
    std::string message;  // the system's text
};

// Writes `bytes` to `temporary`, flushes it, renames it over `target`, then
// flushes the folder. On failure the temporary is removed and the target
// keeps what it held. A folder that cannot be flushed after the rename only
// weakens durability across a power loss and is not reported.
[[nodiscard]] std::expected<void, DurableWriteError> write_file_durably(const std::filesystem::path& temporary,
                                                                      const std::filesystem::path& target,
                                                                      std::string_view bytes);

}  // namespace tavrins::platform
