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
    // Bytes that go out as they stand, well-formed characters beyond ASCII
    // among them, leave as one run: most texts are one run from end to end.
    std::size_t run = 0;
    const auto flush = [&](std::size_t end) { out.append(s.data() + run, end - run); };
    for (std::size_t i = 0; i < s.size();) {
        const auto c = static_cast<unsigned char>(s[i]);
        if (c >= 0x20 && c != '"' && c != '\\' && (c < 0x80 || !writer)) {
            ++i;
            continue;
        }
        if (c >= 0x80) {
            const platform::Utf8Char decoded = platform::decode_utf8(s, i);
            if (!decoded.well_formed) {
                flush(i);
                out.append(platform::kReplacementCharacter);
                run = i + decoded.length;
            }
            i += decoded.length;
            continue;
        }
        flush(i);
        if (const auto escape = common_escape(static_cast<char>(c)); !escape.empty()) {
            out += escape;
        } else if (c == '\b') {
            out += writer ? "\\b" : "\\u0008";
        } else if (c == '\f') {
            out += writer ? "\\f" : "\\u000c";
        } else {
            out += fmt::format("\\u{:04x}", c);
        }
        run = ++i;
    }
    flush(s.size());
    out.push_back('"');
}

}  // namespace tavrins::wire
