// The markup of an XML part as the document reader meets it: where a piece
// of markup ends, the attributes of a tag, qualified names, and one level of
// entity decoding. It is no XML parser: no DTD is read and no entity beyond
// the five predefined ones and character references is expanded.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace tavrins::drafting::detail {

// What may follow an element name: white space, "/" or ">".
inline bool ends_name(char c) { return c == '\t' || c == '\n' || c == '\r' || c == ' ' || c == '/' || c == '>'; }

inline bool is_space(char c) { return c == '\t' || c == '\n' || c == '\r' || c == ' '; }

// A qualified name's prefix ("" for none) and local part.
inline std::pair<std::string_view, std::string_view> split_name(std::string_view name) {
    const std::size_t colon = name.find(':');
    if (colon == std::string_view::npos) return {{}, name};
    return {name.substr(0, colon), name.substr(colon + 1)};
}

struct Attribute {
    std::string_view name;
    std::string_view value;  // as written, entities not decoded
};

// The attributes of one tag, read from after its element name: each
// `name="value"` or `name='value'` in turn, up to the first that is not one.
class Attributes {
public:
    Attributes(std::string_view tag, std::size_t after_name) : tag_(tag), at_(after_name) {}

    [[nodiscard]] std::optional<Attribute> next();

private:
    std::string_view tag_;
    std::size_t at_;
};

// "true", "on", "1" or no value at all: on.
inline bool is_on(std::optional<std::string_view> value) {
    return !value || *value == "true" || *value == "on" || *value == "1";
}

// Where the markup that starts at `open` in `text` ends: after a comment's
// "-->" or a CDATA section's "]]>", or after the ">" of a tag, a quoted
// attribute value read past; nothing when the text ends first.
[[nodiscard]] std::optional<std::size_t> markup_end(std::string_view text, std::size_t open);

// Appends `text` decoded by one level: the five predefined entities and
// character references; anything else starting with "&" stays as written.
void append_decoded_xml(std::string& out, std::string_view text);

}  // namespace tavrins::drafting::detail
