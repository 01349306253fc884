// The export as other programs see it: unzip and Python's zipfile check the
// container, libxml2 the parts' well-formedness, and a headless word
// processor opens, converts and saves it; its save must re-import cleanly.
#include <gtest/gtest.h>
#include <libxml/parser.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "tavrins/drafting/brief_layout.hpp"
#include "tavrins/drafting/docx_export.hpp"
#include "tavrins/drafting/docx_reader.hpp"
#include "tavrins/drafting/reimport_diff.hpp"
#include "tavrins/platform/process.hpp"
#include "tavrins/zip/container.hpp"

namespace tavrins::drafting {
namespace {

namespace fs = std::filesystem;

DraftArtifact sample_artifact() {
    DraftArtifact a;
    a.artifact_id = "draft:t-1:p-2";
    a.workspace_id = "ws1";
    a.sections = {{"sachverhalt", "Der Kläger & die Beklagte <schließen> \"Verträge\"\nZweite\tZeile", {"c"}, "r", {}},
                  {"antraege", "Die Beklagte zu verurteilen\nKosten", {}, "r", {}},
                  {"beweis", "Zeugin M.", {}, "r", {}}};
    return a;
}

std::string read_all(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

class DocxTools : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() / ("tavrins-docx-" + std::to_string(::getpid()) + "-" +
                                            ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir_);
        fs::create_directories(dir_ / "out");
        paragraphs_ = brief_paragraphs(sample_artifact(), zpo_schriftsatz_skeleton());
        package_ = build_docx_parts(sample_artifact(), zpo_schriftsatz_skeleton());
        container_ = *write_stored_zip(package_.parts);
        std::ofstream(dir_ / "brief.docx", std::ios::binary) << container_;
    }
    void TearDown() override { fs::remove_all(dir_); }

    // Runs a tool with a time limit; its output and exit status.
    platform::ProcessOutput run(std::vector<std::string> argv) {
        argv.insert(argv.begin(), {"timeout", "180"});
        auto out = platform::run_process(argv, platform::current_environment());
        EXPECT_TRUE(out.has_value());
        return out ? *out : platform::ProcessOutput{};
    }

    // Converts with a private profile; soffice exits 0 even when it could not
    // load the file, so the caller checks the output file itself.
    fs::path convert(const fs::path& input, const std::string& filter, const std::string& extension) {
        run({"soffice", "-env:UserInstallation=file://" + (dir_ / "profile").string(), "--headless", "--convert-to",
             filter, "--outdir", (dir_ / "out").string(), input.string()});
        return dir_ / "out" / (input.stem().string() + "." + extension);
    }

    fs::path dir_;
    std::vector<std::string> paragraphs_;
    DocxPackage package_;
    std::string container_;
};

TEST_F(DocxTools, UnzipAndPythonSeeTheStoredLayout) {
    const auto tested = run({"unzip", "-t", (dir_ / "brief.docx").string()});
    EXPECT_EQ(tested.exit_code, 0) << tested.stdout_bytes;
    EXPECT_NE(tested.stdout_bytes.find("No errors detected"), std::string::npos);
    const auto python = run({"python3", "-c",
                             "import sys, zipfile\n"
                             "z = zipfile.ZipFile(sys.argv[1]); z.testzip()\n"
                             "for i in z.infolist(): print(i.filename, i.compress_type, i.date_time[:3], "
                             "i.flag_bits, i.file_size, i.CRC == __import__('zlib').crc32(z.read(i)))\n",
                             (dir_ / "brief.docx").string()});
    ASSERT_EQ(python.exit_code, 0) << python.stderr_bytes;
    std::string expected;
    for (const DocxPart& part : package_.parts) {
        expected += part.path + " 0 (1980, 1, 1) 0 " + std::to_string(part.bytes.size()) + " True\n";
    }
    EXPECT_EQ(python.stdout_bytes, expected);
}

TEST_F(DocxTools, EveryPartIsWellFormedXml) {
    for (const DocxPart& part : package_.parts) {
        xmlDocPtr doc = xmlReadMemory(part.bytes.data(), static_cast<int>(part.bytes.size()), part.path.c_str(),
                                      nullptr, XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
        EXPECT_NE(doc, nullptr) << part.path;
        xmlFreeDoc(doc);
    }
}

TEST_F(DocxTools, WordProcessorConvertsTheExport) {
    const fs::path pdf = convert(dir_ / "brief.docx", "pdf", "pdf");
    ASSERT_TRUE(fs::exists(pdf));
    EXPECT_TRUE(read_all(pdf).starts_with("%PDF"));

    const fs::path text = convert(dir_ / "brief.docx", "txt:Text (encoded):UTF8", "txt");
    ASSERT_TRUE(fs::exists(text));
    std::string lines = read_all(text);
    ASSERT_TRUE(lines.starts_with("\xEF\xBB\xBF"));
    lines.erase(0, 3);
    std::string expected;
    for (const std::string& p : paragraphs_) expected += p + "\n";
    EXPECT_EQ(lines, expected);
}

TEST_F(DocxTools, WordProcessorSaveReimportsUnchangedAndOneEditAsEdited) {
    const fs::path saved = convert(dir_ / "brief.docx", "docx", "docx");
    ASSERT_TRUE(fs::exists(saved));
    const std::string file = read_all(saved);
    ASSERT_NE(file, container_);

    // Its document part is deflated and carries properties, quote entities and tab elements.
    const auto end = zip::find_end_of_central_directory(file);
    ASSERT_TRUE(end);
    const auto entries = zip::walk_central_directory(file, *end, 64);
    ASSERT_TRUE(entries);
    std::string document;
    for (const auto& e : *entries) {
        if (e.name != "word/document.xml") continue;
        EXPECT_EQ(e.method, 8);
        document =
            *read_zip_entry(file, e.local_header_offset, e.method, e.compressed_size, e.uncompressed_size, e.crc32);
    }
    for (const char* marker : {"<w:pPr>", "&quot;", "<w:tab/>"}) {
        EXPECT_NE(document.find(marker), std::string::npos) << marker;
    }

    const auto read = read_docx_paragraphs(file);
    ASSERT_TRUE(read);
    const auto diff = diff_reimported_paragraphs(sample_artifact(), zpo_schriftsatz_skeleton(), *read);
    EXPECT_EQ(diff->unchanged, paragraphs_.size());
    EXPECT_EQ(diff->changes.size(), paragraphs_.size());

    // One word changed, the package otherwise as saved.
    const std::size_t word = document.find("Kosten");
    ASSERT_NE(word, std::string::npos);
    document.replace(word, 6, "Auslagen");
    std::vector<std::pair<std::string, std::string>> parts;
    for (const auto& e : *entries) {
        const std::string name(e.name);
        parts.emplace_back(name, name == "word/document.xml"
                                     ? document
                                     : *read_zip_entry(file, e.local_header_offset, e.method, e.compressed_size,
                                                       e.uncompressed_size, e.crc32));
    }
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
    const std::string container = *write_stored_zip(build_docx_parts(artifact, zpo_schriftsatz_skeleton()).parts);
    std::ofstream(dir_ / "hyphens.docx", std::ios::binary) << container;

    const fs::path saved = convert(dir_ / "hyphens.docx", "docx", "docx");
    ASSERT_TRUE(fs::exists(saved));
    const std::string file = read_all(saved);
    const auto end = zip::find_end_of_central_directory(file);
    ASSERT_TRUE(end);
    const auto entries = zip::walk_central_directory(file, *end, 64);
    ASSERT_TRUE(entries);
    std::string document;
    for (const auto& e : *entries) {
        if (e.name != "word/document.xml") continue;
        document =
            *read_zip_entry(file, e.local_header_offset, e.method, e.compressed_size, e.uncompressed_size, e.crc32);
    }
    for (const char* element : {"<w:noBreakHyphen/>", "<w:softHyphen/>"}) {
        EXPECT_NE(document.find(element), std::string::npos) << element;
    }

    const auto read = read_docx_paragraphs(file);
    ASSERT_TRUE(read);
    EXPECT_EQ(*read, brief_paragraphs(artifact, zpo_schriftsatz_skeleton()));
    const auto diff = diff_reimported_paragraphs(artifact, zpo_schriftsatz_skeleton(), *read);
    ASSERT_TRUE(diff);
    EXPECT_EQ(diff->unchanged, read->size());
    EXPECT_EQ(diff->gap_count, 0u);
}

}  // namespace
}  // namespace tavrins::drafting
