#include "tavrins/drafting/docx_reader.hpp"

#include <optional>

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

// What may follow an element name: white space, "/" or ">".
bool ends_name(char c) { return c == '\t' || c == '\n' || c == '\r' || c == ' ' || c == '/' || c == '>'; }

// Whether `text` at `at` holds `name` followed by a character that ends it.
bool element_named(std::string_view text, std::size_t at, std::string_view name) {
    return text.substr(at).starts_with(name) && at + name.size() < text.size() && ends_name(text[at + name.size()]);
}

// The first place of `needle` at or after a position, for positions that
// only move forward. A search is repeated only once the scan has passed
// what it found, so a text full of openers whose ends come late, or never,
// is still read once.
class ForwardFind {
public:
    ForwardFind(std::string_view text, std::string_view needle) : text_(text), needle_(needle) {}

    std::size_t at_or_after(std::size_t from) {
        if (!searched_ || from < from_ || (found_ != std::string_view::npos && found_ < from)) {
            found_ = text_.find(needle_, from);
            from_ = from;
            searched_ = true;
        }
        return found_;
    }

private:
    std::string_view text_;
    std::string_view needle_;
    std::size_t from_ = 0;
    std::size_t found_ = std::string_view::npos;
    bool searched_ = false;
};

// Word processors write these two hyphens as elements of their own, not as
// characters inside "w:t", even when the document had them as characters.
constexpr std::string_view kNonBreakingHyphen = "\u2011";
constexpr std::string_view kSoftHyphen = "\u00AD";

// The raw text of one paragraph's content: "w:t" contents as written, TAB
// and LF for tabs and breaks outside the paragraph properties, and the
// hyphen characters for the hyphen elements.
std::string collect_paragraph_text(std::string_view content) {
    std::string raw;
    std::size_t at = 0;
    std::size_t properties_end = 0;  // tabs and breaks before this are tab stops, not text
    ForwardFind tag_end(content, ">");
    ForwardFind properties_close(content, "</w:pPr>");
    while (true) {
        const std::size_t open = content.find("<w:", at);
        if (open == std::string_view::npos) break;
        const std::size_t name = open + 3;
        if (element_named(content, name, "t")) {
            const std::size_t close_of_tag = tag_end.at_or_after(open);
            if (close_of_tag == std::string_view::npos) break;
            if (content[close_of_tag - 1] == '/') {
                at = close_of_tag + 1;
                continue;
            }
            const std::size_t end = content.find("</w:t>", close_of_tag + 1);
            if (end == std::string_view::npos) break;
            raw.append(content.substr(close_of_tag + 1, end - close_of_tag - 1));
            at = end + 6;
            continue;
        }
        if (element_named(content, name, "pPr")) {
            const std::size_t close_of_tag = tag_end.at_or_after(open);
            if (close_of_tag != std::string_view::npos && content[close_of_tag - 1] != '/') {
                const std::size_t end = properties_close.at_or_after(close_of_tag);
                properties_end = end == std::string_view::npos ? content.size() : end;
            }
        } else if (open >= properties_end) {
            if (element_named(content, name, "tab")) {
                raw.push_back('\t');
            } else if (element_named(content, name, "br") || element_named(content, name, "cr")) {
                raw.push_back('\n');
            } else if (element_named(content, name, "noBreakHyphen")) {
                raw.append(kNonBreakingHyphen);
            } else if (element_named(content, name, "softHyphen")) {
                raw.append(kSoftHyphen);
            }
        }
        at = name;
    }
    return raw;
}

// A character reference's digits: one optional "+", then at least one digit,
// within 32 bits.
std::optional<std::uint32_t> parse_reference_number(std::string_view digits, std::uint32_t base) {
    if (digits.starts_with('+')) digits.remove_prefix(1);
    if (digits.empty()) return std::nullopt;
    std::uint64_t value = 0;
    for (const char c : digits) {
        std::uint32_t digit = 0;
        if (c >= '0' && c <= '9') {
            digit = static_cast<std::uint32_t>(c - '0');
        } else if (base == 16 && c >= 'a' && c <= 'f') {
            digit = static_cast<std::uint32_t>(c - 'a' + 10);
        } else if (base == 16 && c >= 'A' && c <= 'F') {
            digit = static_cast<std::uint32_t>(c - 'A' + 10);
        } else {
            return std::nullopt;
        }
        value = value * base + digit;
        if (value > 0xFFFFFFFFu) return std::nullopt;
    }
    return static_cast<std::uint32_t>(value);
}

// The text an entity name stands for, or nullopt when it stands for none.
std::optional<std::string> decode_entity(std::string_view name) {
    if (name == "lt") return "<";
    if (name == "gt") return ">";
    if (name == "amp") return "&";
    if (name == "quot") return "\"";
    if (name == "apos") return "'";
    if (!name.starts_with('#')) return std::nullopt;
    name.remove_prefix(1);
    const bool hex = name.starts_with('x') || name.starts_with('X');
    const auto number = hex ? parse_reference_number(name.substr(1), 16) : parse_reference_number(name, 10);
    if (!number || *number > 0x10FFFF || (*number >= 0xD800 && *number <= 0xDFFF)) return std::nullopt;
    std::string out;
    platform::append_utf8(out, static_cast<char32_t>(*number));
    return out;
}

}  // namespace

std::string decode_xml_entities(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    std::size_t at = 0;
    // The next ";" is remembered, so text full of "&" without ";" stays linear.
    std::size_t semicolon = 0;
    while (true) {
        const std::size_t amp = text.find('&', at);
        if (amp == std::string_view::npos) {
            out.append(text.substr(at));
            return out;
        }
        out.append(text.substr(at, amp - at));
        if (semicolon != std::string_view::npos && semicolon <= amp) semicolon = text.find(';', amp + 1);
        if (semicolon != std::string_view::npos) {
            if (auto decoded = decode_entity(text.substr(amp + 1, semicolon - amp - 1))) {
                out.append(*decoded);
                at = semicolon + 1;
                continue;
            }
        }
        out.push_back('&');
        at = amp + 1;
    }
}

std::vector<std::string> scan_document_paragraphs(std::string_view document) {
    std::vector<std::string> paragraphs;
    std::size_t at = 0;
    while (paragraphs.size() <= kMaxImportedParagraphs) {
        const std::size_t open = document.find("<w:p", at);
        if (open == std::string_view::npos) break;
        const std::size_t after = open + 4;
        if (after >= document.size()) break;
        if (!ends_name(document[after])) {
            at = after;  // w:pPr, w:proofErr and the like
            continue;
        }
        const std::size_t close_of_tag = document.find('>', open);
        if (close_of_tag == std::string_view::npos) break;
        if (document[close_of_tag - 1] == '/') {
            paragraphs.emplace_back();
            at = close_of_tag + 1;
            continue;
        }
        const std::size_t end = document.find("</w:p>", close_of_tag);
        if (end == std::string_view::npos) break;
        const std::string_view content = document.substr(close_of_tag + 1, end - close_of_tag - 1);
        paragraphs.push_back(decode_xml_entities(collect_paragraph_text(content)));
        at = end + 6;
    }
    return paragraphs;
}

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

std::expected<std::vector<std::string>, DocxReadError> read_docx_paragraphs(std::string_view file) {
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
            return scan_document_paragraphs(*document);
        }
        at = entry->next_offset;
    }
    return fail(Kind::DocumentPartMissing);
}

}  // namespace tavrins::drafting
