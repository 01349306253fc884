// Reading a file whole, in one place: the records, caches and tokens the
// program keeps are small enough to hold at once.
#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <system_error>

#include "tavrins/platform/fd.hpp"

namespace tavrins::platform {

// Everything from the descriptor's position to its end, going on after
// interrupted reads; the first failing read is the error.
[[nodiscard]] std::expected<std::string, std::error_code> read_all(const Fd& fd);
[[nodiscard]] std::expected<std::string, std::error_code> read_all(int fd);

// The whole of the file at `path` (following links); an open or read that
// fails is the error.
[[nodiscard]] std::expected<std::string, std::error_code> read_whole_file(const std::filesystem::path& path);

}  // namespace tavrins::platform
