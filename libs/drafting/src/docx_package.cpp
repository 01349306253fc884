#include "tavrins/drafting/docx_reader.hpp"

#include <utility>

#include "tavrins/platform/text.hpp"
#include "tavrins/zip/container.hpp"

namespace tavrins::drafting {
namespace {

using Kind = DocxReadError::Kind;

constexpr std::string_view kDocumentPartName = "word/document.xml";
constexpr std::uint8_t kMethodStored = 0;
constexpr std::uint8_t kMethodDeflate = 8;

std::unexpected<DocxReadError> fail(Kind kind, std::uint16_t method = 0) {
    return std::unexpected(DocxReadError{kind, method});
}

}  // namespace

std::expected<std::string, DocxReadError> read_zip_entry(std::string_view file, std::uint64_t local_header_offset,
                                                         std::uint16_t method, std::uint64_t compressed_size,
                                                         std::uint64_t uncompressed_size, std::uint32_t crc32) {
    const auto range = zip::local_data_range(file, local_header_offset, compressed_size);
    if (!range) return fail(Kind::MalformedArchive);
    if (uncompressed_size > kMaxDocumentPartBytes) return fail(Kind::EntryTooLarge);

    std::string data;
    if (method == kMethodStored) {
        data = std::string(range->in(file));
    } else if (method == kMethodDeflate) {
        auto inflated = zip::inflate_raw(range->in(file), kMaxDocumentPartBytes, uncompressed_size);
        if (!inflated) {
            return fail(inflated.error() == zip::InflateError::OutputTooLarge ? Kind::EntryTooLarge
                                                                              : Kind::MalformedArchive);
        }
        data = std::move(*inflated);
    } else {
        return fail(Kind::UnsupportedCompression, method);
    }
    if (data.size() != uncompressed_size) return fail(Kind::MalformedArchive);
    if (zip::crc32(data) != crc32) return fail(Kind::CrcMismatch);
    return data;
}

std::expected<ScannedDocument, DocxReadError> read_docx_document(std::string_view file) {
    const auto end = zip::find_end_of_central_directory(file);
    if (!end) return fail(Kind::MalformedArchive);
    if (end->total_entries == 0) return fail(Kind::DocumentPartMissing);

    std::uint64_t at = end->directory_offset;
    for (std::uint32_t i = 0; i < end->total_entries; ++i) {
        const auto entry = zip::read_central_entry(file, at);
        if (!entry) return fail(Kind::MalformedArchive);
        if (entry->name == kDocumentPartName) {
            auto document = read_zip_entry(file, entry->local_header_offset, entry->method, entry->compressed_size,
                                           entry->uncompressed_size, entry->crc32);
            if (!document) return std::unexpected(document.error());
            if (!platform::is_valid_utf8(*document)) return fail(Kind::DocumentNotUtf8);
            ScannedDocument scanned = scan_document(*document);
            if (scanned.foreign_root) {
                return std::unexpected(DocxReadError{Kind::NotWordprocessingML, 0, std::move(*scanned.foreign_root)});
            }
            return scanned;
        }
        at = entry->next_offset;
    }
    return fail(Kind::DocumentPartMissing);
}

std::expected<std::vector<std::string>, DocxReadError> read_docx_paragraphs(std::string_view file) {
    auto document = read_docx_document(file);
    if (!document) return std::unexpected(document.error());
    return std::move(document->paragraphs);
}

}  // namespace tavrins::drafting
