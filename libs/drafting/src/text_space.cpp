#include "text_space.hpp"

#include "tavrins/drafting/docx_reader.hpp"
#include "xml_markup.hpp"

namespace tavrins::drafting::detail {
namespace {

// XML reads a CR LF pair as one line end; a reference to either character
// is no line end of the markup and stays as it is.
template <class Append>
void append_with_line_ends(std::string& out, std::string_view raw, Append append) {
    for (std::size_t cr = raw.find('\r'); cr != std::string_view::npos; cr = raw.find('\r', cr + 1)) {
        if (cr + 1 == raw.size() || raw[cr + 1] != '\n') continue;
        append(out, raw.substr(0, cr));
        raw.remove_prefix(cr + 1);
        cr = 0;
    }
    append(out, raw);
}

// Each `c` in what was appended past `start` a blank; most texts hold none.
void blank_each(std::string& out, std::size_t start, char c) {
    for (std::size_t at = out.find(c, start); at != std::string::npos; at = out.find(c, at + 1)) out[at] = ' ';
}

// What was appended past `start`: each LF a blank, and each tab one too
// where white space is not preserved.
void blank_line_ends(std::string& out, std::size_t start, bool preserve) {
    blank_each(out, start, '\n');
    if (!preserve) blank_each(out, start, '\t');
}

}  // namespace

void SpaceScope::take_setting(const Tag& tag, std::size_t depth) {
    const auto value = attribute_written(tag, "xml:space");
    if (!value) return;
    const bool preserve = decode_xml_entities(*value) == "preserve";
    if (preserve == preserves() || settings_.size() == kMaxSpaceSettingsInScope) return;
    settings_.push_back({depth, preserve});
}

void append_text_data(std::string& out, std::string_view raw, bool preserve) {
    const std::size_t start = out.size();
    append_with_line_ends(out, raw, [](std::string& into, std::string_view text) { append_decoded_xml(into, text); });
    blank_line_ends(out, start, preserve);
}

void append_text_section(std::string& out, std::string_view raw, bool preserve) {
    const std::size_t start = out.size();
    append_with_line_ends(out, raw, [](std::string& into, std::string_view text) { into.append(text); });
    blank_line_ends(out, start, preserve);
}

void end_text_element(std::string& text, std::size_t start, bool preserve) {
    if (preserve) return;
    std::size_t end = text.size();
    while (end > start && is_space(text[end - 1])) --end;
    text.resize(end);
    std::size_t first = start;
    while (first < end && is_space(text[first])) ++first;
    text.erase(start, first - start);
}

}  // namespace tavrins::drafting::detail
