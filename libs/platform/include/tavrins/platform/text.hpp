// How the program reads bytes as text: UTF-8 decoding and validation, the
// lossy form that shows bytes that are not UTF-8, and the Unicode White_Space
// set that trimming and "blank" are defined by.
//
// Every library and the program go through these, so that one text is valid,
// blank or trimmed the same way wherever it is looked at.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace tavrins::platform {

// U+FFFD REPLACEMENT CHARACTER, as UTF-8.
inline constexpr std::string_view kReplacementCharacter = "\xEF\xBF\xBD";

// One character read from UTF-8 bytes.
struct Utf8Char {
    char32_t code_point = 0;  // U+FFFD when the bytes are ill-formed
    std::size_t length = 1;   // bytes taken, at least 1
    bool well_formed = true;
};

// The character at `text[at]` (`at` must lie inside `text`). A well-formed
// sequence gives its code point and length. An ill-formed one (overlong,
// surrogate, beyond U+10FFFF, cut short, a stray continuation byte) gives
// U+FFFD and the length of its maximal subpart: the bytes that one
// replacement character stands for, as Unicode recommends.
[[nodiscard]] Utf8Char decode_utf8(std::string_view text, std::size_t at);

[[nodiscard]] bool is_valid_utf8(std::string_view bytes);

// The length of the longest leading part of `bytes` that is well-formed.
[[nodiscard]] std::size_t valid_utf8_length(std::string_view bytes);

// `bytes` with every ill-formed sequence replaced by one U+FFFD.
[[nodiscard]] std::string lossy_utf8(std::string_view bytes);

// `lossy_utf8` of `bytes`, in their own buffer when they are well-formed
// already: a text read from a file is then taken over without a copy.
[[nodiscard]] std::string into_lossy_utf8(std::string bytes);

// `text` made safe to show on a terminal: line feeds and carriage returns
// become blanks, every other control character (C0, DEL, C1) is written as
// \xNN or, for C1, \u00NN, and each byte of an ill-formed sequence as \xNN.
// Printable characters, and so every other UTF-8 character, stay as they are.
[[nodiscard]] std::string escape_for_terminal(std::string_view text);

// Appends `code_point` (a Unicode scalar value) encoded as UTF-8.
void append_utf8(std::string& out, char32_t code_point);

// The longest leading part of `text` of at most `max_bytes` bytes that does
// not end inside a character: the cut steps back over continuation bytes.
[[nodiscard]] std::string_view utf8_prefix(std::string_view text, std::size_t max_bytes);

// Whether `c` has the Unicode White_Space property.
[[nodiscard]] bool is_white_space(char32_t c);

// `text` without Unicode white space at either end.
[[nodiscard]] std::string_view trim_white_space(std::string_view text);

// Empty, or only Unicode white space.
[[nodiscard]] bool is_blank(std::string_view text);

// `text` in lower case by Unicode's full, locale-independent mapping: one
// character may become several ("\u0130" gives "i\u0307"), a final sigma
// takes its final form, and the Kelvin sign is a "k". Ill-formed bytes
// become U+FFFD first.
[[nodiscard]] std::string lower_case(std::string_view text);

// Every byte an ASCII letter or digit, "-" or "_"; true for the empty text.
// Ids and tags that become part of a file name as they are keep to these,
// so they can never name another folder or hide a separator.
[[nodiscard]] bool is_ascii_name(std::string_view text);

}  // namespace tavrins::platform
