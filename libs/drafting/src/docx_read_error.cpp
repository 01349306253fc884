/*
 * Words a read error for the person importing the file. Most kinds return a message from within
 * the switch, while NotWordprocessingML breaks out of it to the text built at the end. The error's
 * method, part and root are read just for the kinds whose message names them.
 */
#include "tavrins/drafting/docx_reader.hpp"

#include <string>

#include <fmt/format.h>

namespace tavrins::drafting {

std::string describe(const DocxReadError& error) {
    switch (error.kind) {
        case DocxReadError::Kind::MalformedArchive:
            return "The file is no readable .docx: it is no ZIP container, or its container is damaged or cut off.";
        case DocxReadError::Kind::DocumentPartMissing:
            return "The file is no .docx: it holds no main document part.";
        case DocxReadError::Kind::UnsupportedCompression:
            // The number is the entry's own ZIP method, so an entry with method 12 reads
            // "compressed with method 12".
            return fmt::format("The document part is compressed with method {}, which the re-import does not read.",
                               error.method);
        case DocxReadError::Kind::EntryTooLarge:
            // The size is spelled out in the text and does not follow kMaxDocumentPartBytes, the
            // limit read_zip_entry applies; change both together.
            return "The document part is larger than the 64 MiB the re-import reads.";
        case DocxReadError::Kind::CrcMismatch:
            return "The document part is damaged: its checksum does not match.";
        case DocxReadError::Kind::DocumentNotUtf8:
            return "The document part is not UTF-8 text.";
        case DocxReadError::Kind::PasswordProtected:
            return "This document is password-protected: the re-import cannot read an encrypted document. Save it "
                   "without a password and import it again.";
        case DocxReadError::Kind::WordBinaryDocument:
            return "This is a Word 97-2003 document, not a .docx: the re-import reads only .docx. Save it as a Word "
                   "document (.docx) and import it again.";
        case DocxReadError::Kind::NotADocument:
            // An empty name means no root element was found; without this case the message would
            // speak of a root "<>". With a root "html" it says "<html>, not <w:document>".
            if (error.root.element.empty()) {
                return fmt::format(
                    "The part \"{}\" that the package names as its main document is no document: it holds no "
                    "element, so it is not read as the brief.",
                    error.part);
            }
            return fmt::format(
                "The part \"{}\" that the package names as its main document is no document: its root element is "
                "<{}>, not <w:document>, so it is not read as the brief.",
                error.part, error.root.element);
        case DocxReadError::Kind::NotWordprocessingML:
            break;
    }
    // A root without a namespace gets words of its own, since the quoted form would show an empty
    // pair of quotes.
    const std::string where = error.root.namespace_uri.empty()
                                  ? std::string("no namespace")
                                  : fmt::format("the namespace \"{}\"", error.root.namespace_uri);
    return fmt::format(
        "The document is not WordprocessingML: its root element <{}> is in {}, not in the WordprocessingML "
        "namespace, so its paragraphs cannot be read.",
        error.root.element, where);
}

}  // namespace tavrins::drafting
