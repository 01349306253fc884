/*
 * Cuts one tag out of the document into string views and finds attributes by their written name;
 * the document must outlive the tag and each value read from it.
 */
#include "document_tag.hpp"

#include "xml_markup.hpp"

namespace tavrins::drafting::detail {

Tag tag_at(std::string_view document, std::size_t open, std::size_t end) {
    Tag tag;
    tag.text = document.substr(open, end - open);
    std::size_t name = open + 1;
    tag.closing = document[name] == '/';
    if (tag.closing) ++name;
    std::size_t name_end = name;
    std::size_t colon = std::string_view::npos;
    for (; name_end < end && !ends_name(document[name_end]); ++name_end) {
        // Only the first colon splits the name: "<w:p/>" gives prefix "w", local "p" and
        // attributes_at 4, while "a:b:c" gives prefix "a" and local "b:c".
        if (document[name_end] == ':' && colon == std::string_view::npos) colon = name_end;
    }
    tag.name = document.substr(name, name_end - name);
    if (colon == std::string_view::npos) {
        tag.local = tag.name;
    } else {
        tag.prefix = document.substr(name, colon - name);
        tag.local = document.substr(colon + 1, name_end - colon - 1);
    }
    tag.attributes_at = name_end - open;
    tag.self_closing = !tag.closing && end - open >= 3 && document[end - 2] == '/';
    return tag;
}

std::optional<std::string_view> attribute_written(const Tag& tag, std::string_view name) {
    Attributes attributes(tag.text, tag.attributes_at);
    while (const auto attribute = attributes.next()) {
        if (attribute->name == name) return attribute->value;
    }
    return std::nullopt;
}

}  // namespace tavrins::drafting::detail
