#include "tavrins/wire/json_string.hpp"

#include <fmt/format.h>

#include "tavrins/platform/text.hpp"

namespace tavrins::wire {

std::string_view common_escape(char c) {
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

void append_json_string(std::string& out, std::string_view s, JsonStringRules rules) {
    const bool writer = rules == JsonStringRules::Writer;
    out.push_back('"');
    for (std::size_t i = 0; i < s.size();) {
        // A run that needs no escape leaves in one append: most texts are
        // nothing else.
        std::size_t plain = i;
        while (plain < s.size()) {
            const auto p = static_cast<unsigned char>(s[plain]);
            if (p < 0x20 || (p >= 0x80 && writer) || p == '"' || p == '\\') break;
            ++plain;
        }
        if (plain > i) {
            out.append(s.substr(i, plain - i));
            i = plain;
            continue;
        }
        const auto c = static_cast<unsigned char>(s[i]);
        if (c >= 0x80) {
            const platform::Utf8Char decoded = platform::decode_utf8(s, i);
            if (decoded.well_formed) {
                out.append(s.substr(i, decoded.length));
            } else {
                out.append(platform::kReplacementCharacter);
            }
            i += decoded.length;
            continue;
        }
        if (const auto escape = common_escape(static_cast<char>(c)); !escape.empty()) {
            out += escape;
        } else if (c == '\b') {
            out += writer ? "\\b" : "\\u0008";
        } else if (c == '\f') {
            out += writer ? "\\f" : "\\u000c";
        } else {
            out += fmt::format("\\u{:04x}", c);
        }
        ++i;
    }
    out.push_back('"');
}

}  // namespace tavrins::wire
