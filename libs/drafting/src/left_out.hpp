// What a WordprocessingML body holds that its paragraph texts do not carry,
// counted tag by tag where the body refers to it.
#pragma once

#include <string_view>

#include "document_tag.hpp"
#include "tavrins/drafting/docx_reader.hpp"

namespace tavrins::drafting::detail {

// A tracked insertion, deletion or move, by its element's local name.
inline bool is_tracked_change(std::string_view local) {
    return local == "ins" || local == "del" || local == "moveFrom" || local == "moveTo";
}

// Counts into `left_out` what `tag` refers to: a comment, a note, a header
// or footer, a picture, chart, diagram, equation, symbol or embedded
// document, and a
// tracked change around what no paragraph holds (`in_paragraph` false; a
// paragraph counts its own changes as it reads them).
void count_left_out(const Tag& tag, bool in_paragraph, DocxLeftOut& left_out);

}  // namespace tavrins::drafting::detail
