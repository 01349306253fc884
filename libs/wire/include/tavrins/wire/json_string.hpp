// A text as a JSON string literal, in one place for every writer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace tavrins::wire {

enum class JsonStringRules : std::uint8_t {
    // The record writers': the short escapes \" \\ \b \f \n \r \t, any other
    // byte below 0x20 as \u00xx, and each invalid UTF-8 sequence as U+FFFD,
    // so that no written text fails to parse.
    Writer,
    // The tabular export's fixed form: only \" \\ \n \r \t short, every other
    // byte below 0x20 (\b and \f too) as \u00xx, and every other byte as it
    // stands. Its readers compare the file byte for byte.
    TabularExport,
};

// The two-character escape of `c` that every quoted form here shares
// (\" \\ \n \r \t), or empty.
[[nodiscard]] constexpr std::string_view common_escape(char c) {
    switch (c) {
        case '"':
            return "\\\"";
        case '\\':
            return "\\\\";
        case '\n':
            return "\\n";
        case '\r':
            return "\\r";
        case '\t':
            return "\\t";
        default:
            return {};
    }
}

// The bytes `text` takes written in quotes by the Writer rules, exactly when
// it is valid UTF-8 (invalid bytes may take more or less): what a writer
// sets aside before it writes a large answer.
[[nodiscard]] std::size_t json_string_size_bound(std::string_view text);

// Appends `text` in quotes, escaped by `rules`.
void append_json_string(std::string& out, std::string_view text, JsonStringRules rules = JsonStringRules::Writer);

}  // namespace tavrins::wire
