// The document reader against Info-ZIP's unzip on one edited brief: a .docx
// whose deflated word/document.xml holds about 20 MB of WordprocessingML in
// many paragraphs, marked up the way a word processor saves them (paragraph
// and run properties, tabs, entities, umlauts). Ours reads the file and
// returns the paragraph texts; unzip inflates the same part to /dev/null.
//
//   bench_docx_read [megabytes] [runs]    (default 20 MB, 7 runs)
//
// Prints both medians and the ratio (ours / unzip); the goal is 1.5 or less.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "bench_support.hpp"

#include "tavrins/drafting/docx_reader.hpp"
#include "tavrins/platform/process.hpp"

namespace fs = std::filesystem;
using namespace tavrins;

namespace {

using bench::die;
using bench::seconds;

// One shell command line; the only paths in it are the bench's own, quoted.
void shell(const std::string& line) {
    auto out = platform::run_process({"sh", "-c", line}, platform::current_environment());
    if (!out) die(out.error().text());
    if (!out->succeeded()) die(fmt::format("`{}` failed: {}", line, out->stderr_bytes));
}

void write_bytes(const fs::path& path, const std::string& bytes) {
    fs::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary);
    out << bytes;
    if (!out.flush()) die("cannot write " + path.string());
}

std::string read_bytes(const fs::path& path) {
    std::string bytes(fs::file_size(path), '\0');
    std::ifstream in(path, std::ios::binary);
    if (!in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()))) die("cannot read " + path.string());
    return bytes;
}

double median_of(int runs, const std::function<void()>& work) {
    std::vector<double> times;
    for (int i = 0; i < runs; ++i) times.push_back(seconds(work));
    std::ranges::sort(times);
    return times[times.size() / 2];
}

// One paragraph as a word processor saves it: properties, two runs, a tab
// between them, a few entities; `n` keeps the texts apart.
std::string paragraph(std::size_t n) {
    static constexpr std::string_view kWords[] = {
        "Die",   "Beklagte", "wird",       "verurteilt,", "an",    "den",    "Kläger", "EUR",
        "&amp;", "Zinsen",   "&quot;p.a.", "&quot;",      "nebst", "Kosten", "gemäß",  "§ 91 ZPO",
        "zu",    "zahlen",   "Beweis:",    "Zeugnis",     "des",   "Herrn",  "Müller", "&lt;Anlage&gt;",
    };
    // A fixed pseudo-random mix, so the part deflates about as well as prose.
    std::uint64_t state = n * 0x9E3779B97F4A7C15u + 1;
    const auto next = [&] {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        return state;
    };
    std::string words;
    for (std::size_t w = 0; w < 28; ++w) {
        if (w > 0) words.push_back(' ');
        const std::uint64_t pick = next();
        if (pick % 5 == 0) {
            words.append(fmt::format("{}", pick % 100'000));
        } else {
            words.append(kWords[pick % std::size(kWords)]);
        }
    }
    return fmt::format(
        R"(<w:p w:rsidR="00A1{0:04X}" w:rsidRDefault="00A1{0:04X}"><w:pPr><w:pStyle w:val="Textkoerper"/>)"
        R"(<w:tabs><w:tab w:val="left" w:pos="709"/></w:tabs><w:spacing w:after="140" w:line="276"/>)"
        R"(<w:rPr><w:lang w:val="de-DE"/></w:rPr></w:pPr><w:r><w:rPr><w:lang w:val="de-DE"/></w:rPr>)"
        R"(<w:t xml:space="preserve">{1}. </w:t></w:r><w:r><w:tab/></w:r><w:r><w:rPr><w:lang w:val="de-DE"/></w:rPr>)"
        R"(<w:t xml:space="preserve">{2}</w:t></w:r></w:p>)",
        n & 0xFFFF, n + 1, words);
}

}  // namespace

int main(int argc, char** argv) {
    const long megabytes = argc > 1 ? std::atol(argv[1]) : 20;
    const int runs = argc > 2 ? std::atoi(argv[2]) : 7;
    if (megabytes < 1 || runs < 1) die("usage: bench_docx_read [megabytes >= 1] [runs >= 1]");

    const bench::TempFolder folder("docx");
    const fs::path& work = folder.path();
    const fs::path tree = work / "tree";

    std::string document =
        R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)"
        R"(<w:document xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main"><w:body>)";
    const std::size_t target = static_cast<std::size_t>(megabytes) * 1'000'000;
    std::size_t paragraphs = 0;
    while (document.size() < target) document.append(paragraph(paragraphs++));
    document.append("<w:sectPr/></w:body></w:document>");
    if (paragraphs > drafting::kMaxImportedParagraphs) {
        die(fmt::format("{} paragraphs: more than the reader keeps; use fewer megabytes", paragraphs));
    }
    write_bytes(tree / "word" / "document.xml", document);
    write_bytes(tree / "[Content_Types].xml", R"(<?xml version="1.0"?><Types/>)");
    const fs::path docx = work / "brief.docx";
    shell(fmt::format("cd '{}' && zip -q -9 -X -nw '{}' '[Content_Types].xml' word/document.xml", tree.string(),
                      docx.string()));

    std::size_t read = 0;
    const double ours = median_of(runs, [&] {
        const std::string file = read_bytes(docx);
        auto texts = drafting::read_docx_paragraphs(file);
        if (!texts) die("the reader refused the document");
        read = texts->size();
    });
    if (read != paragraphs) die(fmt::format("read {} paragraphs of {}", read, paragraphs));
    const std::string unzip = fmt::format("unzip -p '{}' word/document.xml > /dev/null", docx.string());
    const double peer = median_of(runs, [&] { shell(unzip); });

    std::printf(
        "docx read (%zu paragraphs, %.1f MB document.xml, %.1f MB deflated file): ours %.3f s, unzip -p %.3f s, "
        "ratio %.2f (goal <= 1.5)\n",
        paragraphs, static_cast<double>(document.size()) / 1e6, static_cast<double>(fs::file_size(docx)) / 1e6, ours,
        peer, ours / peer);
    return 0;
}
