/*
 * Tallies, one tag at a time, what a document body refers to but its paragraph texts do not carry.
 * The tag's namespace is settled first: each drawing, chart, diagram and maths namespace has one
 * element that counts, and everything else in it returns at once. Only WordprocessingML tags go on
 * to the comparison by local name.
 */
#include "left_out.hpp"

namespace tavrins::drafting::detail {

void count_left_out(const Tag& tag, bool in_paragraph, DocxLeftOut& left_out) {
    DocxLeftOut& l = left_out;
    // An element written as a start and end tag arrives here twice; skipping the end tag keeps it
    // at one count.
    if (tag.closing) return;
    switch (tag.ns) {
        case Namespace::W:
            break;
        case Namespace::Pic:
            if (tag.local == "pic") ++l.pictures;
            return;
        case Namespace::V:
            if (tag.local == "imagedata") ++l.pictures;
            return;
        case Namespace::Chart:
            if (tag.local == "chart") ++l.charts;
            return;
        case Namespace::M:
            if (tag.local == "oMath") ++l.equations;
            return;
        case Namespace::Diagram:
            if (tag.local == "relIds") ++l.diagrams;
            return;
        default:
            return;
    }
    const std::string_view name = tag.local;
    if (name == "commentReference") {
        ++l.comments;
    } else if (name == "footnoteReference") {
        ++l.footnotes;
    } else if (name == "endnoteReference") {
        ++l.endnotes;
    } else if (name == "headerReference") {
        ++l.headers;
    } else if (name == "footerReference") {
        ++l.footers;
    } else if (name == "sym") {
        ++l.symbols;
    } else if (name == "altChunk") {
        ++l.embedded_documents;
    } else if (is_tracked_change(name) && !tag.self_closing && !in_paragraph) {
        // Around what no paragraph holds; within one the paragraph counts
        // its own, and a row's properties are the scanner's to read.
        ++l.tracked_changes;
    }
}

}  // namespace tavrins::drafting::detail
