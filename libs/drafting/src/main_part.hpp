// Where a package says its main document part is: the target of its
// relationship of type officeDocument in "_rels/.rels", or else the part its
// content types name as a WordprocessingML main document. Most programs
// write "word/document.xml"; some write another name, which only these say.
// And whether the part found there is a document at all.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "tavrins/drafting/docx_reader.hpp"

namespace tavrins::drafting::detail {

// The part name (no leading "/") of the officeDocument relationship in the
// package relationships `xml`; nothing when it has none inside the package.
[[nodiscard]] std::optional<std::string> office_document_part(std::string_view xml);

// The part name (no leading "/") that the content types `xml` give a
// WordprocessingML main document's type (document, template, either with
// macros); nothing when none.
[[nodiscard]] std::optional<std::string> main_document_part(std::string_view xml);

// Nothing when the root element of `document`, the part named `part_name`,
// is a WordprocessingML "document"; else the refusal that names it. A
// package may name a header, its styles or its glossary as the main part,
// each WordprocessingML of another kind: read as the brief, a header would
// pass for it and the styles would remove every paragraph.
[[nodiscard]] std::optional<DocxReadError> main_part_refusal(std::string_view document, std::string_view part_name);

}  // namespace tavrins::drafting::detail
