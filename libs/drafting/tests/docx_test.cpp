#include <fmt/format.h>
#include <gtest/gtest.h>
#include <zlib.h>

#include <span>
#include <string>
#include <vector>

#include "tavrins/drafting/brief_layout.hpp"
#include "tavrins/drafting/docx_export.hpp"
#include "tavrins/drafting/docx_reader.hpp"
#include "tavrins/drafting/paragraph_alignment.hpp"
#include "tavrins/drafting/reimport_diff.hpp"
#include "tavrins/drafting/reimport_packet.hpp"
#include "tavrins/zip/container.hpp"

namespace tavrins::drafting {
namespace {

using Kind = DocxReadError::Kind;

DraftArtifact artifact_of(std::vector<DraftSection> sections, std::vector<OpenFact> facts = {}) {
    DraftArtifact artifact;
    artifact.artifact_id = "draft:t-1:p-2";
    artifact.workspace_id = "ws1";
    artifact.sections = std::move(sections);
    artifact.open_facts = std::move(facts);
    return artifact;
}

DraftSection section(std::string id, std::string text, std::vector<std::string> citations = {}) {
    return {std::move(id), std::move(text), std::move(citations), "r", DraftSectionState::Generated};
}

std::string export_of(const DraftArtifact& artifact) {
    return *write_stored_zip(build_docx_parts(artifact, zpo_schriftsatz_skeleton()).parts);
}

std::string raw_deflate(std::string_view data) {
    z_stream z{};
    deflateInit2(&z, 6, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
    std::string out(deflateBound(&z, data.size()), '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    z.avail_in = static_cast<uInt>(data.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = static_cast<uInt>(out.size());
    deflate(&z, Z_FINISH);
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

void put_u16(std::string& s, std::size_t at, std::uint16_t v) {
    s[at] = static_cast<char>(v & 0xFF);
    s[at + 1] = static_cast<char>(v >> 8);
}
void put_u32(std::string& s, std::size_t at, std::uint32_t v) {
    for (int b = 0; b < 4; ++b) s[at + b] = static_cast<char>((v >> (8 * b)) & 0xFF);
}

// A one-entry archive holding `document` under `name`, deflated or stored.
std::string single_entry(std::string_view document, bool deflated, std::string_view name = "word/document.xml") {
    const std::string data = deflated ? raw_deflate(document) : std::string(document);
    const std::vector<zip::StoredMember> members{{name, data}};
    std::string z = *zip::write_stored_zip(members);
    if (deflated) {
        const std::size_t central = 30 + name.size() + members[0].data.size();
        for (const std::size_t header : {std::size_t{0}, central}) {
            const std::size_t base = header == 0 ? 0 : header + 2;  // central fields sit two bytes later
            put_u16(z, base + 8, 8);
            put_u32(z, base + 14, zip::crc32(document));
            put_u32(z, base + 22, static_cast<std::uint32_t>(document.size()));
        }
    }
    return z;
}

constexpr std::string_view kWordprocessingML = "http://schemas.openxmlformats.org/wordprocessingml/2006/main";

std::string body(std::string_view paragraphs) {
    return fmt::format(R"(<?xml version="1.0"?><w:document xmlns:w="{}"><w:body>{}</w:body></w:document>)",
                       kWordprocessingML, paragraphs);
}

TEST(BriefLayout, LinesAreSplitTrimmedFormattedAndOrderedBySkeleton) {
    const DraftArtifact artifact = artifact_of({
        section("sachverhalt", "  zwei\r\n\n eins  \n\x01\x02"),
        section("antraege", "a\nb"),
        section("unbekannt", "never"),
        section("beweis", "Zeuge X"),
        section("antraege", "c"),
        section("briefkopf", "Kopf\t\xEF\xBF\xBE|\xEF\xBF\xBF|\x7F|\r|"),
    });
    const std::vector<std::string> expected{"Kopf\t||\x7F|\r|", "1. a", "2. b", "1. c", "zwei", "eins", "",
                                            "Beweis: Zeuge X"};
    EXPECT_EQ(brief_paragraphs(artifact, zpo_schriftsatz_skeleton()), expected);
}

TEST(DocxExport, BlankArtifactGivesTheGoldenContainer) {
    const DocxPackage package =
        build_docx_parts(artifact_of({section("sachverhalt", " \n\t")}), zpo_schriftsatz_skeleton());
    ASSERT_EQ(package.parts.size(), 3u);
    const std::pair<std::string, std::size_t> layout[] = {
        {"[Content_Types].xml", 429}, {"_rels/.rels", 297}, {"word/document.xml", 179}};
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(package.parts[i].path, layout[i].first);
        EXPECT_EQ(package.parts[i].bytes.size(), layout[i].second) << layout[i].first;
    }
    EXPECT_EQ(package.parts[2].bytes,
              R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?><w:document )"
              R"(xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main"><w:body><w:sectPr/>)"
              R"(</w:body></w:document>)");
    const std::string container = *write_stored_zip(package.parts);
    EXPECT_EQ(container.size(), 1249u);
    EXPECT_EQ(zip::crc32(container), zip::crc32(export_of(artifact_of({section("rubrum", "")}))));
}

TEST(DocxExport, EscapesMarkupAndReadsBackExactly) {
    const DraftArtifact artifact = artifact_of({section("sachverhalt", "a & b < c > d \"q\" 'r'\tTab\rCR\nÄrger €")});
    const std::string document = build_docx_parts(artifact, zpo_schriftsatz_skeleton()).parts[2].bytes;
    EXPECT_NE(document.find(R"(a &amp; b &lt; c &gt; d "q" 'r')"), std::string::npos);
    const std::vector<std::string> expected{"a & b < c > d \"q\" 'r'\tTab\rCR", "Ärger €"};
    EXPECT_EQ(read_docx_paragraphs(export_of(artifact)), expected);
    // The same document deflated reads the same.
    EXPECT_EQ(read_docx_paragraphs(single_entry(document, true)), expected);
}

TEST(DocxReader, RefusesBrokenContainersWithTheirError) {
    const std::string good = single_entry(body("<w:p><w:r><w:t>x</w:t></w:r></w:p>"), false);
    const std::size_t central = good.size() - 22 - 46 - 17;
    std::string flipped = good;
    flipped[30 + 17 + 5] ^= 0x01;
    std::string bad_local = good;
    bad_local[0] = 'Q';
    std::string bad_central = good;
    bad_central[central] = 'Q';
    std::string far_offset = good;
    put_u32(far_offset, central + 42, 0xFFFFFFF0);
    std::string far_directory = good;
    put_u32(far_directory, good.size() - 6, 0xFFFFFFFF);
    std::string method12 = good;
    put_u16(method12, central + 10, 12);
    std::string declared_large = good;
    put_u32(declared_large, central + 24, 67'108'865);
    std::string sizes_disagree = good;
    put_u32(sizes_disagree, central + 24, 3);
    std::string no_entries = good;
    put_u16(no_entries, good.size() - 12, 0);

    const struct {
        std::string name;
        std::string file;
        DocxReadError error;
    } cases[] = {
        {"empty", "", {Kind::MalformedArchive}},
        {"21 bytes", good.substr(good.size() - 21), {Kind::MalformedArchive}},
        {"truncated directory", good.substr(0, central + 20) + good.substr(good.size() - 22), {Kind::MalformedArchive}},
        {"bad local signature", bad_local, {Kind::MalformedArchive}},
        {"bad central signature", bad_central, {Kind::MalformedArchive}},
        {"local offset near 4 GiB", far_offset, {Kind::MalformedArchive}},
        {"directory offset 0xFFFFFFFF", far_directory, {Kind::MalformedArchive}},
        {"no entries", no_entries, {Kind::DocumentPartMissing}},
        {"other case", single_entry(body(""), false, "Word/document.xml"), {Kind::DocumentPartMissing}},
        {"method 12", method12, {Kind::UnsupportedCompression, 12}},
        {"declared 67108865", declared_large, {Kind::EntryTooLarge}},
        {"stored sizes disagree", sizes_disagree, {Kind::MalformedArchive}},
        {"flipped byte", flipped, {Kind::CrcMismatch}},
        {"Latin-1", single_entry(body("<w:p><w:t>Gr\xFC\xDF</w:t></w:p>"), false), {Kind::DocumentNotUtf8}},
        {"corrupt deflate",
         [&] {
             std::string z = single_entry(body(std::string(300, 'p')), true);
             z[30 + 17] = '\xFF';
             return z;
         }(),
         {Kind::MalformedArchive}},
    };
    for (const auto& c : cases) EXPECT_EQ(read_docx_paragraphs(c.file).error(), c.error) << c.name;
}

// The package relationships with one officeDocument relationship.
std::string relationships(
    std::string_view target, std::string_view more = "",
    std::string_view type = "http://schemas.openxmlformats.org/officeDocument/2006/relationships") {
    return fmt::format(R"(<?xml version="1.0"?><Relationships xmlns="http://schemas.openxmlformats.org/package/2006/)"
                       R"(relationships"><Relationship Id="rId1" Type="{}/officeDocument" Target="{}"{}/>)"
                       R"(</Relationships>)",
                       type, target, more);
}

std::string package_of(const std::vector<std::pair<std::string, std::string>>& parts) {
    std::vector<zip::StoredMember> members;
    for (const auto& [name, data] : parts) members.push_back({name, data});
    return *zip::write_stored_zip(members);
}

// The main part is the one the package's relationships name, else the one
// its content types give the main document's type, else the usual name. A
// part named so that is WordprocessingML of another kind (a header, the
// styles, a glossary), or holds no element, is refused naming it, never read
// as the brief: the header would pass for the brief, and the styles would
// remove each of its paragraphs.
TEST(DocxReader, ReadsTheMainPartWhereThePackageSaysItIs) {
    using Read = std::expected<std::vector<std::string>, DocxReadError>;
    const auto text = [](std::string_view t) { return body(fmt::format("<w:p><w:t>{}</w:t></w:p>", t)); };
    const auto part = [](std::string_view root, std::string_view t) {
        return fmt::format(R"(<?xml version="1.0"?><w:{0} xmlns:w="{1}"><w:p><w:r><w:t>{2}</w:t></w:r></w:p></w:{0}>)",
                           root, kWordprocessingML, t);
    };
    const auto types = [](std::string_view part_name) {
        return fmt::format(
            R"(<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types"><Default Extension="xml" )"
            R"(ContentType="application/xml"/><Override PartName="{}" ContentType="application/)"
            R"(vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml"/></Types>)",
            part_name);
    };
    const auto no_document = [](std::string_view root, std::string_view part_name) {
        const ForeignRoot named =
            root.empty() ? ForeignRoot{} : ForeignRoot{std::string(root), std::string(kWordprocessingML)};
        return Read{std::unexpect,
                    DocxReadError{.kind = Kind::NotADocument, .root = named, .part = std::string(part_name)}};
    };
    const struct {
        const char* name;
        std::vector<std::pair<std::string, std::string>> parts;
        Read read;
    } cases[] = {
        {"absolute target",
         {{"_rels/.rels", relationships("/word/document2.xml")}, {"word/document2.xml", text("a")}},
         Read{{"a"}}},
        {"relative target beside a stale usual part",
         {{"_rels/.rels", relationships("word/document22.xml")},
          {"word/document.xml", text("stale")},
          {"word/document22.xml", text("b")}},
         Read{{"b"}}},
        {"strict relationship, its steps taken",
         {{"_rels/.rels", relationships("./word/../word/main.xml", "",
                                        "http://purl.oclc.org/ooxml/officeDocument/"
                                        "relationships")},
          {"word/main.xml", text("c")}},
         Read{{"c"}}},
        {"content types alone",
         {{"[Content_Types].xml", types("/word/document2.xml")}, {"word/document2.xml", text("d")}},
         Read{{"d"}}},
        {"external target passed over",
         {{"_rels/.rels", relationships("http://example.invalid/x.xml", R"( TargetMode="External")")},
          {"word/document.xml", text("e")}},
         Read{{"e"}}},
        {"target leaving the package passed over",
         {{"_rels/.rels", relationships("../../word/document.xml")}, {"word/document.xml", text("f")}},
         Read{{"f"}}},
        {"named part missing",
         {{"_rels/.rels", relationships("word/document2.xml")}, {"word/document.xml", text("g")}},
         Read{std::unexpect, DocxReadError{Kind::DocumentPartMissing}}},
        {"a relationship to a header beside the usual part",
         {{"_rels/.rels", relationships("word/header1.xml")},
          {"word/document.xml", text("h")},
          {"word/header1.xml", part("hdr", "KOPF Kanzlei")}},
         no_document("w:hdr", "word/header1.xml")},
        {"a relationship to the styles",
         {{"_rels/.rels", relationships("/word/styles.xml")}, {"word/styles.xml", part("styles", "")}},
         no_document("w:styles", "word/styles.xml")},
        {"a relationship to the glossary",
         {{"_rels/.rels", relationships("word/glossary/document.xml")},
          {"word/glossary/document.xml", part("glossaryDocument", "Baustein")}},
         no_document("w:glossaryDocument", "word/glossary/document.xml")},
        {"content types alone naming the header",
         {{"[Content_Types].xml", types("/word/header1.xml")}, {"word/header1.xml", part("hdr", "KOPF Kanzlei")}},
         no_document("w:hdr", "word/header1.xml")},
        {"a main part without an element",
         {{"word/document.xml", R"(<?xml version="1.0"?><!-- leer -->)"}},
         no_document("", "word/document.xml")},
    };
    for (const auto& c : cases) EXPECT_EQ(read_docx_paragraphs(package_of(c.parts)), c.read) << c.name;
    EXPECT_EQ(
        describe(DocxReadError{.kind = Kind::NotADocument, .root = {"w:hdr", "urn:w"}, .part = "word/header1.xml"}),
        "The part \"word/header1.xml\" that the package names as its main document is no document: its root "
        "element is <w:hdr>, not <w:document>, so it is not read as the brief.");
    EXPECT_EQ(describe(DocxReadError{.kind = Kind::NotADocument, .part = "word/document.xml"}),
              "The part \"word/document.xml\" that the package names as its main document is no document: it holds "
              "no element, so it is not read as the brief.");
}

TEST(DocxReader, RefusesADeflateBombAtTheLimit) {
    const std::string huge(kMaxDocumentPartBytes + 1, '<');
    std::string bomb = single_entry(huge, true);
    EXPECT_LT(bomb.size(), 100'000u);
    // Declared within the limit, inflating beyond it.
    put_u32(bomb, bomb.size() - 22 - 46 - 17 + 24, 1000);
    EXPECT_EQ(read_docx_paragraphs(bomb).error(), DocxReadError{Kind::EntryTooLarge});
    // Exactly the limit inflates; the text is scanned (and holds no paragraph).
    std::string at_limit = "<w:document>";
    at_limit.resize(kMaxDocumentPartBytes, '<');
    EXPECT_EQ(read_docx_paragraphs(single_entry(at_limit, true))->size(), 0u);
}

TEST(DocxReader, EndRecordLiesBehindAtMostTheLargestComment) {
    std::string z = single_entry(body("<w:p/>"), false);
    put_u16(z, z.size() - 2, 0xFFFF);
    z.append(0xFFFF, 'c');
    EXPECT_EQ(read_docx_paragraphs(z)->size(), 1u);
    EXPECT_EQ(read_docx_paragraphs(z + "j").error(), DocxReadError{Kind::MalformedArchive});
}

TEST(DocxScanner, CollectsParagraphTextsAsTheDocumentHasThem) {
    const struct {
        std::string document;
        std::vector<std::string> paragraphs;
    } cases[] = {
        {"<w:p/><w:p></w:p><w:p><w:pPr/></w:p>", {"", "", ""}},
        {"<w:p><w:r><w:t>a</w:t><w:tab/><w:t xml:space=\"preserve\">b </w:t></w:r></w:p>", {"a\tb "}},
        {"<w:p><w:pPr><w:tabs><w:tab w:val=\"left\" w:pos=\"720\"/></w:tabs></w:pPr><w:r><w:t>x</w:t><w:br/>"
         "<w:cr/><w:t>y</w:t></w:r></w:p>",
         {"x\n\ny"}},
        // As word processors save the two hyphens a draft line may hold.
        {"<w:p><w:r><w:t>M\u00FCller</w:t></w:r><w:r><w:rPr><w:lang w:val=\"de-DE\"/></w:rPr><w:noBreakHyphen/>"
         "<w:t>L\u00FCdenscheidt</w:t></w:r></w:p><w:p><w:r><w:t>Schiffahrts</w:t><w:softHyphen/>"
         "<w:t>gesellschaft</w:t><w:noBreakHyphenX/></w:r></w:p>",
         {"M\u00FCller\u2011L\u00FCdenscheidt", "Schiffahrts\u00ADgesellschaft"}},
        {"<w:p><w:proofErr/><w:r><w:delText>gone</w:delText><w:instrText>F</w:instrText><w:t/><w:t>k</w:t></w:r>"
         "</w:p>",
         {"k"}},
        {"<w:tbl><w:tc><w:p><w:t>cell</w:t></w:p></w:tc></w:tbl><w:p><w:t>a\r\nb</w:t></w:p>", {"cell", "a b"}},
        {"<w:p><w:t>&amp;lt;&#65;&#x41;&#X41;&#+65;&#-65;&#xD800;&#;&nbsp;& x</w:t></w:p>",
         {"&lt;AAAA&#-65;&#xD800;&#;&nbsp;& x"}},
        {"<w:p><w:t>done</w:t></w:p><w:p><w:t>cut off", {"done"}},
        {"<w:p", {}},
        // A CDATA section is its text as written; a comment inside a text is none.
        {"<w:p><w:t>a<![CDATA[<b> &amp; ]]>c<!-- d --></w:t ></w:p>", {"a<b> &amp; c"}},
        {"<w:p><w:t><![CDATA[x]]]]><![CDATA[>]]></w:t></w:p>", {"x]]>"}},
        // Pending deletions read as accepted: deleted runs hold no tab or
        // break, and a deleted paragraph mark joins the next paragraph.
        {"<w:p><w:r><w:t>a</w:t></w:r><w:del><w:r><w:tab/><w:br/><w:delText>x</w:delText></w:r></w:del>"
         "<w:moveFrom><w:r><w:tab/></w:r></w:moveFrom><w:r><w:tab/><w:t>b</w:t></w:r></w:p>",
         {"a\tb"}},
        {"<w:p><w:pPr><w:rPr><w:del w:id=\"1\"/></w:rPr></w:pPr><w:r><w:t>a</w:t></w:r><w:del><w:r><w:delText>x"
         "</w:delText></w:r></w:del></w:p><w:p><w:pPr><w:rPr><w:moveFrom/></w:rPr></w:pPr></w:p><w:p><w:t>b</w:t>"
         "</w:p><w:p><w:t>c</w:t></w:p>",
         {"ab", "c"}},
        // One deleted before a table, or last in a cell or the body, stands
        // where it is; one deleted whole is gone.
        {"<w:p><w:pPr><w:rPr><w:del/></w:rPr></w:pPr><w:t>a</w:t></w:p><w:tbl><w:tr><w:tc><w:p><w:pPr><w:rPr>"
         "<w:del/></w:rPr></w:pPr><w:t>b</w:t></w:p></w:tc><w:tc><w:p><w:t>c</w:t></w:p></w:tc></w:tr></w:tbl>"
         "<w:p><w:pPr><w:rPr><w:del/></w:rPr></w:pPr></w:p><w:p><w:pPr><w:rPr><w:del/></w:rPr></w:pPr><w:t>d</w:t>"
         "</w:p>",
         {"a", "b", "c", "d"}},
        // A content control showing its placeholder holds none of its text;
        // one that shows the person's text, or whose mark is off, keeps it.
        {"<w:p><w:r><w:t xml:space=\"preserve\">Az. </w:t></w:r><w:sdt><w:sdtPr><w:placeholder><w:docPart "
         "w:val=\"DefaultPlaceholder\"/></w:placeholder><w:showingPlcHdr/></w:sdtPr><w:sdtContent><w:r><w:t>Klicken "
         "oder tippen Sie hier, um Text einzugeben.</w:t><w:tab/></w:r></w:sdtContent></w:sdt></w:p>"
         "<w:sdt><w:sdtPr><w:showingPlcHdr/></w:sdtPr><w:sdtContent><w:p><w:sdt><w:sdtContent><w:r><w:t>x</w:t>"
         "</w:r></w:sdtContent></w:sdt></w:p></w:sdtContent></w:sdt>"
         "<w:p><w:sdt><w:sdtPr><w:showingPlcHdr w:val=\"false\"/></w:sdtPr><w:sdtContent><w:r><w:t>12 C 999/24"
         "</w:t></w:r></w:sdtContent></w:sdt><w:sdt><w:sdtContent><w:r><w:t>!</w:t></w:r></w:sdtContent></w:sdt>"
         "</w:p>",
         {"Az. ", "", "12 C 999/24!"}},
        // Elements are read by the namespace their prefix is bound to where
        // they stand: under another prefix, as the default namespace, and
        // not once the declaration's element has closed.
        {fmt::format("<ns0:document xmlns:ns0=\"{0}\"><ns0:body><ns0:p><ns0:r><ns0:t>a</ns0:t><ns0:br "
                     "ns0:type=\"page\"/></ns0:r></ns0:p><p xmlns=\"{0}\"><r><t>b</t><br type=\"page\"/><tab/>"
                     "</r></p><p><t>not</t></p><x:p xmlns:x=\"{0}\"><x:t>c</x:t></x:p><x:p><x:t>not</x:t></x:p>"
                     "<w:p xmlns:w=\"urn:other\"><w:t>not</w:t></w:p><w:p><w:t>d</w:t></w:p></ns0:body>"
                     "</ns0:document>",
                     kWordprocessingML),
         {"a", "b\t", "c", "d"}},
        // Of alternate content the first choice whose namespaces are all
        // understood, else the fallback: an emoji's symbol reference gives
        // way to its character, and what a skipped choice holds, alternate
        // content of its own included, is none of the text; a run it leaves
        // open does not carry the skip past its end.
        {"<w:p xmlns:w16se=\"http://schemas.microsoft.com/office/word/2015/wordml/symex\"><w:r><w:t>Colored:</w:t>"
         "</w:r><mc:AlternateContent><mc:Choice Requires=\"w16se\"><w:r><w16se:symEx w16se:font=\"Segoe UI "
         "Emoji\" w16se:char=\"2764\"/><w:r></mc:Choice><mc:Fallback><w:r><w:t>\u2764</w:t></w:r></mc:Fallback>"
         "</mc:AlternateContent><mc:AlternateContent><mc:Choice Requires=\"wps w16se\"><w:r><mc:AlternateContent>"
         "<mc:Choice Requires=\"wps\"><w:t>no</w:t></mc:Choice></mc:AlternateContent></w:r></mc:Choice>"
         "<mc:Choice Requires=\"wps\"><w:r><w:t>\U0001F60F</w:t></w:r></mc:Choice><mc:Fallback><w:r><w:t>no</w:t>"
         "</w:r></mc:Fallback></mc:AlternateContent><w:r><w:t>!</w:t></w:r></w:p>",
         {"Colored:\u2764\U0001F60F!"}},
        // A ruby reads as its base; its guide text is none of the paragraph's.
        {"<w:p><w:r><w:ruby><w:rubyPr><w:hps w:val=\"10\"/></w:rubyPr><w:rt><w:r><w:t>\u3068\u3046\u304D\u3087"
         "\u3046</w:t></w:r></w:rt><w:rubyBase><w:r><w:t>\u6771\u4EAC</w:t></w:r></w:rubyBase></w:ruby></w:r><w:r>"
         "<w:t>\u90FD</w:t></w:r></w:p>",
         {"\u6771\u4EAC\u90FD"}},
        // Blanks at the ends of a text element are the markup's layout unless
        // it preserves them.
        {"<w:p><w:r><w:t>6.34</w:t></w:r><w:r><w:t> (1.85, </w:t></w:r><w:r><w:t xml:space=\"preserve\"> kept "
         "</w:t><w:t>\t\r\n </w:t><w:t> in  side </w:t></w:r></w:p>",
         {"6.34(1.85, kept in  side"}},
    };
    for (const auto& c : cases) EXPECT_EQ(scan_document_paragraphs(c.document), c.paragraphs) << c.document;
    EXPECT_EQ(decode_xml_entities("&#0;&quot;&apos;&#x10FFFF;&#x110000;"),
              std::string("\0\"'\xF4\x8F\xBF\xBF", 7) + "&#x110000;");
}

// White space as word processors read it: xml:space holds for what its
// element holds, until an element within says otherwise, and is read with
// its references decoded; a line end inside a text element is a blank (a
// line break is an element of its own), as is a tab where white space is
// not preserved. A carriage return alone stays, as the export writes one.
TEST(DocxScanner, ReadsWhiteSpaceAsWordProcessorsDo) {
    const struct {
        std::string document;
        std::string paragraph;
    } cases[] = {
        {"<w:p><w:r><w:t>[</w:t></w:r><w:r xml:space=\"preserve\"><w:t> x </w:t></w:r><w:r><w:t> ]</w:t></w:r></w:p>",
         "[ x ]"},
        {"<w:p xml:space=\"preserve\"><w:r><w:t>[</w:t></w:r><w:r><w:t> y </w:t></w:r><w:r><w:t>]</w:t></w:r></w:p>",
         "[ y ]"},
        {"<w:p><w:r><w:t>[</w:t></w:r><w:r><w:t xml:space=\"&#112;reserve\"> z </w:t></w:r><w:r><w:t>]</w:t></w:r>"
         "</w:p>",
         "[ z ]"},
        {"<w:p xml:space=\"preserve\"><w:r xml:space=\"default\"><w:t> q </w:t></w:r><w:r><w:t xml:space=\"Preserve\">"
         " v </w:t></w:r><w:t> w </w:t></w:p>",
         "qv w "},
        {"<w:p><w:r><w:t>a\n  b</w:t></w:r><w:r><w:t xml:space=\"preserve\">|c\r\nd\t|</w:t></w:r></w:p>",
         "a   b|c d\t|"},
        {"<w:p><w:r><w:t>e\tf<![CDATA[\ng]]>&#10;h&#13;k</w:t></w:r><w:r><w:t xml:space=\"preserve\">i\rj</w:t>"
         "</w:r></w:p>",
         "e f g h\rki\rj"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(scan_document_paragraphs(c.document), std::vector<std::string>{c.paragraph}) << c.document;
    }
    // The setting of an element that has closed holds no more.
    EXPECT_EQ(scan_document_paragraphs("<w:p><w:r xml:space=\"preserve\"/><w:r><w:t> a </w:t></w:r></w:p>"
                                       "<w:p xml:space=\"preserve\"></w:p><w:p><w:t> b </w:t></w:p>"),
              (std::vector<std::string>{"a", "", "b"}));
}

TEST(DocxScanner, KeepsOnePastTheParagraphLimitAndCountsTheRest) {
    std::string document;
    for (std::size_t i = 0; i < kMaxImportedParagraphs + 10; ++i) document += "<w:p><w:t>x</w:t></w:p>";
    // A text box open across the limit still counts its paragraphs.
    document += "<w:p><w:t>y</w:t><w:txbxContent><w:p><w:t>z</w:t></w:p></w:txbxContent></w:p>";
    const ScannedDocument scanned = scan_document(document);
    EXPECT_EQ(scanned.paragraphs.size(), kMaxImportedParagraphs + 1);
    EXPECT_EQ(scanned.paragraph_count, kMaxImportedParagraphs + 12);
    EXPECT_EQ(scan_document("<w:p/><w:p><w:t>a</w:t></w:p>").paragraph_count, 2u);
}

// A document.xml whose body holds `unit` repeated to `size` bytes, between
// `open` and `close`.
std::string document_of(std::string_view open, std::string_view unit, std::string_view close, std::size_t size) {
    std::string document = fmt::format("<w:document><w:body>{}", open);
    document.reserve(size + 64);
    while (document.size() < size) document += unit;
    return document + fmt::format("{}</w:body></w:document>", close);
}

// Paragraph properties opened and never closed, or whose tag never ends,
// elements nested without end that each declare a namespace, and a run of
// paragraphs each with its mark deleted (all joining the next) are read. How
// long they take beside a well-formed document of the same size (the reader
// is linear in any input) is measured by bench_docx_unclosed.
TEST(DocxReader, ReadsUnclosedPropertiesOfAnySize) {
    constexpr std::size_t kSize = std::size_t{4} << 20;
    const struct {
        std::string_view open;
        std::string_view unit;
        std::string_view close;
    } cases[] = {
        {"<w:p>", "<w:pPr>x", "</w:p>"},
        {"<w:p>", "<w:pPr ", "</w:p>"},
        {"", "<x:a xmlns:x=\"urn:x\" xmlns=\"urn:y\">", ""},
        {"", "<w:p><w:pPr><w:rPr><w:del/></w:rPr></w:pPr><w:r><w:t>Absatz mit Text</w:t></w:r></w:p>", "<w:p/>"},
    };
    for (const auto& c : cases) {
        const std::string document = document_of(c.open, c.unit, c.close, kSize);
        const zip::StoredMember member{"word/document.xml", document};
        const auto docx = zip::write_stored_zip(std::span(&member, 1));
        ASSERT_TRUE(docx.has_value());
        EXPECT_TRUE(read_docx_paragraphs(*docx).has_value()) << c.unit;
    }
}

std::vector<ExportedParagraph> exported(std::vector<std::string> texts) {
    std::vector<ExportedParagraph> out;
    for (auto& t : texts) out.push_back({std::move(t), "sachverhalt", {"c1"}, true});
    return out;
}

std::string kinds(const ReimportDiff& diff) {
    std::string out;
    for (const auto& c : diff.changes) {
        const char letter = "UEAR"[static_cast<int>(c.kind)];
        out += fmt::format("{}({}>{}) ", letter, c.exported_text.value_or("-"), c.imported_text.value_or("-"));
    }
    return out;
}

// The text box of a letter head as word processors write it: the drawing as
// the choice, the same box in VML as the fallback, both holding `text`.
std::string text_box(std::string_view text) {
    const std::string box = fmt::format("<w:txbxContent><w:p><w:r><w:t>{}</w:t></w:r></w:p></w:txbxContent>", text);
    return fmt::format(
        "<w:r><mc:AlternateContent><mc:Choice Requires=\"wps\"><w:drawing><wp:anchor><a:graphic><a:graphicData>"
        "<wps:wsp><wps:txbx>{}</wps:txbx></wps:wsp></a:graphicData></a:graphic></wp:anchor></w:drawing></mc:Choice>"
        "<mc:Fallback><w:pict><v:rect><v:textbox>{}</v:textbox></v:rect></w:pict></mc:Fallback>"
        "</mc:AlternateContent></w:r>",
        box, box);
}

// An export whose paragraphs a word processor gave page breaks, a text box,
// and what the paragraphs cannot carry: each form reads back as the lawyer
// sees it, and the rest is counted, not lost without a word.
TEST(DocxReimport, ReadsBreaksAndTextBoxesAndCountsWhatItLeavesOut) {
    const DraftArtifact artifact = artifact_of(
        {section("briefkopf", "An das Amtsgericht K\u00F6ln"), section("sachverhalt", "Erster Satz\nZweiter Satz")});
    const std::string head = R"(<w:p><w:r><w:t xml:space="preserve">An das Amtsgericht Köln</w:t></w:r></w:p>)";
    const std::string first = R"(<w:p><w:r><w:t xml:space="preserve">Erster Satz</w:t></w:r></w:p>)";
    const std::string second = R"(<w:p><w:r><w:t xml:space="preserve">Zweiter Satz</w:t></w:r></w:p>)";
    const std::string sections = "<w:sectPr/>";
    const std::string unchanged =
        "U(An das Amtsgericht K\u00F6ln>An das Amtsgericht K\u00F6ln) U(Erster Satz>Erster Satz) "
        "U(Zweiter Satz>Zweiter Satz) ";
    const struct {
        const char* name;
        const std::string& paragraph;  // the exported paragraph the word processor rewrote
        std::string as_saved;
        std::string changes;
        DocxLeftOut left_out;
    } cases[] = {
        {"page break ending a paragraph",
         first,
         R"(<w:p><w:r><w:t>Erster Satz</w:t><w:br w:type="page"/></w:r></w:p>)",
         unchanged,
         {}},
        {"page break in a run of its own",
         second,
         R"(<w:p><w:r><w:br w:type="page"/></w:r><w:r><w:t>Zweiter Satz</w:t></w:r></w:p>)",
         unchanged,
         {}},
        {"page break before, from the style",
         second,
         R"(<w:p><w:pPr><w:pageBreakBefore/></w:pPr><w:r><w:lastRenderedPageBreak/><w:t>Zweiter Satz</w:t></w:r></w:p>)",
         unchanged,
         {}},
        {"column break",
         first,
         R"(<w:p><w:r><w:t>Erster Satz</w:t><w:br w:clear='all' w:type='column'/></w:r></w:p>)",
         unchanged,
         {}},
        {"line break",
         first,
         R"(<w:p><w:r><w:t>Erster</w:t><w:br/><w:t>Satz</w:t></w:r></w:p>)",
         "U(An das Amtsgericht K\u00F6ln>An das Amtsgericht K\u00F6ln) E(Erster Satz>Erster\nSatz) "
         "U(Zweiter Satz>Zweiter Satz) ",
         {}},
        {"text wrapping break",
         first,
         R"(<w:p><w:r><w:t>Erster</w:t><w:br w:type="textWrapping"/><w:t>Satz</w:t></w:r></w:p>)",
         "U(An das Amtsgericht K\u00F6ln>An das Amtsgericht K\u00F6ln) E(Erster Satz>Erster\nSatz) "
         "U(Zweiter Satz>Zweiter Satz) ",
         {}},
        {"text box between the host's words",
         head,
         R"(<w:p><w:r><w:t xml:space="preserve">An das </w:t></w:r>)" + text_box("EILT") +
             R"(<w:r><w:t>Amtsgericht Köln</w:t></w:r></w:p>)",
         "U(An das Amtsgericht K\u00F6ln>An das Amtsgericht K\u00F6ln) A(->EILT) U(Erster Satz>Erster Satz) "
         "U(Zweiter Satz>Zweiter Satz) ",
         {}},
        {"comment",
         first,
         R"(<w:p><w:commentRangeStart w:id="0"/><w:r><w:t>Erster Satz</w:t></w:r><w:commentRangeEnd w:id="0"/>)"
         R"(<w:r><w:commentReference w:id="0"/></w:r></w:p>)",
         unchanged,
         {.comments = 1}},
        {"footnote and endnote",
         first,
         R"(<w:p><w:r><w:t>Erster Satz</w:t></w:r><w:r><w:footnoteReference w:id="1"/></w:r>)"
         R"(<w:r><w:endnoteReference w:id="1"/></w:r><w:r><w:footnoteReference w:id="2"/></w:r></w:p>)",
         unchanged,
         {.footnotes = 2, .endnotes = 1}},
        {"picture, its fallback not counted again",
         first,
         R"(<w:p><w:r><w:t>Erster Satz</w:t></w:r><w:r><mc:AlternateContent><mc:Choice Requires="wps"><w:drawing>)"
         R"(<wp:inline><a:graphic><a:graphicData><pic:pic><pic:blipFill/></pic:pic></a:graphicData></a:graphic>)"
         R"(</wp:inline></w:drawing></mc:Choice><mc:Fallback><w:pict><v:shape><v:imagedata r:id="rId9"/>)"
         R"(</v:shape></w:pict></mc:Fallback></mc:AlternateContent></w:r></w:p>)",
         unchanged,
         {.pictures = 1}},
        {"symbol",
         first,
         R"(<w:p><w:r><w:t>Erster Satz</w:t><w:sym w:font="Wingdings" w:char="F0FC"/></w:r></w:p>)",
         unchanged,
         {.symbols = 1}},
        {"pending insertion and deletion",
         first,
         R"(<w:p><w:pPr><w:rPr><w:ins w:id="3" w:author="RA"/></w:rPr></w:pPr><w:r><w:t xml:space="preserve">)"
         R"(Erster </w:t></w:r>)"
         R"(<w:del w:id="4" w:author="RA"><w:r><w:delText>kurzer </w:delText></w:r></w:del>)"
         R"(<w:ins w:id="5" w:author="RA"><w:r><w:t>Satz</w:t></w:r></w:ins></w:p>)",
         unchanged,
         {.tracked_changes = 2}},
        {"a paragraph deleted whole with changes tracked",
         second,
         R"(<w:p><w:pPr><w:rPr><w:del w:id="6" w:author="RA"/></w:rPr></w:pPr><w:del w:id="7" w:author="RA">)"
         R"(<w:r><w:delText>Zweiter Satz</w:delText></w:r></w:del></w:p>)",
         "U(An das Amtsgericht K\u00F6ln>An das Amtsgericht K\u00F6ln) U(Erster Satz>Erster Satz) "
         "R(Zweiter Satz>-) ",
         {.tracked_changes = 1}},
        // Word's shape of a join and of a split with changes tracked: only
        // the paragraph mark changed, each one change.
        {"tracked join",
         first,
         R"(<w:p><w:pPr><w:rPr><w:del w:id="8" w:author="RA"/></w:rPr></w:pPr><w:r><w:t xml:space="preserve">)"
         R"(Erster Satz </w:t></w:r></w:p>)",
         "U(An das Amtsgericht K\u00F6ln>An das Amtsgericht K\u00F6ln) E(Erster Satz>Erster Satz Zweiter Satz) "
         "R(Zweiter Satz>-) ",
         {.tracked_changes = 1}},
        {"tracked split",
         first,
         R"(<w:p><w:pPr><w:rPr><w:ins w:id="9" w:author="RA"/></w:rPr></w:pPr><w:r><w:t xml:space="preserve">)"
         R"(Erster </w:t></w:r></w:p><w:p><w:r><w:t>Satz</w:t></w:r></w:p>)",
         "U(An das Amtsgericht K\u00F6ln>An das Amtsgericht K\u00F6ln) E(Erster Satz>Erster ) A(->Satz) "
         "U(Zweiter Satz>Zweiter Satz) ",
         {.tracked_changes = 1}},
        // A row deleted with changes tracked reads as accepted, gone; marked
        // in its properties alone it is one change, and where Word marks its
        // runs too they are the change.
        {"table row deleted, its runs plain",
         second,
         R"(<w:tbl><w:tr><w:trPr><w:del w:id="10" w:author="RA"/></w:trPr><w:tc><w:p><w:r><w:t>Zweiter Satz</w:t>)"
         R"(</w:r></w:p></w:tc></w:tr></w:tbl>)",
         "U(An das Amtsgericht K\u00F6ln>An das Amtsgericht K\u00F6ln) U(Erster Satz>Erster Satz) "
         "R(Zweiter Satz>-) ",
         {.tracked_changes = 1}},
        {"table row deleted, its runs marked as well",
         second,
         R"(<w:tbl><w:tr><w:trPr><w:del w:id="10" w:author="RA"/></w:trPr><w:tc><w:p><w:pPr><w:rPr><w:del )"
         R"(w:id="11" w:author="RA"/></w:rPr></w:pPr><w:del w:id="12" w:author="RA"><w:r><w:delText>Zweiter Satz)"
         R"(</w:delText></w:r></w:del></w:p></w:tc></w:tr></w:tbl>)",
         "U(An das Amtsgericht K\u00F6ln>An das Amtsgericht K\u00F6ln) U(Erster Satz>Erster Satz) "
         "R(Zweiter Satz>-) ",
         {.tracked_changes = 1}},
        {"table row inserted, its runs plain",
         second,
         R"(<w:tbl><w:tr><w:trPr><w:ins w:id="10" w:author="RA"/></w:trPr><w:tc>)" + second +
             R"(</w:tc></w:tr></w:tbl>)",
         unchanged,
         {.tracked_changes = 1}},
        // A join beside an insertion in the same paragraph: two changes.
        {"tracked join and an insertion",
         first,
         R"(<w:p><w:pPr><w:rPr><w:del w:id="8" w:author="RA"/></w:rPr></w:pPr><w:r><w:t xml:space="preserve">)"
         R"(Erster Satz </w:t></w:r><w:ins w:id="9" w:author="RA"><w:r><w:t xml:space="preserve">neu </w:t></w:r>)"
         R"(</w:ins></w:p>)",
         "U(An das Amtsgericht K\u00F6ln>An das Amtsgericht K\u00F6ln) E(Erster Satz>Erster Satz neu Zweiter Satz) "
         "R(Zweiter Satz>-) ",
         {.tracked_changes = 2}},
        {"diagram, its text in parts of its own",
         first,
         R"(<w:p><w:r><w:t>Erster Satz</w:t></w:r><w:r><w:drawing><wp:inline><a:graphic><a:graphicData )"
         R"(uri="http://schemas.openxmlformats.org/drawingml/2006/diagram"><dgm:relIds xmlns:dgm="http://schemas.)"
         R"(openxmlformats.org/drawingml/2006/diagram" r:dm="rId4" r:lo="rId5" r:qs="rId6" r:cs="rId7"/>)"
         R"(</a:graphicData></a:graphic></wp:inline></w:drawing></w:r></w:p>)",
         unchanged,
         {.diagrams = 1}},
        {"header and footer of the section",
         sections,
         R"(<w:sectPr><w:headerReference w:type="default" r:id="rId8"/><w:headerReference w:type="first" )"
         R"(r:id="rId9"/><w:footerReference w:type="default" r:id="rId10"/><w:titlePg/></w:sectPr>)",
         unchanged,
         {.headers = 2, .footers = 1}},
        {"equation, its mathematics no text",
         first,
         R"(<w:p><w:r><w:t>Erster Satz</w:t></w:r><m:oMathPara><m:oMath><m:r><m:t>x=1</m:t></m:r></m:oMath>)"
         R"(</m:oMathPara></w:p>)",
         unchanged,
         {.equations = 1}},
        {"chart, its fallback picture not counted",
         first,
         R"(<w:p><w:r><w:t>Erster Satz</w:t></w:r><w:r><mc:AlternateContent><mc:Choice Requires="cx1">)"
         R"(<w:drawing><wp:inline><a:graphic><a:graphicData uri="http://schemas.microsoft.com/office/drawing/2014/)"
         R"(chartex"><cx:chart r:id="rId4"/></a:graphicData></a:graphic></wp:inline></w:drawing></mc:Choice>)"
         R"(<mc:Fallback><w:drawing><pic:pic/></w:drawing></mc:Fallback></mc:AlternateContent></w:r><w:r><w:drawing>)"
         R"(<wp:inline><a:graphic><a:graphicData><c:chart r:id="rId5"/></a:graphicData></a:graphic></wp:inline>)"
         R"(</w:drawing></w:r></w:p>)",
         unchanged,
         {.charts = 2}},
        {"embedded document", first, first + R"(<w:altChunk r:id="rId7"/>)", unchanged, {.embedded_documents = 1}},
        {"text as a CDATA section",
         first,
         R"(<w:p><w:r><w:t><![CDATA[Erster]]> <![CDATA[Satz]]></w:t></w:r></w:p>)",
         unchanged,
         {}},
        {"emptied form field showing its placeholder",
         first,
         R"(<w:p><w:r><w:t xml:space="preserve">Erster Satz</w:t></w:r><w:sdt><w:sdtPr><w:showingPlcHdr/>)"
         R"(</w:sdtPr><w:sdtContent><w:r><w:rPr><w:rStyle w:val="PlaceholderText"/></w:rPr><w:t>Klicken oder )"
         R"(tippen Sie hier, um Text einzugeben.</w:t></w:r></w:sdtContent></w:sdt></w:p>)",
         unchanged,
         {}},
    };
    const std::string exported = build_docx_parts(artifact, zpo_schriftsatz_skeleton()).parts[2].bytes;
    for (const auto& c : cases) {
        std::string document = exported;
        const std::size_t at = document.find(c.paragraph);
        ASSERT_NE(at, std::string::npos) << c.name;
        document.replace(at, c.paragraph.size(), c.as_saved);
        const auto read = read_docx_document(single_entry(document, false));
        ASSERT_TRUE(read) << c.name;
        EXPECT_EQ(read->left_out, c.left_out) << c.name;
        const auto diff = diff_reimported_paragraphs(artifact, zpo_schriftsatz_skeleton(), read->paragraphs);
        ASSERT_TRUE(diff) << c.name;
        EXPECT_EQ(kinds(*diff), c.changes) << c.name;
    }
}

// The export as programs write it that bind WordprocessingML to another
// prefix or make it the default namespace, with one text changed: read the
// same, the edit found. One whose root is in a namespace the reader does not
// know is refused, naming it, rather than read as a brief with every
// paragraph removed.
TEST(DocxReimport, ReadsElementsByTheNamespaceTheDocumentBinds) {
    const DraftArtifact artifact =
        artifact_of({section("briefkopf", "Kanzlei"), section("sachverhalt", "Erster\nZweiter")});
    std::string exported = build_docx_parts(artifact, zpo_schriftsatz_skeleton()).parts[2].bytes;
    exported.replace(exported.find(">Zweiter<"), 9, ">Zweiter Satz<");
    const auto rewritten = [&](std::string_view prefix, std::string_view declaration) {
        std::string document;
        for (std::size_t at = 0; at < exported.size();) {
            if (exported.compare(at, 3, "<w:") == 0 || exported.compare(at, 4, "</w:") == 0) {
                const bool closing = exported[at + 1] == '/';
                document += closing ? "</" : "<";
                document += prefix;
                at += closing ? 4 : 3;
            } else if (exported.compare(at, 8, "xmlns:w=") == 0) {
                document += declaration;
                at += 8;
            } else {
                document += exported[at++];
            }
        }
        return document;
    };
    const std::string edited = "U(Kanzlei>Kanzlei) U(Erster>Erster) E(Zweiter>Zweiter Satz) ";
    for (const auto& [prefix, declaration] :
         {std::pair{"w:", "xmlns:w="}, std::pair{"ns0:", "xmlns:ns0="}, std::pair{"", "xmlns="}}) {
        const std::string document = rewritten(prefix, declaration);
        const auto read = read_docx_document(single_entry(document, true));
        ASSERT_TRUE(read) << document;
        const auto diff = diff_reimported_paragraphs(artifact, zpo_schriftsatz_skeleton(), read->paragraphs);
        EXPECT_EQ(kinds(*diff), edited) << document;
    }

    const struct {
        std::string document;
        ForeignRoot root;
        std::string described;
    } foreign[] = {
        {rewritten("ns0:", R"(xmlns:ns0="urn:x" xmlns:w=)"),
         {"ns0:document", "urn:x"},
         "The document is not WordprocessingML: its root element <ns0:document> is in the namespace \"urn:x\", not "
         "in the WordprocessingML namespace, so its paragraphs cannot be read."},
        {rewritten("", "xmlns:w="),
         {"document", ""},
         "The document is not WordprocessingML: its root element <document> is in no namespace, not in the "
         "WordprocessingML namespace, so its paragraphs cannot be read."},
        {rewritten("ns0:", "xmlns:w="),
         {"ns0:document", ""},
         "The document is not WordprocessingML: its root element <ns0:document> is in no namespace, not in the "
         "WordprocessingML namespace, so its paragraphs cannot be read."},
    };
    for (const auto& c : foreign) {
        const auto read = read_docx_document(single_entry(c.document, false));
        ASSERT_FALSE(read) << c.document;
        EXPECT_EQ(read.error(), (DocxReadError{Kind::NotWordprocessingML, 0, c.root})) << c.document;
        EXPECT_EQ(describe(read.error()), c.described);
    }
    EXPECT_EQ(describe(DocxReadError{Kind::UnsupportedCompression, 12}),
              "The document part is compressed with method 12, which the re-import does not read.");
}

// A text box within a text box follows its own host, and a paragraph left
// open by the end of the text takes its boxes with it.
TEST(DocxScanner, BoxesFollowTheirHostsInOrder) {
    const std::string inner = "<w:p><w:r><w:t>b</w:t></w:r>" + text_box("c") + "</w:p>";
    const std::string outer = "<w:p><w:r><w:t>a</w:t></w:r><w:r><w:txbxContent>" + inner +
                              "<w:p><w:r><w:t>d</w:t></w:r></w:p></w:txbxContent></w:r><w:r><w:t>e</w:t></w:r></w:p>";
    EXPECT_EQ(scan_document_paragraphs(outer + "<w:p><w:t>f</w:t></w:p>"),
              (std::vector<std::string>{"ae", "b", "c", "d", "f"}));
    EXPECT_EQ(scan_document_paragraphs("<w:p><w:t>g</w:t></w:p><w:p><w:t>h</w:t>" + text_box("i")),
              (std::vector<std::string>{"g"}));
    EXPECT_EQ(scan_document_paragraphs("</w:p><w:p><!-- <w:t>no</w:t> --><w:t>j</w:t></w:p>"),
              (std::vector<std::string>{"j"}));
}

TEST(ReimportDiff, AlignsByLongestCommonSubsequenceWithItsTieRule) {
    const struct {
        std::vector<std::string> exported;
        std::vector<std::string> imported;
        std::string changes;
        std::uint32_t gaps;
    } cases[] = {
        {{"A", "B", "C"}, {"A", "X", "C"}, "U(A>A) E(B>X) U(C>C) ", 1},
        {{"A", "B"}, {"B", "A"}, "R(A>-) U(B>B) A(->A) ", 1},
        {{"A", "B", "C"}, {"A"}, "U(A>A) R(B>-) R(C>-) ", 0},
        {{"A"}, {"A", ""}, "U(A>A) A(->) ", 1},
        {{"A", "B"}, {"X", "Y", "Z"}, "E(A>X) E(B>Y) A(->Z) ", 3},
        {{"a"}, {"a "}, "E(a>a ) ", 1},
        {{}, {"x", "y", "z"}, "A(->x) A(->y) A(->z) ", 3},
        {{}, {}, "", 0},
        {{"A", "B", "A"}, {"A", "A"}, "U(A>A) R(B>-) U(A>A) ", 0},
    };
    for (const auto& c : cases) {
        const auto diff = diff_paragraphs(exported(c.exported), c.imported);
        ASSERT_TRUE(diff);
        EXPECT_EQ(kinds(*diff), c.changes);
        EXPECT_EQ(diff->gap_count, c.gaps);
        EXPECT_EQ(diff->gap_count, diff->edited + diff->added);
        EXPECT_EQ(diff->unchanged + diff->edited + diff->added + diff->removed, diff->changes.size());
    }
    const auto kept = diff_paragraphs(exported({"A", "B"}), {"A", "B"});
    EXPECT_EQ(kept->changes[1].carried_citations, std::vector<std::string>{"c1"});
    EXPECT_TRUE(kept->changes[1].keeps_open_facts);
}

TEST(ReimportDiff, BoundsTheAlignmentBeforeAllocating) {
    // 32,767 paragraphs on each side fill the table's bound exactly; one more is past it.
    EXPECT_EQ(alignment_table_bits(32'767, 32'767), kMaxAlignmentTableBits);
    EXPECT_GT(alignment_table_bits(32'768, 32'767), kMaxAlignmentTableBits);
    EXPECT_LE(alignment_table_bits(1'000, kMaxImportedParagraphs), kMaxAlignmentTableBits);

    const std::vector<std::string> many(kMaxImportedParagraphs + 1, "x");
    EXPECT_EQ(diff_paragraphs({}, many).error(), (ReimportDiffError{0, kMaxImportedParagraphs + 1}));
    std::vector<std::string> texts(32'768);
    for (std::size_t i = 0; i < texts.size(); ++i) texts[i] = std::to_string(i);
    const std::vector<std::string> others(32'768, "o");
    const auto refused = diff_paragraphs(exported(texts), others);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), (ReimportDiffError{32'768, 32'768}));
    EXPECT_EQ(describe(refused.error()),
              "The document has 32768 paragraphs, too many to compare with the 32768 of the exported draft.");
    // An unchanged leading run needs no table, nor does a trailing one: an
    // edit at either end of such a brief is compared, one at both ends is
    // past the bound.
    EXPECT_TRUE(diff_paragraphs(exported(texts), texts).has_value());
    std::vector<std::string> start_edited = texts;
    start_edited.front() = "edited";
    std::vector<std::string> end_edited = texts;
    end_edited.back() = "edited";
    for (const auto& [imported, at] :
         {std::pair{&start_edited, std::size_t{0}}, std::pair{&end_edited, texts.size() - 1}}) {
        const auto diff = diff_paragraphs(exported(texts), *imported);
        ASSERT_TRUE(diff) << at;
        EXPECT_EQ(diff->unchanged, texts.size() - 1) << at;
        ASSERT_EQ(diff->changes.size(), texts.size()) << at;
        EXPECT_EQ(diff->changes[at].kind, ParagraphChangeKind::Edited) << at;
        EXPECT_EQ(diff->changes[at].imported_text, "edited") << at;
    }
    std::vector<std::string> both_edited = start_edited;
    both_edited.back() = "edited";
    EXPECT_EQ(diff_paragraphs(exported(texts), both_edited).error(), (ReimportDiffError{32'768, 32'768}));
}

TEST(ReimportPacket, StagesGroupsChecksAndTheRenderedText) {
    const std::string sixty(60, 'x');
    const auto diff = diff_paragraphs(exported({"A", "B", "C"}), {"A", sixty + "y", "C", sixty});
    const ReimportStagingInput input{"packet-1", "draft:1", "checkpoint-1", "packet-1-audit", "docx-reimport-packet-1",
                                     5};
    const auto packet = build_reimport_packet(*diff, input);
    ASSERT_TRUE(packet);
    ASSERT_EQ(packet->change_items.size(), 2u);
    EXPECT_EQ(packet->change_items[0].id, "reimport-1");
    EXPECT_EQ(packet->change_items[0].title, "Edited (re-anchor needed): " + sixty + "...");
    EXPECT_EQ(packet->change_items[1].id, "reimport-3");
    EXPECT_EQ(packet->change_items[1].title, "Added (re-anchor needed): " + sixty);
    ASSERT_EQ(packet->checks.size(), 2u);
    EXPECT_EQ(packet->checks[0].name, "re-anchor: " + sixty + "...");
    EXPECT_EQ(packet->checks[1].detail, "Inserted span has no exported origin; re-anchor it before Apply.");
    EXPECT_EQ(packet->evidence_refs, (std::vector<contracts::EvidenceRef>{{"c1", "section=sachverhalt;para=A"}}));
    const auto& write = std::get<contracts::PatchSetProposal>(packet->proposal).structured_writes.at(0);
    EXPECT_EQ(write.rendered, "A\n" + sixty + "y\nC\n" + sixty);

    // The review shows each group's whole paragraph, uncut, and names the check that is its own.
    EXPECT_EQ(reimport_group_details(*diff),
              (std::vector<ReimportGroupDetail>{{"reimport-1", "B", sixty + "y", packet->checks[0].name},
                                                {"reimport-3", std::nullopt, sixty, packet->checks[1].name}}));
    EXPECT_EQ(reimport_group_details(*diff_paragraphs(exported({"A", "B"}), {"A"})),
              (std::vector<ReimportGroupDetail>{{"reimport-1", "B", std::nullopt, std::nullopt}}));

    const auto removed = build_reimport_packet(*diff_paragraphs(exported({"A", "B"}), {"A"}), input);
    EXPECT_EQ(removed->change_items[0].summary, "An exported paragraph (section sachverhalt) deleted in Word.");
    EXPECT_TRUE(removed->checks.empty());
    EXPECT_FALSE(build_reimport_packet(*diff_paragraphs(exported({"A"}), {"A"}), input).has_value());
    EXPECT_EQ(truncate_excerpt(std::string(61, 'a')), std::string(60, 'a') + "...");
    std::string umlauts;
    for (int i = 0; i < 60; ++i) umlauts += "\xC3\xA4";
    EXPECT_EQ(truncate_excerpt(umlauts), umlauts);
    EXPECT_EQ(truncate_excerpt(umlauts + "b"), umlauts + "...");
}

// Apply writes the paragraphs alone, so what else the file holds is named in
// a check of its own that a person must sign off.
TEST(ReimportPacket, NamesWhatTheFileHoldsBeyondItsParagraphsInACheck) {
    const struct {
        DocxLeftOut left_out;
        const char* named;
    } cases[] = {
        {{}, ""},
        {{.comments = 1}, "1 comment"},
        {{.footnotes = 2, .tracked_changes = 1}, "2 footnotes and 1 pending tracked change"},
        {{1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1},
         "1 comment, 1 footnote, 1 endnote, 1 header, 1 footer, 1 picture, 1 chart, 1 equation, 1 symbol, "
         "1 embedded document and 1 pending tracked change"},
        {{.pictures = 3, .symbols = 2}, "3 pictures and 2 symbols"},
        {{.headers = 2, .footers = 1}, "2 headers and 1 footer"},
        {{.charts = 2, .equations = 3, .embedded_documents = 2}, "2 charts, 3 equations and 2 embedded documents"},
        {{.pictures = 1, .charts = 1, .diagrams = 2}, "1 picture, 1 chart and 2 diagrams"},
    };
    for (const auto& c : cases) EXPECT_EQ(describe_left_out(c.left_out), c.named);

    ReimportStagingInput input{"packet-1", "draft:1", "checkpoint-1", "packet-1-audit", "docx-reimport-packet-1", 5};
    input.left_out = {.comments = 1, .tracked_changes = 2};
    const auto packet = build_reimport_packet(*diff_paragraphs(exported({"A", "B"}), {"A"}), input);
    ASSERT_TRUE(packet);
    EXPECT_EQ(packet->checks,
              (std::vector<contracts::ReviewCheck>{
                  {std::string(kLeftOutCheckName),
                   "The document holds 1 comment and 2 pending tracked changes that the re-import does not take; "
                   "check the document before Apply.",
                   contracts::CheckStatus::NeedsHumanCheckoff}}));
}

}  // namespace
}  // namespace tavrins::drafting
