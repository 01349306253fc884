// Where a package says its main document part is: the target of its
// relationship of type officeDocument in "_rels/.rels", or else the part its
// content types name as a WordprocessingML main document. Most programs
// write "word/document.xml"; some write another name, which only these say.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tavrins::drafting::detail {

// The part name (no leading "/") of the officeDocument relationship in the
// package relationships `xml`; nothing when it has none inside the package.
[[nodiscard]] std::optional<std::string> office_document_part(std::string_view xml);

// The part name (no leading "/") that the content types `xml` give a
// WordprocessingML main document's type (document, template, either with
// macros); nothing when none.
[[nodiscard]] std::optional<std::string> main_document_part(std::string_view xml);

}  // namespace tavrins::drafting::detail
