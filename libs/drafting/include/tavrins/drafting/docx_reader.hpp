// Reading an edited brief document back: the paragraph texts of its main
// document part, found through the ZIP directory where the package's
// relationships say ("word/document.xml" as a rule), inflated when
// compressed, checked for size, CRC and UTF-8, and pulled out by a small
// scanner. It is no XML parser: it reads no DTD and expands no entity beyond
// the five predefined ones and character references, and decoding never makes
// a text longer. It does read elements by the namespaces the document binds,
// so a program that writes WordprocessingML under another prefix, or as the
// default namespace, reads the same. Pure: bytes in, texts or an error out.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

namespace tavrins::drafting {

// The root element of a main document part that is no WordprocessingML
// document: its name as written and the namespace it is in (empty for none,
// or for a prefix the document never declares).
struct ForeignRoot {
    std::string element;
    std::string namespace_uri;

    bool operator==(const ForeignRoot&) const = default;
};

struct DocxReadError {
    enum class Kind : std::uint8_t {
        MalformedArchive,        // a record missing, cut off or without its signature; sizes disagree; bad deflate
        DocumentPartMissing,     // no entries, or none with the main document part's name
        UnsupportedCompression,  // a method other than stored (0) or deflate (8); see `method`
        EntryTooLarge,           // declared or inflated size above the limit
        CrcMismatch,
        DocumentNotUtf8,
        NotWordprocessingML,  // the root element is in another namespace; see `root`
        PasswordProtected,    // an encrypted package: a compound file, not a ZIP
        WordBinaryDocument,   // a Word 97-2003 document: a compound file, not a ZIP
        NotADocument,  // the main part is WordprocessingML of another kind, or holds no element; see `root`, `part`
    };
    Kind kind = Kind::MalformedArchive;
    std::uint16_t method = 0;  // UnsupportedCompression only
    ForeignRoot root{};        // NotWordprocessingML, and NotADocument unless the part holds no element
    std::string part;          // NotADocument only: the part the package names as its main document

    bool operator==(const DocxReadError&) const = default;
};

// 64 MiB; an entry of exactly this size is read.
inline constexpr std::uint64_t kMaxDocumentPartBytes = 0x4000000;
// More paragraphs than this cannot be aligned; the scanner keeps the texts up
// to one past it, so the caller can tell and no more texts than that are ever
// held, and only counts the rest.
inline constexpr std::size_t kMaxImportedParagraphs = 50'000;

// What a document holds that its paragraph texts do not carry, each counted
// where the body refers to it: comments, footnotes, endnotes, headers and
// footers (their texts live in parts of their own, which the reader does not
// read), pictures, charts, equations (their text is mathematics, no
// paragraph's), symbols (a character of a symbol font, which has no text of
// its own), embedded documents ("w:altChunk", a part a word processor merges
// in when it opens the file), tracked insertions, deletions and moves still
// pending (their text is read as if they were accepted), and diagrams (their
// text, too, lives in parts of their own). Diagrams stand last, so that the
// fields before them keep their places in the record's array form.
struct DocxLeftOut {
    std::uint32_t comments = 0;
    std::uint32_t footnotes = 0;
    std::uint32_t endnotes = 0;
    std::uint32_t headers = 0;
    std::uint32_t footers = 0;
    std::uint32_t pictures = 0;
    std::uint32_t charts = 0;
    std::uint32_t equations = 0;
    std::uint32_t symbols = 0;
    std::uint32_t embedded_documents = 0;
    std::uint32_t tracked_changes = 0;
    std::uint32_t diagrams = 0;

    [[nodiscard]] bool any() const { return *this != DocxLeftOut{}; }
    bool operator==(const DocxLeftOut&) const = default;
};

struct ScannedDocument {
    std::vector<std::string> paragraphs;
    DocxLeftOut left_out;
    // Every paragraph the body holds, also those past the kept ones.
    std::size_t paragraph_count = 0;
};

// What the person reads of a refusal: fixed English per kind, and for a
// main part that is no WordprocessingML document its name, root element
// and namespace.
[[nodiscard]] std::string describe(const DocxReadError& error);

[[nodiscard]] std::expected<ScannedDocument, DocxReadError> read_docx_document(std::string_view file);
// The paragraphs of read_docx_document alone.
[[nodiscard]] std::expected<std::vector<std::string>, DocxReadError> read_docx_paragraphs(std::string_view file);

// The uncompressed bytes of one entry; every value but `file` comes from its
// central directory header.
[[nodiscard]] std::expected<std::string, DocxReadError> read_zip_entry(
    std::string_view file, std::uint64_t local_header_offset, std::uint16_t method, std::uint64_t compressed_size,
    std::uint64_t uncompressed_size, std::uint32_t crc32);

// The paragraph texts of a WordprocessingML body, in document order, and
// what it leaves out. Element names below are written with their usual
// prefixes; each is read by the namespace its prefix is bound to where it
// stands (a prefix the document never declares is read as its usual one).
// Text comes from "w:t" elements, their CDATA sections as written, the
// blanks at their ends dropped unless they say xml:space="preserve"; "w:tab"
// adds a TAB, "w:br"/"w:cr" an LF (but a page or column break nothing: it is
// no text), "w:noBreakHyphen" U+2011 and "w:softHyphen" U+00AD, except inside
// the paragraph properties, whose tab stops are no text. A ruby reads as its
// base, without the guide text over it. Pending tracked changes read as
// accepted: text inside "w:del" or "w:moveFrom" is gone, and a paragraph
// whose mark is deleted joins the next paragraph, so one deleted whole is no
// paragraph at all; a paragraph whose mark alone changed (a tracked join or
// split) counts as one tracked change. A content control that shows its placeholder
// ("w:showingPlcHdr") holds no text: the placeholder is the word processor's
// prompt, not the person's. A paragraph inside a paragraph (a text box's)
// ends at its own "</w:p>": the host keeps its text on both sides of the box,
// and the box's paragraphs follow the host. Of an "mc:AlternateContent" the
// first choice whose required namespaces the scanner all understands is read,
// else the fallback; the others hold the same again. A paragraph cut off by
// the end of the text is left out.
[[nodiscard]] ScannedDocument scan_document(std::string_view document);
[[nodiscard]] std::vector<std::string> scan_document_paragraphs(std::string_view document);

// One level of decoding: the five predefined entities and decimal or
// hexadecimal references to Unicode scalar values; anything else starting
// with "&" stays as written.
[[nodiscard]] std::string decode_xml_entities(std::string_view text);

}  // namespace tavrins::drafting
