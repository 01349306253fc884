// Standard Base64 (RFC 4648 alphabet, "=" padding, no line breaks): file
// bytes handed to the page, and the text an edited brief comes back in.
#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tavrins::platform {

[[nodiscard]] std::string encode_base64(std::span<const std::uint8_t> bytes);

enum class Base64Error : std::uint8_t {
    Empty,                // nothing left after trimming
    LengthNotFourGroups,  // the trimmed length is no multiple of 4
    InvalidCharacter,     // outside the alphabet, or "=" where it may not stand
};

// Standard Base64 (RFC 4648 section 4) after trimming Unicode white space at
// both ends. Groups of four are decoded from the start; "=" may stand third
// (then fourth too) or fourth. A padded group does not end the text: the
// groups after it are decoded as well, and the bits padding leaves over are
// ignored. Line breaks inside the text are refused.
[[nodiscard]] std::expected<std::vector<std::uint8_t>, Base64Error> decode_base64(std::string_view text);
// The same, decoded into the text's own memory: a file's text of many
// megabytes becomes its bytes without a second buffer beside it. Refused,
// the text is left in part decoded.
[[nodiscard]] std::expected<void, Base64Error> decode_base64_in_place(std::string& text);

}  // namespace tavrins::platform
