// White space in a WordprocessingML text element as word processors read
// it: whether the element preserves it (its own xml:space, else that of the
// nearest element around it that says), and what its line ends, tabs and
// end blanks read as.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "document_tag.hpp"

namespace tavrins::drafting::detail {

// Settings of xml:space in scope at once past which more are not taken, so
// that elements nested without end, each setting it, cannot make the scanner
// hold one per element.
inline constexpr std::size_t kMaxSpaceSettingsInScope = 1024;

// The xml:space of the elements open around the scan. A setting holds for
// its element and all it holds, until one within says otherwise; any value
// but "preserve" (after its references are decoded, as "&#112;reserve"
// reads) preserves nothing, as word processors read it.
class SpaceScope {
public:
    // The setting of a start tag that has one; `depth` counts the elements
    // open around it and the tag itself. Inline, as every tag is asked and
    // few have one.
    void declare(const Tag& tag, std::size_t depth) {
        if (tag.text.find("xml:space", tag.attributes_at) != std::string_view::npos) take_setting(tag, depth);
    }
    // Elements closed back to `depth` open: their settings are undone.
    void left_to(std::size_t depth) {
        while (!settings_.empty() && settings_.back().depth > depth) settings_.pop_back();
    }
    // Whether text met now keeps its white space.
    [[nodiscard]] bool preserves() const { return !settings_.empty() && settings_.back().preserve; }

private:
    void take_setting(const Tag& tag, std::size_t depth);

    struct Setting {
        std::size_t depth = 0;
        bool preserve = false;
    };
    // Only settings that change what holds are kept, innermost last.
    std::vector<Setting> settings_;
};

// Appends the character data `raw` of a text element, its references
// decoded, as word processors read it: a line end inside the text is a
// blank, not a line break (a line break is an element of its own), and
// where white space is not preserved a tab is one as well. A carriage
// return alone stays: it is how the export writes one that a line of the
// draft holds.
void append_text_data(std::string& out, std::string_view raw, bool preserve);
// The same for a CDATA section's content, which has no references.
void append_text_section(std::string& out, std::string_view raw, bool preserve);
// Where white space is not preserved, drops the blanks at both ends of what
// `text` holds past `start`: they are the markup's layout, no text
// ("6.34" and " (1.85" read as "6.34(1.85").
void end_text_element(std::string& text, std::size_t start, bool preserve);

}  // namespace tavrins::drafting::detail
