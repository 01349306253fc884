// Small text rules shared by the versioning records and references.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace tavrins::versioning {

// `text` without Unicode White_Space at either end.
[[nodiscard]] std::string_view trim_unicode_whitespace(std::string_view text);

// Empty after trimming Unicode white space.
[[nodiscard]] bool is_blank(std::string_view text);

[[nodiscard]] bool is_valid_utf8(std::string_view bytes);

// `bytes` decoded as UTF-8, every invalid sequence replaced by U+FFFD.
[[nodiscard]] std::string lossy_utf8(std::string_view bytes);

// The rule of save point names and archive labels: 1 to `max_bytes` bytes, no
// white space at either end, not "." or "..", no "/" or "\", and no control
// character (U+0000 to U+001F, U+007F to U+009F).
[[nodiscard]] bool is_valid_record_name(std::string_view name, std::size_t max_bytes);

}  // namespace tavrins::versioning
