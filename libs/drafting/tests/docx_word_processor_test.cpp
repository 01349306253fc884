// The export as a word processor sees it: headless LibreOffice opens it,
// converts it to PDF and text, and saves it; its save must re-import as
// unchanged, and one edit in it as one edited paragraph.
#include <gtest/gtest.h>

#include <optional>

#include "docx_tools_fixture.hpp"
#include "tavrins/drafting/docx_reader.hpp"
#include "tavrins/drafting/reimport_diff.hpp"
#include "tavrins/drafting/reimport_packet.hpp"
#include "tavrins/testing/office.hpp"
#include "tavrins/zip/container.hpp"

namespace tavrins::drafting {
namespace {

namespace fs = std::filesystem;

class DocxTools : public DocxExportFolder {
protected:
    // `input` converted by LibreOffice into the folder "out", or nothing after
    // a failure that shows what soffice said.
    std::optional<fs::path> convert(const fs::path& input, const std::string& filter, const std::string& extension) {
        const auto office = testing::run_office(
            dir_.path(), {"--convert-to", filter, "--outdir", path("out").string(), input.string()});
        fs::path converted = path("out") / (input.stem().string() + "." + extension);
        if (fs::exists(converted)) return converted;
        ADD_FAILURE() << "no " << converted << "\n" << office.describe();
        return std::nullopt;
    }

    // The text LibreOffice gives `input`, a line per paragraph, without its
    // byte order mark; nothing after a failure that says why.
    std::optional<std::string> office_text(const fs::path& input) {
        const auto text = convert(input, "txt:Text (encoded):UTF8", "txt");
        if (!text) return std::nullopt;
        std::string lines = read_all(*text);
        if (!lines.starts_with("\xEF\xBB\xBF")) {
            ADD_FAILURE() << "no byte order mark: " << lines;
            return std::nullopt;
        }
        return lines.substr(3);
    }
};

std::string lines_of(const std::vector<std::string>& paragraphs) {
    std::string lines;
    for (const std::string& p : paragraphs) lines += p + "\n";
    return lines;
}

// A saved package: its bytes, entries, and the part "word/document.xml".
struct SavedPackage {
    std::string file;
    std::vector<zip::CentralEntry> entries;
    std::string document;
    std::uint16_t document_method = 0;

    // Every part's bytes as saved, the document part replaced by `document`.
    [[nodiscard]] std::vector<std::pair<std::string, std::string>> parts() const {
        std::vector<std::pair<std::string, std::string>> out;
        for (const auto& e : entries) {
            const std::string name(e.name);
            out.emplace_back(name, name == "word/document.xml"
                                       ? document
                                       : *read_zip_entry(file, e.local_header_offset, e.method, e.compressed_size,
                                                         e.uncompressed_size, e.crc32));
        }
        return out;
    }
};

std::optional<SavedPackage> read_saved(const fs::path& saved) {
    SavedPackage out{read_all(saved), {}, {}, 0};
    const auto end = zip::find_end_of_central_directory(out.file);
    if (!end) return std::nullopt;
    auto entries = zip::walk_central_directory(out.file, *end, 64);
    if (!entries) return std::nullopt;
    out.entries = std::move(*entries);
    for (const auto& e : out.entries) {
        if (e.name != "word/document.xml") continue;
        auto document =
            read_zip_entry(out.file, e.local_header_offset, e.method, e.compressed_size, e.uncompressed_size, e.crc32);
        if (!document) return std::nullopt;
        out.document = std::move(*document);
        out.document_method = e.method;
        return out;
    }
    return std::nullopt;
}

TEST_F(DocxTools, WordProcessorConvertsTheExport) {
    const auto pdf = convert(path("brief.docx"), "pdf", "pdf");
    ASSERT_TRUE(pdf);
    EXPECT_TRUE(read_all(*pdf).starts_with("%PDF"));

    const auto text = office_text(path("brief.docx"));
    ASSERT_TRUE(text);
    EXPECT_EQ(*text, lines_of(paragraphs_));
}

TEST_F(DocxTools, WordProcessorSaveReimportsUnchangedAndOneEditAsEdited) {
    const auto saved = convert(path("brief.docx"), "docx", "docx");
    ASSERT_TRUE(saved);
    auto package = read_saved(*saved);
    ASSERT_TRUE(package);
    ASSERT_NE(package->file, container_);

    // Its document part is deflated and carries properties, quote entities and tab elements.
    EXPECT_EQ(package->document_method, 8);
    for (const char* marker : {"<w:pPr>", "&quot;", "<w:tab/>"}) {
        EXPECT_NE(package->document.find(marker), std::string::npos) << marker;
    }

    const auto read = read_docx_paragraphs(package->file);
    ASSERT_TRUE(read);
    const auto diff = diff_reimported_paragraphs(sample_artifact(), zpo_schriftsatz_skeleton(), *read);
    EXPECT_EQ(diff->unchanged, paragraphs_.size());
    EXPECT_EQ(diff->changes.size(), paragraphs_.size());

    // One word changed, the package otherwise as saved.
    const std::size_t word = package->document.find("Kosten");
    ASSERT_NE(word, std::string::npos);
    package->document.replace(word, 6, "Auslagen");
    const auto parts = package->parts();
    std::vector<zip::StoredMember> members;
    for (const auto& [name, bytes] : parts) members.push_back({name, bytes});
    const auto edited = diff_reimported_paragraphs(sample_artifact(), zpo_schriftsatz_skeleton(),
                                                   *read_docx_paragraphs(*zip::write_stored_zip(members)));
    EXPECT_EQ(edited->edited, 1u);
    EXPECT_EQ(edited->unchanged, paragraphs_.size() - 1);
    EXPECT_EQ(edited->added + edited->removed, 0u);
}

// A word processor writes a non-breaking and a soft hyphen as elements of
// their own; an untouched draft that holds them still reads back unchanged.
TEST_F(DocxTools, WordProcessorSaveKeepsTheHyphensUnchanged) {
    DraftArtifact artifact = sample_artifact();
    artifact.sections.push_back(
        {"sachverhalt", "M\u00FCller\u2011L\u00FCdenscheidt\nSchiffahrts\u00ADgesellschaft", {}, "r", {}});
    std::ofstream(path("hyphens.docx"), std::ios::binary)
        << *write_stored_zip(build_docx_parts(artifact, zpo_schriftsatz_skeleton()).parts);

    const auto saved = convert(path("hyphens.docx"), "docx", "docx");
    ASSERT_TRUE(saved);
    const auto package = read_saved(*saved);
    ASSERT_TRUE(package);
    for (const char* element : {"<w:noBreakHyphen/>", "<w:softHyphen/>"}) {
        EXPECT_NE(package->document.find(element), std::string::npos) << element;
    }

    const auto read = read_docx_paragraphs(package->file);
    ASSERT_TRUE(read);
    EXPECT_EQ(*read, brief_paragraphs(artifact, zpo_schriftsatz_skeleton()));
    const auto diff = diff_reimported_paragraphs(artifact, zpo_schriftsatz_skeleton(), *read);
    ASSERT_TRUE(diff);
    EXPECT_EQ(diff->unchanged, read->size());
    EXPECT_EQ(diff->gap_count, 0u);
}

// Shapes other programs write: the main part under another name, an emoji
// as alternate content, a ruby, blanks at the ends of text elements that do
// not preserve them, xml:space set around a text element or written with a
// reference, and line ends and tabs inside one. The word processor's text
// of the file is ours.
TEST_F(DocxTools, WordProcessorReadsOtherProgramsShapesAsWeDo) {
    const std::string document =
        R"(<?xml version="1.0" encoding="UTF-8"?><w:document xmlns:w="http://schemas.openxmlformats.org/)"
        R"(wordprocessingml/2006/main" xmlns:mc="http://schemas.openxmlformats.org/markup-compatibility/2006" )"
        R"(xmlns:w16se="http://schemas.microsoft.com/office/word/2015/wordml/symex" mc:Ignorable="w16se"><w:body>)"
        R"(<w:p><w:r><w:t>Colored:</w:t></w:r><mc:AlternateContent><mc:Choice Requires="w16se"><w:r><w16se:symEx )"
        R"(w16se:font="Segoe UI Emoji" w16se:char="2764"/></w:r></mc:Choice><mc:Fallback><w:r><w:t>)"
        "\u2764"
        R"(</w:t></w:r></mc:Fallback></mc:AlternateContent></w:p><w:p><w:r><w:ruby><w:rubyPr><w:hps w:val="10"/>)"
        R"(</w:rubyPr><w:rt><w:r><w:t>)"
        "\u3068\u3046\u304D\u3087\u3046"
        R"(</w:t></w:r></w:rt><w:rubyBase><w:r><w:t>)"
        "\u6771\u4EAC"
        R"(</w:t></w:r></w:rubyBase></w:ruby></w:r></w:p><w:p><w:r><w:t>6.34</w:t></w:r><w:r><w:t> (1.85, </w:t>)"
        R"(</w:r><w:r><w:t xml:space="preserve">kept </w:t></w:r><w:r><w:t>end</w:t></w:r></w:p>)"
        R"(<w:p><w:r><w:t>[</w:t></w:r><w:r xml:space="preserve"><w:t> x </w:t></w:r><w:r><w:t>]</w:t></w:r></w:p>)"
        R"(<w:p xml:space="preserve"><w:r><w:t>[</w:t></w:r><w:r><w:t> y </w:t></w:r><w:r xml:space="default"><w:t> ]</w:t>)"
        R"(</w:r></w:p><w:p><w:r><w:t>[</w:t></w:r><w:r><w:t xml:space="&#112;reserve"> z </w:t></w:r><w:r><w:t>]</w:t>)"
        "</w:r></w:p><w:p><w:r><w:t>a\n  b\tc</w:t></w:r><w:r><w:t xml:space=\"preserve\">|d\r\ne\tf</w:t></w:r></w:p>"
        R"(</w:body></w:document>)";
    const std::vector<zip::StoredMember> members{
        {"[Content_Types].xml",
         R"(<?xml version="1.0" encoding="UTF-8"?><Types xmlns="http://schemas.openxmlformats.org/package/2006/)"
         R"(content-types"><Default Extension="rels" ContentType="application/vnd.openxmlformats-package.)"
         R"(relationships+xml"/><Default Extension="xml" ContentType="application/xml"/><Override )"
         R"(PartName="/word/document2.xml" ContentType="application/vnd.openxmlformats-officedocument.)"
         R"(wordprocessingml.document.main+xml"/></Types>)"},
        {"_rels/.rels",
         R"(<?xml version="1.0" encoding="UTF-8"?><Relationships xmlns="http://schemas.openxmlformats.org/package/)"
         R"(2006/relationships"><Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/)"
         R"(2006/relationships/officeDocument" Target="/word/document2.xml"/></Relationships>)"},
        {"word/document2.xml", document},
    };
    const std::string file = *zip::write_stored_zip(members);
    std::ofstream(path("shapes.docx"), std::ios::binary) << file;

    const auto read = read_docx_paragraphs(file);
    ASSERT_TRUE(read);
    EXPECT_EQ(*read, (std::vector<std::string>{"Colored:\u2764", "\u6771\u4EAC", "6.34(1.85,kept end", "[ x ]", "[ y ]",
                                               "[ z ]", "a   b c|d e\tf"}));
    const auto text = office_text(path("shapes.docx"));
    ASSERT_TRUE(text);
    EXPECT_EQ(*text, lines_of(*read));
}

// The brief saved by the word processor as a Word 97-2003 document, as a
// person may hand it in under a .docx name: refused as what it is.
TEST_F(DocxTools, WordProcessorsWord97SaveIsRefusedAsSuch) {
    const auto saved = convert(path("brief.docx"), "doc:MS Word 97", "doc");
    ASSERT_TRUE(saved);
    const auto read = read_docx_document(read_all(*saved));
    ASSERT_FALSE(read);
    EXPECT_EQ(read.error(), DocxReadError{DocxReadError::Kind::WordBinaryDocument});
}

// Inserts `text` before the first `before` in `xml`; false when it has none.
bool insert_before(std::string& xml, std::string_view before, std::string_view text) {
    const std::size_t at = xml.find(before);
    if (at == std::string::npos) return false;
    xml.insert(at, text);
    return true;
}

// A lawyer's edits made in the word processor itself: a page break before a
// paragraph (a paragraph style that breaks before it) and a text box in the
// letter head. Saved by it, the draft reads back as the lawyer sees it: every
// paragraph unchanged, the host keeping its words, the box's text once, after
// its host.
TEST_F(DocxTools, WordProcessorsOwnPageBreakAndTextBoxReadBackAsSeen) {
    DraftArtifact artifact = sample_artifact();
    artifact.sections.push_back({"briefkopf", "An das Amtsgericht K\u00F6ln", {}, "r", {}});
    std::ofstream(path("box.docx"), std::ios::binary)
        << *write_stored_zip(build_docx_parts(artifact, zpo_schriftsatz_skeleton()).parts);

    // Edited as the word processor's own flat document, then saved by it.
    const auto flat = convert(path("box.docx"), "fodt", "fodt");
    ASSERT_TRUE(flat);
    std::string xml = read_all(*flat);
    ASSERT_TRUE(insert_before(xml, "</office:automatic-styles>",
                              R"(<style:style style:name="BreakBefore" style:family="paragraph" )"
                              R"(style:parent-style-name="Standard"><style:paragraph-properties )"
                              R"(fo:break-before="page"/></style:style>)"))
        << xml;
    const std::size_t evidence = xml.find("Beweis: Zeugin M.");
    ASSERT_NE(evidence, std::string::npos) << xml;
    const std::size_t opening = xml.rfind("<text:p", evidence);
    xml.replace(opening, xml.find('>', opening) - opening, R"(<text:p text:style-name="BreakBefore")");
    ASSERT_TRUE(insert_before(xml, "Amtsgericht K\u00F6ln",
                              R"(<draw:frame draw:name="Box" text:anchor-type="as-char" svg:width="4cm" )"
                              R"(svg:height="1cm"><draw:text-box><text:p>TEXTFELD Eilt</text:p></draw:text-box>)"
                              R"(</draw:frame>)"))
        << xml;
    fs::create_directories(path("edited"));
    std::ofstream(path("edited") / "box.fodt", std::ios::binary) << xml;
    const auto saved = convert(path("edited") / "box.fodt", "docx:MS Word 2007 XML", "docx");
    ASSERT_TRUE(saved);
    const auto package = read_saved(*saved);
    ASSERT_TRUE(package);
    // The break as a break element or as a property of its paragraph; the
    // box as a drawing with its fallback.
    EXPECT_TRUE(package->document.find("w:type=\"page\"") != std::string::npos ||
                package->document.find("<w:pageBreakBefore/>") != std::string::npos)
        << package->document;
    for (const char* marker : {"<mc:Fallback>", "<w:txbxContent>"}) {
        EXPECT_NE(package->document.find(marker), std::string::npos) << marker << "\n" << package->document;
    }

    const auto read = read_docx_document(package->file);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->left_out, DocxLeftOut{});
    std::vector<std::string> expected = brief_paragraphs(artifact, zpo_schriftsatz_skeleton());
    ASSERT_EQ(expected.front(), "An das Amtsgericht K\u00F6ln");
    expected.insert(expected.begin() + 1, "TEXTFELD Eilt");
    EXPECT_EQ(read->paragraphs, expected) << package->document;
    const auto diff = diff_reimported_paragraphs(artifact, zpo_schriftsatz_skeleton(), read->paragraphs);
    ASSERT_TRUE(diff);
    EXPECT_EQ(diff->unchanged, expected.size() - 1);
    EXPECT_EQ(diff->added, 1u);
    EXPECT_EQ(diff->edited + diff->removed, 0u);
}

// A header the lawyer gives the brief in the word processor, saved by it:
// the body reads back unchanged, with or without an edit of its own beside
// the header, and the header is counted, so the re-import names it rather
// than passing it over.
TEST_F(DocxTools, WordProcessorsHeaderIsCountedBesideTheBody) {
    const auto flat = convert(path("brief.docx"), "fodt", "fodt");
    ASSERT_TRUE(flat);
    std::string xml = read_all(*flat);
    const std::size_t page = xml.find("<style:master-page ");
    ASSERT_NE(page, std::string::npos) << xml;
    const std::size_t page_end = xml.find('>', page);
    const std::string header = "<style:header><text:p>Az. 12 C 999/24</text:p></style:header>";
    if (xml[page_end - 1] == '/') {
        xml.replace(page_end - 1, 2, ">" + header + "</style:master-page>");
    } else {
        xml.insert(page_end + 1, header);
    }
    fs::create_directories(path("edited"));
    std::ofstream(path("edited") / "brief.fodt", std::ios::binary) << xml;
    const auto saved = convert(path("edited") / "brief.fodt", "docx:MS Word 2007 XML", "docx");
    ASSERT_TRUE(saved);
    auto package = read_saved(*saved);
    ASSERT_TRUE(package);
    ASSERT_NE(package->document.find("<w:headerReference "), std::string::npos) << package->document;

    const auto read = read_docx_document(package->file);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->left_out, DocxLeftOut{.headers = 1});
    EXPECT_EQ(read->paragraphs, paragraphs_);

    const std::size_t word = package->document.find("Kosten");
    ASSERT_NE(word, std::string::npos);
    package->document.replace(word, 6, "Auslagen");
    std::vector<zip::StoredMember> members;
    const auto parts = package->parts();
    for (const auto& [name, bytes] : parts) members.push_back({name, bytes});
    const auto edited = read_docx_document(*zip::write_stored_zip(members));
    ASSERT_TRUE(edited);
    EXPECT_EQ(edited->left_out, DocxLeftOut{.headers = 1});
    const auto diff = diff_reimported_paragraphs(sample_artifact(), zpo_schriftsatz_skeleton(), edited->paragraphs);
    ASSERT_TRUE(diff);
    EXPECT_EQ(diff->edited, 1u);
    ReimportStagingInput input{"packet-1", "draft:1", "checkpoint-1", "packet-1-audit", "docx-reimport-packet-1", 5};
    input.left_out = edited->left_out;
    const auto packet = build_reimport_packet(*diff, input);
    ASSERT_TRUE(packet);
    EXPECT_EQ(packet->checks.back().detail,
              "The document holds 1 header that the re-import does not take; check the document before Apply.");
}

}  // namespace
}  // namespace tavrins::drafting
