// The brief as a word-processing document: three XML parts in a ZIP container
// of stored entries. Nothing in it depends on the clock, the machine or the
// user, so one artifact always gives the same bytes.
#pragma once

#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "tavrins/drafting/artifact.hpp"
#include "tavrins/drafting/skeleton.hpp"
#include "tavrins/zip/container.hpp"

namespace tavrins::drafting {

struct DocxPart {
    std::string path;   // the entry name in the container
    std::string bytes;  // UTF-8 XML text

    bool operator==(const DocxPart&) const = default;
};

struct DocxPackage {
    // "[Content_Types].xml", "_rels/.rels", "word/document.xml", in this order.
    std::vector<DocxPart> parts;
    bool review_packet_required = true;
    bool canonical_write_attempted = false;
    bool local_only = true;
};

// "&", "<" and ">" as entities; the dropped characters of the layout left
// out; quotes and every other character as they are.
[[nodiscard]] std::string escape_paragraph_text(std::string_view text);

// The document's parts: one paragraph element per laid-out paragraph.
[[nodiscard]] DocxPackage build_docx_parts(const DraftArtifact& artifact, const BriefSkeleton& skeleton);

// The container of the parts, stored, in order. Refused when a part or the
// whole would not fit the container's 32-bit fields.
[[nodiscard]] std::expected<std::string, zip::WriteError> write_stored_zip(const std::vector<DocxPart>& parts);

}  // namespace tavrins::drafting
