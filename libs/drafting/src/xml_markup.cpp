#include "xml_markup.hpp"

#include <cstdint>

#include "tavrins/drafting/docx_reader.hpp"
#include "tavrins/platform/text.hpp"

namespace tavrins::drafting {
namespace detail {
namespace {

// Markup that ends at a marker of its own, not at the first ">".
constexpr std::pair<std::string_view, std::string_view> kSectionsWithEnds[] = {{"<!--", "-->"}, {"<![CDATA[", "]]>"}};

// A character reference's digits: one optional "+", then at least one digit,
// within 32 bits.
std::optional<std::uint32_t> parse_reference_number(std::string_view digits, std::uint32_t base) {
    if (digits.starts_with('+')) digits.remove_prefix(1);
    if (digits.empty()) return std::nullopt;
    std::uint64_t value = 0;
    for (const char c : digits) {
        std::uint32_t digit = 0;
        if (c >= '0' && c <= '9') {
            digit = static_cast<std::uint32_t>(c - '0');
        } else if (base == 16 && c >= 'a' && c <= 'f') {
            digit = static_cast<std::uint32_t>(c - 'a' + 10);
        } else if (base == 16 && c >= 'A' && c <= 'F') {
            digit = static_cast<std::uint32_t>(c - 'A' + 10);
        } else {
            return std::nullopt;
        }
        value = value * base + digit;
        if (value > 0xFFFFFFFFu) return std::nullopt;
    }
    return static_cast<std::uint32_t>(value);
}

// The text an entity name stands for, or nullopt when it stands for none.
std::optional<std::string> decode_entity(std::string_view name) {
    if (name == "lt") return "<";
    if (name == "gt") return ">";
    if (name == "amp") return "&";
    if (name == "quot") return "\"";
    if (name == "apos") return "'";
    if (!name.starts_with('#')) return std::nullopt;
    name.remove_prefix(1);
    const bool hex = name.starts_with('x') || name.starts_with('X');
    const auto number = hex ? parse_reference_number(name.substr(1), 16) : parse_reference_number(name, 10);
    if (!number || *number > 0x10FFFF || (*number >= 0xD800 && *number <= 0xDFFF)) return std::nullopt;
    std::string out;
    platform::append_utf8(out, static_cast<char32_t>(*number));
    return out;
}

}  // namespace

std::optional<Attribute> Attributes::next() {
    while (at_ < tag_.size() && is_space(tag_[at_])) ++at_;
    const std::size_t name = at_;
    while (at_ < tag_.size() && !ends_name(tag_[at_]) && tag_[at_] != '=') ++at_;
    if (at_ == name) return std::nullopt;
    const std::size_t name_end = at_;
    while (at_ < tag_.size() && is_space(tag_[at_])) ++at_;
    if (at_ >= tag_.size() || tag_[at_] != '=') return std::nullopt;
    ++at_;
    while (at_ < tag_.size() && is_space(tag_[at_])) ++at_;
    if (at_ >= tag_.size() || (tag_[at_] != '"' && tag_[at_] != '\'')) return std::nullopt;
    const std::size_t close = tag_.find(tag_[at_], at_ + 1);
    if (close == std::string_view::npos) return std::nullopt;
    const Attribute attribute{tag_.substr(name, name_end - name), tag_.substr(at_ + 1, close - at_ - 1)};
    at_ = close + 1;
    return attribute;
}

// Where the markup that starts at `open` in `text` ends: after a comment's
// "-->" or a CDATA section's "]]>", or after the ">" of a tag, a quoted
// attribute value read past; nothing when the text ends first.
std::optional<std::size_t> markup_end(std::string_view text, std::size_t open) {
    for (const auto& [start, end] : kSectionsWithEnds) {
        if (text.compare(open, start.size(), start) != 0) continue;
        const std::size_t found = text.find(end, open + start.size());
        if (found == std::string_view::npos) return std::nullopt;
        return found + end.size();
    }
    char quote = 0;
    for (std::size_t i = open + 1; i < text.size(); ++i) {
        const char c = text[i];
        if (quote != 0) {
            if (c == quote) quote = 0;
        } else if (c == '"' || c == '\'') {
            quote = c;
        } else if (c == '>') {
            return i + 1;
        }
    }
    return std::nullopt;
}

// Appends `text` decoded by one level: the five predefined entities and
// character references; anything else starting with "&" stays as written.
void append_decoded_xml(std::string& out, std::string_view text) {
    std::size_t at = 0;
    // The next ";" is remembered, so text full of "&" without ";" stays linear.
    std::size_t semicolon = 0;
    while (true) {
        const std::size_t amp = text.find('&', at);
        if (amp == std::string_view::npos) {
            out.append(text.substr(at));
            return;
        }
        out.append(text.substr(at, amp - at));
        if (semicolon != std::string_view::npos && semicolon <= amp) semicolon = text.find(';', amp + 1);
        if (semicolon != std::string_view::npos) {
            if (auto decoded = decode_entity(text.substr(amp + 1, semicolon - amp - 1))) {
                out.append(*decoded);
                at = semicolon + 1;
                continue;
            }
        }
        out.push_back('&');
        at = amp + 1;
    }
}

}  // namespace detail

std::string decode_xml_entities(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    detail::append_decoded_xml(out, text);
    return out;
}

}  // namespace tavrins::drafting
