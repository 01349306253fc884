// The checks and cuts every file diff shown for review goes through, shared
// by checkpoint diffs and review packets.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include "tavrins/versioning/error.hpp"

namespace tavrins::versioning {

inline constexpr std::size_t kReviewTextBytes = 65536;

// A workspace-relative path that may be shown or written for review, by the
// one rule of `store::is_managed_file_path`. Refused:
// `VersioningRefusal::ReviewPath`.
[[nodiscard]] std::expected<void, VersioningRefusal> validate_review_path(std::string_view path);

// The longest leading part of at most 64 KiB that ends on a character
// boundary (the cut steps back over continuation bytes only), cut in the
// text's own buffer.
[[nodiscard]] std::string truncate_text_64k(std::string text);

// Line feeds, plus one for a non-empty part after the last of them. "\r\n"
// counts once; the empty text has no lines.
[[nodiscard]] std::uint32_t count_text_lines(std::string_view text);

}  // namespace tavrins::versioning
