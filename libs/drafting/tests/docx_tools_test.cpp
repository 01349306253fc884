// The export as other programs see it: unzip and Python's zipfile check the
// container, libxml2 the parts' well-formedness. (A word processor's view is
// docx_word_processor_test.cpp.)
#include <gtest/gtest.h>
#include <libxml/parser.h>

#include "docx_tools_fixture.hpp"
#include "tavrins/platform/process.hpp"

namespace tavrins::drafting {
namespace {

using DocxTools = DocxExportFolder;

// Runs a tool with a time limit; its output and exit status.
platform::ProcessOutput run(std::vector<std::string> argv) {
    argv.insert(argv.begin(), {"timeout", "180"});
    auto out = platform::run_process(argv, platform::current_environment());
    EXPECT_TRUE(out.has_value());
    return out ? *out : platform::ProcessOutput{};
}

TEST_F(DocxTools, UnzipAndPythonSeeTheStoredLayout) {
    const auto tested = run({"unzip", "-t", path("brief.docx").string()});
    EXPECT_EQ(tested.exit_code, 0) << tested.stdout_bytes;
    EXPECT_NE(tested.stdout_bytes.find("No errors detected"), std::string::npos);
    const auto python = run({"python3", "-c",
                             "import sys, zipfile\n"
                             "z = zipfile.ZipFile(sys.argv[1]); z.testzip()\n"
                             "for i in z.infolist(): print(i.filename, i.compress_type, i.date_time[:3], "
                             "i.flag_bits, i.file_size, i.CRC == __import__('zlib').crc32(z.read(i)))\n",
                             path("brief.docx").string()});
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

}  // namespace
}  // namespace tavrins::drafting
