// The document reader on malformed WordprocessingML against the same reader
// on a well-formed document of the same size: paragraph properties opened
// and never closed, or whose tag never ends, elements nested without end
// that each declare a namespace, and a run of paragraphs each with its mark
// deleted (all joining the next). The reader is linear in any input, so
// none of them costs much more than the well-formed one.
//
//   bench_docx_unclosed [megabytes] [runs]    (default 4 MiB, 3 runs)
//
// Prints the best time of each and its ratio to the well-formed document's;
// the goal is 20 or less.
#include <cstdio>
#include <cstdlib>
#include <span>
#include <string>
#include <string_view>

#include <fmt/format.h>

#include "bench_support.hpp"

#include "tavrins/drafting/docx_reader.hpp"
#include "tavrins/zip/container.hpp"

using namespace tavrins;

namespace {

using bench::die;

// A document.xml whose body holds `unit` repeated to `size` bytes, between
// `open` and `close`.
std::string document_of(std::string_view open, std::string_view unit, std::string_view close, std::size_t size) {
    std::string document = fmt::format("<w:document><w:body>{}", open);
    document.reserve(size + 64);
    while (document.size() < size) document += unit;
    return document + fmt::format("{}</w:body></w:document>", close);
}

// The quickest of `runs` reads of a .docx holding `document`.
bench::Samples read_times(const std::string& document, int runs) {
    const zip::StoredMember member{"word/document.xml", document};
    const auto docx = zip::write_stored_zip(std::span(&member, 1));
    if (!docx) die("cannot build the .docx");
    bench::Samples out;
    for (int i = 0; i < runs; ++i) {
        out.values.push_back(bench::seconds([&] {
            if (!drafting::read_docx_paragraphs(*docx)) die("the reader refused the document");
        }));
    }
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    const long megabytes = argc > 1 ? std::atol(argv[1]) : 4;
    const int runs = argc > 2 ? std::atoi(argv[2]) : 3;
    if (megabytes < 1 || runs < 1) die("usage: bench_docx_unclosed [megabytes >= 1] [runs >= 1]");
    const std::size_t size = static_cast<std::size_t>(megabytes) << 20;

    const double well_formed =
        read_times(document_of("",
                               "<w:p><w:pPr><w:jc w:val=\"left\"/></w:pPr><w:r><w:t>Absatz</w:t><w:tab/><w:t>mit "
                               "Text</w:t></w:r><w:r><w:t>und noch mehr Text in einem zweiten Lauf</w:t></w:r><w:r>"
                               "<w:t>und einem dritten</w:t></w:r><w:r><w:t>und einem vierten Lauf, damit der Absatz "
                               "lang genug ist</w:t></w:r></w:p>",
                               "", size),
                   runs)
            .best();
    const struct {
        std::string_view name;
        std::string_view open;
        std::string_view unit;
        std::string_view close;
    } cases[] = {
        {"unclosed properties", "<w:p>", "<w:pPr>x", "</w:p>"},
        {"unended tags", "<w:p>", "<w:pPr ", "</w:p>"},
        {"nested namespaces", "", "<x:a xmlns:x=\"urn:x\" xmlns=\"urn:y\">", ""},
        {"deleted marks", "", "<w:p><w:pPr><w:rPr><w:del/></w:rPr></w:pPr><w:r><w:t>Absatz mit Text</w:t></w:r></w:p>",
         "<w:p/>"},
    };
    std::printf("docx read of %ld MiB, load %s: well-formed %.3f s\n", megabytes, bench::load_average().c_str(),
                well_formed);
    for (const auto& c : cases) {
        const double best = read_times(document_of(c.open, c.unit, c.close, size), runs).best();
        std::printf("  %-20.*s %.3f s, ratio %.2f (goal <= 20)\n", static_cast<int>(c.name.size()), c.name.data(), best,
                    best / well_formed);
    }
    return 0;
}
