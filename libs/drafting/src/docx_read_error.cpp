#include "tavrins/drafting/docx_reader.hpp"

#include <string>

#include <fmt/format.h>

namespace tavrins::drafting {

std::string describe(const DocxReadError& error) {
    switch (error.kind) {
        case DocxReadError::Kind::MalformedArchive:
            return "The file is no readable .docx: its ZIP container is damaged.";
        case DocxReadError::Kind::DocumentPartMissing:
            return "The file is no .docx: it holds no word/document.xml.";
        case DocxReadError::Kind::UnsupportedCompression:
            return fmt::format("The document part is compressed with method {}, which the re-import does not read.",
                               error.method);
        case DocxReadError::Kind::EntryTooLarge:
            return "The document part is larger than the 64 MiB the re-import reads.";
        case DocxReadError::Kind::CrcMismatch:
            return "The document part is damaged: its checksum does not match.";
        case DocxReadError::Kind::DocumentNotUtf8:
            return "The document part is not UTF-8 text.";
        case DocxReadError::Kind::NotWordprocessingML:
            break;
    }
    const std::string where = error.root.namespace_uri.empty()
                                  ? std::string("no namespace")
                                  : fmt::format("the namespace \"{}\"", error.root.namespace_uri);
    return fmt::format(
        "The document is not WordprocessingML: its root element <{}> is in {}, not in the WordprocessingML "
        "namespace, so its paragraphs cannot be read.",
        error.root.element, where);
}

}  // namespace tavrins::drafting
