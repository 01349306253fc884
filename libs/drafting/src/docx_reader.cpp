#include "tavrins/drafting/docx_reader.hpp"

#include <algorithm>
#include <iterator>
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

// Word processors write these two hyphens as elements of their own, not as
// characters inside "w:t", even when the document had them as characters.
constexpr std::string_view kNonBreakingHyphen = "\u2011";
constexpr std::string_view kSoftHyphen = "\u00AD";

// Text boxes inside text boxes deeper than this are read as part of the box
// that holds them, so a document of nothing but paragraph openings cannot
// make the scanner hold one open paragraph per opening.
constexpr std::size_t kMaxOpenParagraphs = 32;

// One tag of the document: its element name, whether it closes ("</…>") or
// closes itself ("…/>"), and its whole text for its attributes.
struct Tag {
    std::string_view name;
    std::string_view text;
    bool closing = false;
    bool self_closing = false;
};

// The value of attribute `name` in a tag's text, or nothing.
std::optional<std::string_view> attribute_of(std::string_view tag, std::string_view name) {
    std::size_t at = 0;
    while ((at = tag.find(name, at)) != std::string_view::npos) {
        const bool starts = at > 0 && ends_name(tag[at - 1]);
        std::size_t after = at + name.size();
        at = after;
        if (!starts) continue;
        while (after < tag.size() && ends_name(tag[after]) && tag[after] != '/' && tag[after] != '>') ++after;
        if (after >= tag.size() || tag[after] != '=') continue;
        ++after;
        while (after < tag.size() &&
               (tag[after] == ' ' || tag[after] == '\t' || tag[after] == '\n' || tag[after] == '\r'))
            ++after;
        if (after >= tag.size() || (tag[after] != '"' && tag[after] != '\'')) continue;
        const std::size_t close = tag.find(tag[after], after + 1);
        if (close == std::string_view::npos) return std::nullopt;
        return tag.substr(after + 1, close - after - 1);
    }
    return std::nullopt;
}

// A page or column break moves the text on, it is none; a break without a
// type (or "textWrapping") ends a line.
bool breaks_line(const Tag& tag) {
    const auto type = attribute_of(tag.text, "w:type");
    return !type || (*type != "page" && *type != "column");
}

// The paragraphs of a WordprocessingML body in one forward pass over its
// tags. Each open paragraph collects its own text; a paragraph inside it (a
// text box's) is kept aside and follows it once it closes, so the host keeps
// the text on both sides of the box. What the body holds and the paragraphs
// cannot carry is counted.
class DocumentScanner {
public:
    explicit DocumentScanner(std::string_view document) : document_(document) {}

    ScannedDocument scan() {
        std::size_t at = 0;
        while (true) {
            const std::size_t open = document_.find('<', at);
            if (open == std::string_view::npos) break;
            const auto next = markup_end(open);
            if (!next) break;
            at = *next;
            if (document_.compare(open, 2, "<!") == 0 || document_.compare(open, 2, "<?") == 0) continue;
            const auto after_tag = read_tag(tag_at(open, at));
            if (!after_tag) break;
            at = *after_tag;
        }
        out_.paragraph_count = finished_;
        return std::move(out_);
    }

private:
    struct Open {
        std::string raw;                 // text as written, entities not yet decoded
        std::vector<std::string> after;  // paragraphs of its text boxes, in order
        bool in_properties = false;      // tab stops in the properties are no text
    };

    // Where the markup that starts at `open` ends: after a comment's "-->",
    // or after the ">" of a tag, a quoted attribute value read past.
    std::optional<std::size_t> markup_end(std::size_t open) const {
        if (document_.compare(open, 4, "<!--") == 0) {
            const std::size_t end = document_.find("-->", open + 4);
            if (end == std::string_view::npos) return std::nullopt;
            return end + 3;
        }
        char quote = 0;
        for (std::size_t i = open + 1; i < document_.size(); ++i) {
            const char c = document_[i];
            if (quote != 0) {
                if (c == quote) quote = 0;
            } else if (c == '"' || c == '\'') {
                quote = c;
            } else if (c == '>') {
                return i + 1;
            }
        }
        return std::nullopt;
    }

    Tag tag_at(std::size_t open, std::size_t end) const {
        Tag tag;
        tag.text = document_.substr(open, end - open);
        std::size_t name = open + 1;
        tag.closing = document_[name] == '/';
        if (tag.closing) ++name;
        std::size_t name_end = name;
        while (name_end < end && !ends_name(document_[name_end])) ++name_end;
        tag.name = document_.substr(name, name_end - name);
        tag.self_closing = !tag.closing && end - open >= 3 && document_[end - 2] == '/';
        return tag;
    }

    // Acts on one tag that ends at `end`; the position to go on from, or
    // nothing when the document ends inside a text element.
    std::optional<std::size_t> read_tag(const Tag& tag) {
        const std::size_t end = static_cast<std::size_t>(tag.text.data() - document_.data()) + tag.text.size();
        if (tag.name == "mc:Fallback") {
            // The same content again for programs that cannot read the
            // choice before it: read once, from the choice.
            if (tag.closing && fallback_depth_ > 0) --fallback_depth_;
            if (!tag.closing && !tag.self_closing) ++fallback_depth_;
            return end;
        }
        if (fallback_depth_ > 0) return end;
        if (tag.name == "w:p") {
            if (tag.closing) {
                close_paragraph();
            } else if (tag.self_closing) {
                finish(std::string());
            } else if (open_.size() == kMaxOpenParagraphs) {
                ++deep_box_paragraphs_;
            } else {
                open_.emplace_back();
            }
            return end;
        }
        if (tag.name == "w:t" && !tag.closing && !tag.self_closing) {
            const std::size_t close = document_.find("</w:t>", end);
            if (close == std::string_view::npos) return std::nullopt;
            if (keeping_ && !open_.empty()) open_.back().raw.append(document_.substr(end, close - end));
            return close + 6;
        }
        count_left_out(tag);
        if (open_.empty()) return end;
        Open& paragraph = open_.back();
        if (tag.name == "w:pPr") {
            paragraph.in_properties = !tag.closing && !tag.self_closing;
            return end;
        }
        if (tag.closing || paragraph.in_properties || !keeping_) return end;
        if (tag.name == "w:tab") {
            paragraph.raw.push_back('\t');
        } else if ((tag.name == "w:br" && breaks_line(tag)) || tag.name == "w:cr") {
            paragraph.raw.push_back('\n');
        } else if (tag.name == "w:noBreakHyphen") {
            paragraph.raw.append(kNonBreakingHyphen);
        } else if (tag.name == "w:softHyphen") {
            paragraph.raw.append(kSoftHyphen);
        }
        return end;
    }

    void count_left_out(const Tag& tag) {
        if (tag.closing) return;
        DocxLeftOut& l = out_.left_out;
        if (tag.name == "w:commentReference") {
            ++l.comments;
        } else if (tag.name == "w:footnoteReference") {
            ++l.footnotes;
        } else if (tag.name == "w:endnoteReference") {
            ++l.endnotes;
        } else if (tag.name == "pic:pic" || tag.name == "v:imagedata") {
            ++l.pictures;
        } else if (tag.name == "w:sym") {
            ++l.symbols;
        } else if ((tag.name == "w:ins" || tag.name == "w:del" || tag.name == "w:moveFrom" || tag.name == "w:moveTo") &&
                   !tag.self_closing) {
            // Around runs: a change of text. Empty, in a paragraph mark's or
            // a row's properties, they mark the same change again.
            ++l.tracked_changes;
        }
    }

    void close_paragraph() {
        if (deep_box_paragraphs_ > 0) {
            --deep_box_paragraphs_;
            return;
        }
        if (open_.empty()) return;
        Open closed = std::move(open_.back());
        open_.pop_back();
        finish(decode_xml_entities(closed.raw), std::move(closed.after));
    }

    void finish(std::string text, std::vector<std::string> after = {}) {
        finished_ += 1;
        if (!keeping_) return;
        std::vector<std::string>& into = open_.empty() ? out_.paragraphs : open_.back().after;
        into.push_back(std::move(text));
        std::ranges::move(after, std::back_inserter(into));
        if (finished_ > kMaxImportedParagraphs) stop_keeping();
    }

    // One past the limit: the caller refuses the document by its number of
    // paragraphs, so the ones kept aside count too, and the rest are only
    // counted, for the refusal to name.
    void stop_keeping() {
        keeping_ = false;
        for (Open& o : open_) {
            std::ranges::move(o.after, std::back_inserter(out_.paragraphs));
            o.after.clear();
            o.raw.clear();
        }
    }

    std::string_view document_;
    ScannedDocument out_;
    std::vector<Open> open_;
    // Paragraphs opened past the nesting limit, whose text goes to the box
    // that holds them; each one's "</w:p>" closes none of the open ones.
    std::size_t deep_box_paragraphs_ = 0;
    std::size_t fallback_depth_ = 0;
    std::size_t finished_ = 0;
    bool keeping_ = true;  // texts are kept up to one paragraph past the limit
};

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

ScannedDocument scan_document(std::string_view document) { return DocumentScanner(document).scan(); }

std::vector<std::string> scan_document_paragraphs(std::string_view document) {
    return scan_document(document).paragraphs;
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
            return scan_document(*document);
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
