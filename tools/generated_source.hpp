// What the build-time generators share: reading their inputs whole, writing
// constant byte arrays as C++ source, and a write that never leaves a
// half-written source behind.
#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace tavrins::tools {

// The file's bytes, unchanged.
[[nodiscard]] std::expected<std::string, std::string> read_input_file(const std::filesystem::path& path);

// "constexpr std::array<std::uint8_t, N> <name> = {…};" holding `bytes`,
// sixteen to a line. The including source needs <array> and <cstdint>.
[[nodiscard]] std::string cpp_byte_array(std::string_view name, std::string_view bytes);

// Writes beside the target and renames over it, so an interrupted run never
// leaves a half-written source that a later build would compile. A target
// that already holds `text` is left untouched, time stamp included.
[[nodiscard]] std::expected<void, std::string> write_generated_file(const std::filesystem::path& path,
                                                                    std::string_view text);

}  // namespace tavrins::tools
