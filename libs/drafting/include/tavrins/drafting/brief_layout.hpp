// How a draft artifact becomes the paragraphs of its brief document. The
// export writes these paragraphs and the re-import rebuilds them to compare
// against an edited copy, so both go through this one layout.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "tavrins/drafting/artifact.hpp"
#include "tavrins/drafting/skeleton.hpp"

namespace tavrins::drafting {

// One paragraph of the exported document with the section it came from.
struct ExportedParagraph {
    std::string text;  // laid out, not XML-escaped
    std::string section_id;
    std::vector<std::string> citations;  // the section's, in order
    bool keeps_open_facts = false;       // the artifact has an open fact for the section

    bool operator==(const ExportedParagraph&) const = default;
};

// Whether a document character is left out of the layout: the C0 controls
// other than TAB, LF and CR, and the noncharacters U+FFFE and U+FFFF, none of
// which an XML document may carry. Works on code points.
[[nodiscard]] bool is_dropped_document_character(char32_t c);

// A section text's lines: split at LF (a CR before it belongs to the line
// end), trimmed of Unicode white space, empty lines dropped, then the dropped
// characters removed (a line of nothing else stays, as an empty line).
[[nodiscard]] std::vector<std::string> section_paragraph_lines(std::string_view text);

// "1. line", "2. line", … counting from 1.
[[nodiscard]] std::vector<std::string> numbered_antraege_lines(std::vector<std::string> lines);
// "Beweis: line".
[[nodiscard]] std::vector<std::string> beweis_lines(std::vector<std::string> lines);

// Skeleton order; within a key, every section of that id in artifact order;
// sections of other ids are left out. "antraege" lines are numbered per
// section, "beweis" lines prefixed.
[[nodiscard]] std::vector<ExportedParagraph> exported_paragraphs(const DraftArtifact& artifact,
                                                                 const BriefSkeleton& skeleton);
// The texts of `exported_paragraphs`.
[[nodiscard]] std::vector<std::string> brief_paragraphs(const DraftArtifact& artifact, const BriefSkeleton& skeleton);

}  // namespace tavrins::drafting
