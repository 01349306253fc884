// One tag of a WordprocessingML part, as the scanner acts on it.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

#include "xml_namespaces.hpp"

namespace tavrins::drafting::detail {

// One tag of the document: its element name as written, split into prefix
// and local part, the namespace it is in, whether it closes ("</…>") or
// closes itself ("…/>"), and its whole text for its attributes.
struct Tag {
    std::string_view name;
    std::string_view prefix;  // "" for none
    std::string_view local;
    Namespace ns = Namespace::None;
    std::string_view text;
    std::size_t attributes_at = 0;  // where the attributes begin in `text`
    bool closing = false;
    bool self_closing = false;

    [[nodiscard]] bool is(Namespace in, std::string_view local_name) const { return ns == in && local == local_name; }
    [[nodiscard]] bool opens() const { return !closing && !self_closing; }
};

// The tag that starts at `open` and ends at `end` (just past its ">") in
// `document`; its namespace is left for the scope to resolve.
[[nodiscard]] Tag tag_at(std::string_view document, std::size_t open, std::size_t end);

// The value of the attribute of `tag` written as `name`, prefix and all, or nothing.
[[nodiscard]] std::optional<std::string_view> attribute_written(const Tag& tag, std::string_view name);

}  // namespace tavrins::drafting::detail
