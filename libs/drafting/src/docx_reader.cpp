#include "tavrins/drafting/docx_reader.hpp"

#include <algorithm>
#include <iterator>
#include <optional>
#include <unordered_map>
#include <utility>

#include <fmt/format.h>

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

bool is_space(char c) { return c == '\t' || c == '\n' || c == '\r' || c == ' '; }

// Word processors write these two hyphens as elements of their own, not as
// characters inside "w:t", even when the document had them as characters.
constexpr std::string_view kNonBreakingHyphen = "\u2011";
constexpr std::string_view kSoftHyphen = "\u00AD";

// Text boxes inside text boxes deeper than this are read as part of the box
// that holds them, so a document of nothing but paragraph openings cannot
// make the scanner hold one open paragraph per opening.
constexpr std::size_t kMaxOpenParagraphs = 32;

// Namespace declarations in scope at once past which more are not taken
// (a word processor's root makes a few dozen), so that elements nested
// without end, each declaring one, cannot make the scanner hold one per
// element; they are read by the declarations already in scope.
constexpr std::size_t kMaxDeclarationsInScope = 1024;

// A foreign root's name and namespace are named to the person; a longer one
// is cut, at a character's start.
constexpr std::size_t kMaxNamedBytes = 200;

// The namespaces whose elements the scanner reads, each under both of its
// schemas' names (transitional and strict).
// Drawing: the shapes, groups and canvases a text box stands in, whose text
// is WordprocessingML again; none of their own elements is read.
enum class Namespace : std::uint8_t { None, Other, W, MC, M, Pic, V, Chart, Drawing };

struct KnownNamespace {
    std::string_view uri;
    Namespace ns;
};

constexpr KnownNamespace kKnownNamespaces[] = {
    {"http://schemas.openxmlformats.org/wordprocessingml/2006/main", Namespace::W},
    {"http://purl.oclc.org/ooxml/wordprocessingml/main", Namespace::W},
    {"http://schemas.openxmlformats.org/markup-compatibility/2006", Namespace::MC},
    {"http://schemas.openxmlformats.org/officeDocument/2006/math", Namespace::M},
    {"http://purl.oclc.org/ooxml/officeDocument/math", Namespace::M},
    {"http://schemas.openxmlformats.org/drawingml/2006/picture", Namespace::Pic},
    {"http://purl.oclc.org/ooxml/drawingml/picture", Namespace::Pic},
    {"urn:schemas-microsoft-com:vml", Namespace::V},
    {"http://schemas.openxmlformats.org/drawingml/2006/chart", Namespace::Chart},
    {"http://purl.oclc.org/ooxml/drawingml/chart", Namespace::Chart},
    {"http://schemas.microsoft.com/office/drawing/2014/chartex", Namespace::Chart},
    {"http://schemas.microsoft.com/office/drawing/2015/9/8/chartex", Namespace::Chart},
    {"http://schemas.microsoft.com/office/drawing/2015/10/21/chartex", Namespace::Chart},
    {"http://schemas.microsoft.com/office/drawing/2016/5/9/chartex", Namespace::Chart},
    {"http://schemas.microsoft.com/office/drawing/2016/5/10/chartex", Namespace::Chart},
    {"http://schemas.microsoft.com/office/drawing/2016/5/11/chartex", Namespace::Chart},
    {"http://schemas.microsoft.com/office/drawing/2016/5/12/chartex", Namespace::Chart},
    {"http://schemas.microsoft.com/office/drawing/2016/5/13/chartex", Namespace::Chart},
    {"http://schemas.microsoft.com/office/drawing/2016/5/14/chartex", Namespace::Chart},
    {"http://schemas.microsoft.com/office/word/2010/wordprocessingShape", Namespace::Drawing},
    {"http://schemas.microsoft.com/office/word/2010/wordprocessingGroup", Namespace::Drawing},
    {"http://schemas.microsoft.com/office/word/2010/wordprocessingCanvas", Namespace::Drawing},
};

// The prefixes the namespaces are written under by every word processor; a
// document that uses one without declaring it is read as if it had.
constexpr std::pair<std::string_view, Namespace> kUsualPrefixes[] = {
    {"w", Namespace::W},         {"mc", Namespace::MC},       {"m", Namespace::M},       {"pic", Namespace::Pic},
    {"v", Namespace::V},         {"c", Namespace::Chart},     {"cx", Namespace::Chart},  {"cx1", Namespace::Chart},
    {"cx2", Namespace::Chart},   {"cx3", Namespace::Chart},   {"cx4", Namespace::Chart}, {"cx5", Namespace::Chart},
    {"cx6", Namespace::Chart},   {"cx7", Namespace::Chart},   {"cx8", Namespace::Chart}, {"wps", Namespace::Drawing},
    {"wpg", Namespace::Drawing}, {"wpc", Namespace::Drawing},
};

Namespace namespace_named(std::string_view uri) {
    if (uri.empty()) return Namespace::None;
    for (const KnownNamespace& known : kKnownNamespaces) {
        if (known.uri == uri) return known.ns;
    }
    return Namespace::Other;
}

Namespace usual_namespace_of(std::string_view prefix) {
    for (const auto& [usual, ns] : kUsualPrefixes) {
        if (usual == prefix) return ns;
    }
    return Namespace::Other;
}

// A qualified name's prefix ("" for none) and local part.
std::pair<std::string_view, std::string_view> split_name(std::string_view name) {
    const std::size_t colon = name.find(':');
    if (colon == std::string_view::npos) return {{}, name};
    return {name.substr(0, colon), name.substr(colon + 1)};
}

// `text` cut to at most kMaxNamedBytes, never inside a character.
std::string named_part(std::string_view text) {
    if (text.size() <= kMaxNamedBytes) return std::string(text);
    std::size_t cut = kMaxNamedBytes;
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
    return std::string(text.substr(0, cut)) + "...";
}

struct Attribute {
    std::string_view name;
    std::string_view value;  // as written, entities not decoded
};

// The attributes of one tag, read from after its element name: each
// `name="value"` or `name='value'` in turn, up to the first that is not one.
class Attributes {
public:
    Attributes(std::string_view tag, std::size_t after_name) : tag_(tag), at_(after_name) {}

    std::optional<Attribute> next() {
        while (at_ < tag_.size() && is_space(tag_[at_])) ++at_;
        const std::size_t name = at_;
        while (at_ < tag_.size() && !ends_name(tag_[at_]) && tag_[at_] != '=') ++at_;
        if (at_ == name) return std::nullopt;
        const std::size_t name_end = at_;
        while (at_ < tag_.size() && is_space(tag_[at_])) ++at_;
        if (at_ >= tag_.size() || tag_[at_] != '=') return std::nullopt;
        ++at_;
        while (at_ < tag_.size() && is_space(tag_[at_])) ++at_;
        if (at_ >= tag_.size() || (tag_[at_] != '"' && tag_[at_] != '\'')) return std::nullopt;
        const std::size_t close = tag_.find(tag_[at_], at_ + 1);
        if (close == std::string_view::npos) return std::nullopt;
        const Attribute attribute{tag_.substr(name, name_end - name), tag_.substr(at_ + 1, close - at_ - 1)};
        at_ = close + 1;
        return attribute;
    }

private:
    std::string_view tag_;
    std::size_t at_;
};

// One tag of the document: its element name as written, split into prefix
// and local part, the namespace it is in, whether it closes ("</…>") or
// closes itself ("…/>"), and its whole text for its attributes.
struct Tag {
    std::string_view name;
    std::string_view prefix;  // "" for none
    std::string_view local;
    Namespace ns = Namespace::None;
    std::string_view text;
    std::size_t attributes_at = 0;  // where the attributes begin in `text`
    bool closing = false;
    bool self_closing = false;

    [[nodiscard]] bool is(Namespace in, std::string_view local_name) const { return ns == in && local == local_name; }
    [[nodiscard]] bool opens() const { return !closing && !self_closing; }
};

// "true", "on", "1" or no value at all: on.
bool is_on(std::optional<std::string_view> value) {
    return !value || *value == "true" || *value == "on" || *value == "1";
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

// Appends `text` decoded by one level: the five predefined entities and
// character references; anything else starting with "&" stays as written.
void append_decoded_xml(std::string& out, std::string_view text) {
    std::size_t at = 0;
    // The next ";" is remembered, so text full of "&" without ";" stays linear.
    std::size_t semicolon = 0;
    while (true) {
        const std::size_t amp = text.find('&', at);
        if (amp == std::string_view::npos) {
            out.append(text.substr(at));
            return;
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

// Markup that ends at a marker of its own, not at the first ">".
constexpr std::pair<std::string_view, std::string_view> kSectionsWithEnds[] = {{"<!--", "-->"}, {"<![CDATA[", "]]>"}};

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
            Tag tag = tag_at(open, at);
            enter(tag);
            if (out_.foreign_root) return std::move(out_);
            if (skipped_from_) {
                // Within a branch of alternate content not taken: walked for
                // its end and its declarations, never read.
                leave(tag);
                if (depth_ <= *skipped_from_) skipped_from_.reset();
                continue;
            }
            std::optional<std::size_t> after_tag;
            if (tag.is(Namespace::W, "t") && tag.opens()) {
                // Read through its end tag, so it neither opens nor closes anything.
                after_tag = read_text(tag, at);
                leave_element_closed_by_itself();
            } else {
                after_tag = read_tag(tag, at);
                leave(tag);
            }
            if (!after_tag) break;
            at = *after_tag;
        }
        if (!top_held_.empty()) place_held(std::move(top_held_));
        out_.paragraph_count = finished_;
        return std::move(out_);
    }

private:
    // A paragraph whose mark is a pending deletion: accepted, its text and
    // its boxes' paragraphs belong to the paragraph that follows it.
    struct Held {
        std::string text;
        std::vector<std::string> after;

        [[nodiscard]] bool empty() const { return text.empty() && after.empty(); }
        void append(Held more) {
            // Moved, not copied, into an empty one: a run of paragraphs each
            // with its mark deleted joins in time linear in its text.
            if (empty()) {
                *this = std::move(more);
                return;
            }
            text.append(more.text);
            std::ranges::move(more.after, std::back_inserter(after));
        }
    };

    struct Open {
        std::string text;
        std::vector<std::string> after;  // paragraphs of its text boxes, in order
        Held held_box;                   // its boxes' paragraph whose mark is deleted
        std::size_t deleted_depth = 0;   // within "w:del" or "w:moveFrom" around runs
        bool in_properties = false;      // tab stops in the properties are no text
        bool mark_deleted = false;
        bool mark_changed = false;  // its mark inserted, deleted or moved
        bool runs_changed = false;  // a tracked change around its runs
    };

    // What a prefix ("" for the default namespace) is bound to.
    struct Binding {
        std::string_view uri;
        Namespace ns = Namespace::None;
    };

    // A declaration made by an element at `depth`, undone when it closes.
    struct Declaration {
        std::string_view prefix;
        std::size_t depth = 0;
    };

    // Where the markup that starts at `open` ends: after a comment's "-->"
    // or a CDATA section's "]]>", or after the ">" of a tag, a quoted
    // attribute value read past.
    std::optional<std::size_t> markup_end(std::size_t open) const {
        for (const auto& [start, end] : kSectionsWithEnds) {
            if (document_.compare(open, start.size(), start) != 0) continue;
            const std::size_t found = document_.find(end, open + start.size());
            if (found == std::string_view::npos) return std::nullopt;
            return found + end.size();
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
        std::size_t colon = std::string_view::npos;
        for (; name_end < end && !ends_name(document_[name_end]); ++name_end) {
            if (document_[name_end] == ':' && colon == std::string_view::npos) colon = name_end;
        }
        tag.name = document_.substr(name, name_end - name);
        if (colon == std::string_view::npos) {
            tag.local = tag.name;
        } else {
            tag.prefix = document_.substr(name, colon - name);
            tag.local = document_.substr(colon + 1, name_end - colon - 1);
        }
        tag.attributes_at = name_end - open;
        tag.self_closing = !tag.closing && end - open >= 3 && document_[end - 2] == '/';
        return tag;
    }

    // The namespace `prefix` stands for where the scan is.
    Namespace namespace_of(std::string_view prefix) {
        if (cached_ && cached_prefix_ == prefix) return cached_ns_;
        const Binding* bound = binding_of(prefix);
        cached_ = true;
        cached_prefix_ = prefix;
        if (bound != nullptr) {
            cached_ns_ = bound->ns;
        } else {
            cached_ns_ = prefix.empty() ? Namespace::None : usual_namespace_of(prefix);
        }
        return cached_ns_;
    }

    // The innermost binding of `prefix` in scope, or none.
    const Binding* binding_of(std::string_view prefix) const {
        const auto found = bindings_.find(prefix);
        return found == bindings_.end() ? nullptr : &found->second.back();
    }

    std::string_view uri_of(std::string_view prefix) const {
        const Binding* bound = binding_of(prefix);
        return bound != nullptr ? bound->uri : std::string_view();
    }

    // Resolves the tag's namespace, after the declarations it makes for
    // itself and what it holds.
    void enter(Tag& tag) {
        if (!tag.closing && tag.text.find("xmlns") != std::string_view::npos) declare(tag);
        tag.ns = namespace_of(tag.prefix);
        if (!root_seen_ && !tag.closing) {
            root_seen_ = true;
            if (tag.ns != Namespace::W) {
                out_.foreign_root = ForeignRoot{named_part(tag.name), named_part(uri_of(tag.prefix))};
            }
        }
    }

    void declare(const Tag& tag) {
        Attributes attributes(tag.text, tag.attributes_at);
        while (const auto attribute = attributes.next()) {
            const auto [prefix, local] = split_name(attribute->name);
            std::string_view declared;
            if (prefix.empty() && local == "xmlns") {
                declared = {};
            } else if (prefix == "xmlns") {
                declared = local;
            } else {
                continue;
            }
            if (declarations_.size() == kMaxDeclarationsInScope) return;
            bindings_[declared].push_back({attribute->value, namespace_named(attribute->value)});
            declarations_.push_back({declared, depth_ + 1});
            cached_ = false;
        }
    }

    void leave(const Tag& tag) {
        if (tag.opens()) {
            ++depth_;
            return;
        }
        if (tag.closing && depth_ > 0) --depth_;
        drop_bindings_below_depth();
    }

    void leave_element_closed_by_itself() { drop_bindings_below_depth(); }

    void drop_bindings_below_depth() {
        while (!declarations_.empty() && declarations_.back().depth > depth_) {
            const auto bound = bindings_.find(declarations_.back().prefix);
            bound->second.pop_back();
            if (bound->second.empty()) bindings_.erase(bound);
            declarations_.pop_back();
            cached_ = false;
        }
    }

    // The value of an attribute of `tag` in the WordprocessingML namespace,
    // or written without a prefix, as some programs do; or nothing.
    std::optional<std::string_view> attribute_of(const Tag& tag, std::string_view local_name) {
        Attributes attributes(tag.text, tag.attributes_at);
        while (const auto attribute = attributes.next()) {
            const auto [prefix, local] = split_name(attribute->name);
            if (local == local_name && (prefix.empty() || namespace_of(prefix) == Namespace::W)) {
                return attribute->value;
            }
        }
        return std::nullopt;
    }

    // The value of the attribute of `tag` written as `name`, prefix and all, or nothing.
    static std::optional<std::string_view> attribute_written(const Tag& tag, std::string_view name) {
        Attributes attributes(tag.text, tag.attributes_at);
        while (const auto attribute = attributes.next()) {
            if (attribute->name == name) return attribute->value;
        }
        return std::nullopt;
    }

    // A page or column break moves the text on, it is none; a break without a
    // type (or "textWrapping") ends a line.
    bool breaks_line(const Tag& tag) {
        const auto type = attribute_of(tag, "type");
        return !type || (*type != "page" && *type != "column");
    }

    // Whether text met now is the person's and kept: outside properties,
    // deleted runs and content controls showing their placeholder.
    [[nodiscard]] bool takes_text() const {
        return keeping_ && !open_.empty() && !open_.back().in_properties && open_.back().deleted_depth == 0 &&
               placeholder_depths_.empty() && ruby_guide_depth_ == 0;
    }

    // The content of the text element `tag`, which ends at `end`, up to and
    // past its end tag; the position after it, or nothing when the document
    // ends first. Character data is decoded, a CDATA section taken as
    // written, comments and any other markup inside are no text.
    std::optional<std::size_t> read_text(const Tag& tag, std::size_t end) {
        std::string* into = takes_text() ? &open_.back().text : nullptr;
        const std::size_t start = into != nullptr ? into->size() : 0;
        std::size_t at = end;
        while (true) {
            const std::size_t open = document_.find('<', at);
            if (open == std::string_view::npos) return std::nullopt;
            if (into != nullptr) append_decoded_xml(*into, document_.substr(at, open - at));
            if (document_.compare(open, 9, "<![CDATA[") == 0) {
                const std::size_t close = document_.find("]]>", open + 9);
                if (close == std::string_view::npos) return std::nullopt;
                if (into != nullptr) into->append(document_.substr(open + 9, close - open - 9));
                at = close + 3;
                continue;
            }
            if (const auto after = end_tag_end(open, tag.name)) {
                if (into != nullptr && !preserves_space(tag)) trim_blanks_from(*into, start);
                return after;
            }
            const auto next = markup_end(open);
            if (!next) return std::nullopt;
            at = *next;
        }
    }

    // Whether a text element keeps the blanks at its ends: without
    // xml:space="preserve" word processors read them as markup's layout,
    // no text ("6.34" and " (1.85" as "6.34(1.85").
    static bool preserves_space(const Tag& tag) {
        if (tag.text.find("xml:space") == std::string_view::npos) return false;
        return attribute_written(tag, "xml:space") == "preserve";
    }

    // Drops the blanks at both ends of what `text` holds past `start`.
    static void trim_blanks_from(std::string& text, std::size_t start) {
        std::size_t end = text.size();
        while (end > start && is_space(text[end - 1])) --end;
        text.resize(end);
        std::size_t first = start;
        while (first < end && is_space(text[first])) ++first;
        text.erase(start, first - start);
    }

    // Past "</name>" (white space allowed before the ">") when it starts at
    // `open`.
    std::optional<std::size_t> end_tag_end(std::size_t open, std::string_view name) const {
        if (document_.compare(open, 2, "</") != 0 || document_.compare(open + 2, name.size(), name) != 0) {
            return std::nullopt;
        }
        std::size_t at = open + 2 + name.size();
        while (at < document_.size() && is_space(document_[at])) ++at;
        if (at >= document_.size() || document_[at] != '>') return std::nullopt;
        return at + 1;
    }

    // Acts on one tag that ends at `end`; the position to go on from, or
    // nothing when the document ends inside a text element.
    std::optional<std::size_t> read_tag(const Tag& tag, std::size_t end) {
        if (tag.ns == Namespace::MC) {
            read_alternate_content_tag(tag);
            return end;
        }
        if (tag.ns != Namespace::W) {
            count_left_out(tag);
            return end;
        }
        if (tag.local == "p") {
            read_paragraph_tag(tag);
            return end;
        }
        count_left_out(tag);
        read_content_control_tag(tag);
        if (tag.local == "rt") {
            // A ruby's guide text, the reading set over its base: no text of
            // the paragraph, which reads as its base alone.
            if (tag.opens()) ++ruby_guide_depth_;
            if (tag.closing && ruby_guide_depth_ > 0) --ruby_guide_depth_;
            return end;
        }
        if (tag.local == "tbl" || tag.local == "tc") {
            // A paragraph deleted whole before a table or at a cell's end
            // joins nothing across it.
            place_held(take_held());
        }
        if (open_.empty()) return end;
        Open& paragraph = open_.back();
        if (tag.local == "pPr") {
            paragraph.in_properties = tag.opens();
            return end;
        }
        if (is_tracked_change(tag.local)) {
            read_change_tag(tag, paragraph);
            return end;
        }
        if (tag.closing || !takes_text()) return end;
        if (tag.local == "tab") {
            paragraph.text.push_back('\t');
        } else if ((tag.local == "br" && breaks_line(tag)) || tag.local == "cr") {
            paragraph.text.push_back('\n');
        } else if (tag.local == "noBreakHyphen") {
            paragraph.text.append(kNonBreakingHyphen);
        } else if (tag.local == "softHyphen") {
            paragraph.text.append(kSoftHyphen);
        }
        return end;
    }

    void read_paragraph_tag(const Tag& tag) {
        if (tag.closing) {
            close_paragraph();
        } else if (tag.self_closing) {
            Held joined = take_held();
            finish(std::move(joined.text), std::move(joined.after));
        } else if (open_.size() == kMaxOpenParagraphs) {
            ++deep_box_paragraphs_;
        } else {
            open_paragraph();
        }
    }

    static bool is_tracked_change(std::string_view local) {
        return local == "ins" || local == "del" || local == "moveFrom" || local == "moveTo";
    }

    // In a paragraph mark's properties a change marks the mark: a deletion
    // (or a move away) deletes it. Around runs it changes their text, and a
    // deletion takes it away.
    void read_change_tag(const Tag& tag, Open& paragraph) {
        const bool takes_away = tag.local == "del" || tag.local == "moveFrom";
        if (paragraph.in_properties) {
            if (tag.closing) return;
            paragraph.mark_changed = true;
            if (takes_away) paragraph.mark_deleted = true;
        } else if (tag.opens()) {
            ++out_.left_out.tracked_changes;
            paragraph.runs_changed = true;
            if (takes_away) ++paragraph.deleted_depth;
        } else if (tag.closing && takes_away && paragraph.deleted_depth > 0) {
            --paragraph.deleted_depth;
        }
    }

    // Of the choices of alternate content the first whose every required
    // namespace the scanner understands is read, else the fallback: the
    // others hold the same again in a form the scanner would misread (an
    // emoji as a symbol reference, with its character in the fallback).
    void read_alternate_content_tag(const Tag& tag) {
        if (tag.local == "AlternateContent") {
            if (tag.opens()) alternates_taken_.push_back(false);
            if (tag.closing && !alternates_taken_.empty()) alternates_taken_.pop_back();
            return;
        }
        const bool choice = tag.local == "Choice";
        if ((!choice && tag.local != "Fallback") || tag.closing || alternates_taken_.empty()) return;
        if (alternates_taken_.back() || (choice && !understands_required(tag))) {
            if (tag.opens()) skipped_from_ = depth_;
            return;
        }
        alternates_taken_.back() = true;
    }

    // Whether every prefix a choice requires stands for a namespace whose
    // elements the scanner reads or knows to pass over.
    bool understands_required(const Tag& tag) {
        const std::optional<std::string_view> required = attribute_written(tag, "Requires");
        if (!required) return true;
        const std::string_view prefixes = *required;
        std::size_t at = 0;
        while (at < prefixes.size()) {
            if (is_space(prefixes[at])) {
                ++at;
                continue;
            }
            std::size_t end = at;
            while (end < prefixes.size() && !is_space(prefixes[end])) ++end;
            const Namespace ns = namespace_of(prefixes.substr(at, end - at));
            if (ns == Namespace::None || ns == Namespace::Other) return false;
            at = end;
        }
        return true;
    }

    // A content control that shows its placeholder holds no text until it
    // closes; one inside it is within it.
    void read_content_control_tag(const Tag& tag) {
        if (tag.local == "sdt") {
            if (tag.opens()) ++content_control_depth_;
            if (!tag.closing) return;
            if (!placeholder_depths_.empty() && placeholder_depths_.back() == content_control_depth_) {
                placeholder_depths_.pop_back();
            }
            if (content_control_depth_ > 0) --content_control_depth_;
        } else if (tag.local == "showingPlcHdr" && !tag.closing && content_control_depth_ > 0 &&
                   is_on(attribute_of(tag, "val")) &&
                   (placeholder_depths_.empty() || placeholder_depths_.back() != content_control_depth_)) {
            placeholder_depths_.push_back(content_control_depth_);
        }
    }

    void count_left_out(const Tag& tag) {
        if (tag.closing) return;
        DocxLeftOut& l = out_.left_out;
        switch (tag.ns) {
            case Namespace::W:
                break;
            case Namespace::Pic:
                if (tag.local == "pic") ++l.pictures;
                return;
            case Namespace::V:
                if (tag.local == "imagedata") ++l.pictures;
                return;
            case Namespace::Chart:
                if (tag.local == "chart") ++l.charts;
                return;
            case Namespace::M:
                if (tag.local == "oMath") ++l.equations;
                return;
            default:
                return;
        }
        const std::string_view name = tag.local;
        if (name == "commentReference") {
            ++l.comments;
        } else if (name == "footnoteReference") {
            ++l.footnotes;
        } else if (name == "endnoteReference") {
            ++l.endnotes;
        } else if (name == "headerReference") {
            ++l.headers;
        } else if (name == "footerReference") {
            ++l.footers;
        } else if (name == "sym") {
            ++l.symbols;
        } else if (name == "altChunk") {
            ++l.embedded_documents;
        } else if (is_tracked_change(name) && !tag.self_closing && open_.empty()) {
            // Around what no paragraph holds; within one the paragraph counts
            // its own. Empty, in a row's properties, they mark the change of
            // the row's paragraphs again.
            ++l.tracked_changes;
        }
    }

    // Where a paragraph closed now with its mark deleted is held: with the
    // paragraph whose box it is in, or at the top.
    Held& held_slot() { return open_.empty() ? top_held_ : open_.back().held_box; }

    Held take_held() {
        Held held = std::move(held_slot());
        held_slot() = {};
        return held;
    }

    void open_paragraph() {
        Open paragraph;
        // A box's paragraph within deleted runs is deleted with them.
        if (!open_.empty() && open_.back().deleted_depth > 0) paragraph.deleted_depth = 1;
        Held joined = take_held();
        paragraph.text = std::move(joined.text);
        paragraph.after = std::move(joined.after);
        open_.push_back(std::move(paragraph));
    }

    void close_paragraph() {
        if (deep_box_paragraphs_ > 0) {
            --deep_box_paragraphs_;
            return;
        }
        if (open_.empty()) return;
        // A box's paragraph deleted with its mark and followed by nothing in the box.
        place_held(take_held());
        Open closed = std::move(open_.back());
        open_.pop_back();
        // A tracked join or split changes the mark alone; a mark changed with
        // the runs marks the same change again (a paragraph inserted or
        // deleted whole).
        if (closed.mark_changed && !closed.runs_changed) ++out_.left_out.tracked_changes;
        if (closed.mark_deleted) {
            held_slot().append({std::move(closed.text), std::move(closed.after)});
            return;
        }
        finish(std::move(closed.text), std::move(closed.after));
    }

    // A held paragraph that nothing followed stands as its own, unless it
    // was deleted whole; its boxes' paragraphs stand in any case.
    void place_held(Held held) {
        if (held.empty()) return;
        if (!held.text.empty()) {
            finish(std::move(held.text), std::move(held.after));
            return;
        }
        std::vector<std::string>& into = open_.empty() ? out_.paragraphs : open_.back().after;
        std::ranges::move(held.after, std::back_inserter(into));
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
        const auto release = [&](std::vector<std::string>& after) {
            std::ranges::move(after, std::back_inserter(out_.paragraphs));
            after.clear();
        };
        release(top_held_.after);
        top_held_.text.clear();
        for (Open& o : open_) {
            release(o.after);
            release(o.held_box.after);
            o.held_box.text.clear();
            o.text.clear();
        }
    }

    std::string_view document_;
    ScannedDocument out_;
    std::vector<Open> open_;
    Held top_held_;
    // Paragraphs opened past the nesting limit, whose text goes to the box
    // that holds them; each one's "</w:p>" closes none of the open ones.
    std::size_t deep_box_paragraphs_ = 0;
    // Per alternate content open, whether one of its branches was taken.
    std::vector<bool> alternates_taken_;
    // The depth of the branch not taken that is being walked past.
    std::optional<std::size_t> skipped_from_;
    std::size_t ruby_guide_depth_ = 0;
    std::size_t content_control_depth_ = 0;
    // The depths of the content controls showing their placeholder, innermost last.
    std::vector<std::size_t> placeholder_depths_;
    std::size_t finished_ = 0;
    bool keeping_ = true;  // texts are kept up to one paragraph past the limit

    // Per prefix its bindings in scope, innermost last, so a lookup costs the
    // same however many declarations enclose it.
    std::unordered_map<std::string_view, std::vector<Binding>> bindings_;
    std::vector<Declaration> declarations_;  // in the order made
    std::size_t depth_ = 0;                  // elements open around the scan
    bool root_seen_ = false;
    // The last prefix looked up: nearly every tag has the same one.
    bool cached_ = false;
    std::string_view cached_prefix_;
    Namespace cached_ns_ = Namespace::None;
};

}  // namespace

std::string decode_xml_entities(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    append_decoded_xml(out, text);
    return out;
}

std::string describe(const DocxReadError& error) {
    switch (error.kind) {
        case Kind::MalformedArchive:
            return "The file is no readable .docx: its ZIP container is damaged.";
        case Kind::DocumentPartMissing:
            return "The file is no .docx: it holds no word/document.xml.";
        case Kind::UnsupportedCompression:
            return fmt::format("The document part is compressed with method {}, which the re-import does not read.",
                               error.method);
        case Kind::EntryTooLarge:
            return "The document part is larger than the 64 MiB the re-import reads.";
        case Kind::CrcMismatch:
            return "The document part is damaged: its checksum does not match.";
        case Kind::DocumentNotUtf8:
            return "The document part is not UTF-8 text.";
        case Kind::NotWordprocessingML:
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
