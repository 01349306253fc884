// UTF-8 text helpers shared by the harness: decoding, validity, and the
// Unicode white-space trimming that "blank" is defined by.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace tavrins::adapters {

// The length of the well-formed UTF-8 sequence at s[i], or 0 when malformed
// (overlong, surrogate, beyond U+10FFFF, truncated).
[[nodiscard]] std::size_t utf8_sequence_length(std::string_view s, std::size_t i);
// The code point at s[i] and its length; a malformed byte reads as U+FFFD of
// length 1.
[[nodiscard]] char32_t decode_utf8(std::string_view s, std::size_t i, std::size_t& length);
[[nodiscard]] bool is_valid_utf8(std::string_view s);
// Every malformed byte replaced by U+FFFD.
[[nodiscard]] std::string to_valid_utf8(std::string_view s);

// The text without Unicode white space at either end.
[[nodiscard]] std::string_view trim_white_space(std::string_view text);
// Empty, or only Unicode white space.
[[nodiscard]] bool is_blank(std::string_view text);

}  // namespace tavrins::adapters
