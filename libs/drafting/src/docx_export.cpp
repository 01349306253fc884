/*
 * Turns a brief into the three parts of a minimal .docx and packs them as a ZIP. build_docx_parts
 * takes the paragraphs from brief_paragraphs, escapes each and wraps it in fixed markup between
 * the document's start and end. The caller then hands the parts to write_stored_zip, which passes
 * them on in the order they were listed.
 */
#include "tavrins/drafting/docx_export.hpp"

#include "tavrins/drafting/brief_layout.hpp"

namespace tavrins::drafting {
namespace {

constexpr std::string_view kXmlDeclaration = R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)";

constexpr std::string_view kContentTypes =
    R"(<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">)"
    R"(<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>)"
    R"(<Default Extension="xml" ContentType="application/xml"/>)"
    R"(<Override PartName="/word/document.xml" )"
    R"(ContentType="application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml"/></Types>)";

// The target here, the part name in kContentTypes and the path in build_docx_parts must name the
// same part, or a reader following the package's own references does not find the document.
constexpr std::string_view kRelationships =
    R"(<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)"
    R"(<Relationship Id="rId1" )"
    R"(Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument" )"
    R"(Target="word/document.xml"/></Relationships>)";

constexpr std::string_view kDocumentStart =
    R"(<w:document xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main"><w:body>)";
// "w:sectPr" has to be the body's last child, so paragraphs go in before this text.
constexpr std::string_view kDocumentEnd = "<w:sectPr/></w:body></w:document>";
// Without xml:space="preserve" word processors drop the blanks at the ends of a paragraph's text.
constexpr std::string_view kParagraphStart = R"(<w:p><w:r><w:t xml:space="preserve">)";
constexpr std::string_view kParagraphEnd = "</w:t></w:r></w:p>";

std::string with_declaration(std::string_view root) {
    std::string text(kXmlDeclaration);
    text.append(root);
    return text;
}

}  // namespace

std::string escape_paragraph_text(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t at = 0; at < text.size(); ++at) {
        const char c = text[at];
        const auto byte = static_cast<unsigned char>(c);
        if (c == '&') {
            out.append("&amp;");
        } else if (c == '<') {
            out.append("&lt;");
        } else if (c == '>') {
            out.append("&gt;");
        } else if (byte == 0xEF && at + 2 < text.size() && static_cast<unsigned char>(text[at + 1]) == 0xBF &&
                   (static_cast<unsigned char>(text[at + 2]) & 0xFE) == 0xBE) {
            // The two are EF BF BE and EF BF BF, so clearing the last byte's low bit gives BE for
            // both. XML 1.0 allows neither. With the loop's own step, all three bytes are passed
            // over.
            at += 2;  // U+FFFE or U+FFFF
        } else if (!is_dropped_document_character(byte)) {
            out.push_back(c);
        }
    }
    return out;
}

DocxPackage build_docx_parts(const DraftArtifact& artifact, const BriefSkeleton& skeleton) {
    // This leaves "w:document" and "w:body" open until kDocumentEnd closes them; with no
    // paragraphs the body holds the section properties alone.
    std::string document = with_declaration(kDocumentStart);
    for (const std::string& paragraph : brief_paragraphs(artifact, skeleton)) {
        document.append(kParagraphStart);
        document.append(escape_paragraph_text(paragraph));
        document.append(kParagraphEnd);
    }
    document.append(kDocumentEnd);
    return DocxPackage{
        .parts = {{"[Content_Types].xml", with_declaration(kContentTypes)},
                  {"_rels/.rels", with_declaration(kRelationships)},
                  {"word/document.xml", std::move(document)}},
        .review_packet_required = artifact.review_packet_required,
        .canonical_write_attempted = false,
        .local_only = true,
    };
}

std::expected<std::string, zip::WriteError> write_stored_zip(const std::vector<DocxPart>& parts) {
    std::vector<zip::StoredMember> members;
    members.reserve(parts.size());
    for (const DocxPart& part : parts) members.push_back({part.path, part.bytes});
    return zip::write_stored_zip(members);
}

}  // namespace tavrins::drafting
