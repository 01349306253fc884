#include "tavrins/drafting/docx_reader.hpp"

#include <algorithm>
#include <iterator>
#include <optional>
#include <utility>

#include "document_tag.hpp"
#include "left_out.hpp"
#include "text_space.hpp"
#include "xml_markup.hpp"
#include "xml_namespaces.hpp"

namespace tavrins::drafting {
namespace {

using namespace detail;

// Word processors write these two hyphens as elements of their own, not as
// characters inside "w:t", even when the document had them as characters.
constexpr std::string_view kNonBreakingHyphen = "\u2011";
constexpr std::string_view kSoftHyphen = "\u00AD";

// Text boxes inside text boxes deeper than this are read as part of the box
// that holds them, so a document of nothing but paragraph openings cannot
// make the scanner hold one open paragraph per opening.
constexpr std::size_t kMaxOpenParagraphs = 32;
// Marked rows of tables nested deeper than this are read as plain rows, for
// the same reason.
constexpr std::size_t kMaxMarkedRows = 32;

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
            const auto next = markup_end(document_, open);
            if (!next) break;
            at = *next;
            if (document_.compare(open, 2, "<!") == 0 || document_.compare(open, 2, "<?") == 0) continue;
            Tag tag = tag_at(document_, open, at);
            enter(tag);
            if (skipped_) {
                // Within a branch of alternate content not taken: walked for
                // its end and its declarations, never read.
                walk_skipped(tag);
                leave(tag);
                continue;
            }
            std::optional<std::size_t> after_tag;
            if (tag.is(Namespace::W, "t") && tag.opens()) {
                // Read through its end tag, so it neither opens nor closes anything.
                after_tag = read_text(tag, at);
                scope_.closed_by_itself();
                space_.left_to(scope_.depth());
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

    // What tracked change a run stands in.
    enum class RunChange : std::uint8_t { None, Inserted, Deleted };

    struct Open {
        std::string text;
        std::vector<std::string> after;  // paragraphs of its text boxes, in order
        Held held_box;                   // its boxes' paragraph whose mark is deleted
        std::size_t deleted_depth = 0;   // within "w:del" or "w:moveFrom" around runs
        std::size_t inserted_depth = 0;  // within "w:ins" or "w:moveTo" around runs
        bool in_properties = false;      // tab stops in the properties are no text
        bool mark_deleted = false;
        bool mark_changed = false;             // its mark inserted, deleted or moved
        RunChange last_run = RunChange::None;  // the change its last run stands in
    };

    // A table row whose properties mark it inserted or deleted with changes
    // tracked, while it is open.
    struct MarkedRow {
        std::size_t depth = 0;  // rows open around it and itself
        bool deleted = false;
        std::uint32_t changes_before = 0;  // tracked changes counted before its mark
    };

    // Done with `tag`: the scope follows the elements it opens and closes.
    void leave(const Tag& tag) {
        if (tag.opens()) {
            scope_.opened();
        } else if (tag.closing) {
            scope_.closed();
        } else {
            scope_.closed_by_itself();
        }
        space_.left_to(scope_.depth());
    }

    // Resolves the tag's namespace, after the declarations it makes for
    // itself and what it holds, and takes its xml:space.
    void enter(Tag& tag) {
        if (tag.closing) {
            tag.ns = scope_.namespace_of(tag.prefix);
            return;
        }
        if (tag.text.find("xmlns", tag.attributes_at) != std::string_view::npos) {
            scope_.declare(tag.text, tag.attributes_at);
        }
        tag.ns = scope_.namespace_of(tag.prefix);
        space_.declare(tag, scope_.depth() + 1);
    }

    // The value of an attribute of `tag` in the WordprocessingML namespace,
    // or written without a prefix, as some programs do; or nothing.
    std::optional<std::string_view> attribute_of(const Tag& tag, std::string_view local_name) {
        Attributes attributes(tag.text, tag.attributes_at);
        while (const auto attribute = attributes.next()) {
            const auto [prefix, local] = split_name(attribute->name);
            if (local == local_name && (prefix.empty() || scope_.namespace_of(prefix) == Namespace::W)) {
                return attribute->value;
            }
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
    // deleted runs, ruby guides and content controls showing their placeholder.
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
        const bool preserve = space_.preserves();
        std::size_t at = end;
        while (true) {
            const std::size_t open = document_.find('<', at);
            if (open == std::string_view::npos) return std::nullopt;
            if (into != nullptr) append_text_data(*into, document_.substr(at, open - at), preserve);
            if (document_.compare(open, 9, "<![CDATA[") == 0) {
                const std::size_t close = document_.find("]]>", open + 9);
                if (close == std::string_view::npos) return std::nullopt;
                if (into != nullptr) append_text_section(*into, document_.substr(open + 9, close - open - 9), preserve);
                at = close + 3;
                continue;
            }
            if (const auto after = end_tag_end(open, tag.name)) {
                if (into != nullptr) end_text_element(*into, start, preserve);
                return after;
            }
            const auto next = markup_end(document_, open);
            if (!next) return std::nullopt;
            at = *next;
        }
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
            count_left_out(tag, !open_.empty(), out_.left_out);
            return end;
        }
        if (tag.local == "p") {
            read_paragraph_tag(tag);
            return end;
        }
        if (read_row_tag(tag)) return end;
        count_left_out(tag, !open_.empty(), out_.left_out);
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
        if (tag.local == "r" && !tag.closing && !paragraph.in_properties) {
            paragraph.last_run = paragraph.deleted_depth > 0    ? RunChange::Deleted
                                 : paragraph.inserted_depth > 0 ? RunChange::Inserted
                                                                : RunChange::None;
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

    // In a paragraph mark's properties a change marks the mark: a deletion
    // (or a move away) deletes it. Around runs it changes their text, and a
    // deletion takes it away.
    void read_change_tag(const Tag& tag, Open& paragraph) {
        const bool takes_away = tag.local == "del" || tag.local == "moveFrom";
        std::size_t& depth = takes_away ? paragraph.deleted_depth : paragraph.inserted_depth;
        if (paragraph.in_properties) {
            if (tag.closing) return;
            paragraph.mark_changed = true;
            if (takes_away) paragraph.mark_deleted = true;
        } else if (tag.opens()) {
            ++out_.left_out.tracked_changes;
            ++depth;
        } else if (tag.closing && depth > 0) {
            --depth;
        }
    }

    // A row inserted or deleted with changes tracked is marked in its
    // properties alone, its runs often plain: it is one change unless what
    // it holds counts changes of its own (Word's deletion marks every run of
    // the row as well), and a deleted one reads as accepted, its paragraphs
    // gone. Whether `tag` was such a row's, and so is read.
    bool read_row_tag(const Tag& tag) {
        if (tag.local == "tr") {
            if (tag.opens()) ++row_depth_;
            if (!tag.closing || row_depth_ == 0) return true;
            if (!marked_rows_.empty() && marked_rows_.back().depth == row_depth_) {
                const MarkedRow row = marked_rows_.back();
                marked_rows_.pop_back();
                if (row.deleted) --deleted_rows_;
                if (out_.left_out.tracked_changes == row.changes_before) ++out_.left_out.tracked_changes;
            }
            --row_depth_;
            in_row_properties_ = false;
            return true;
        }
        if (tag.local == "trPr") {
            in_row_properties_ = tag.opens();
            return true;
        }
        if (tag.local == "tc") in_row_properties_ = false;
        if (!in_row_properties_ || !is_tracked_change(tag.local)) return false;
        const bool marked_already = !marked_rows_.empty() && marked_rows_.back().depth == row_depth_;
        if (tag.closing || row_depth_ == 0 || marked_already || marked_rows_.size() == kMaxMarkedRows) return true;
        const bool deleted = tag.local == "del" || tag.local == "moveFrom";
        marked_rows_.push_back({row_depth_, deleted, out_.left_out.tracked_changes});
        if (deleted) ++deleted_rows_;
        return true;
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
            if (tag.opens()) skipped_ = Skipped{tag.local, 0};
            return;
        }
        alternates_taken_.back() = true;
    }

    // The branch being walked past ends at its own end tag: one of its name
    // in the markup-compatibility namespace, with as many of them opened
    // within it closed again. Other elements left open inside it, as a
    // damaged document may have, do not hold the skip beyond it.
    void walk_skipped(const Tag& tag) {
        if (tag.ns != Namespace::MC || tag.local != skipped_->local) return;
        if (tag.opens()) {
            ++skipped_->nested;
        } else if (tag.closing && skipped_->nested > 0) {
            --skipped_->nested;
        } else if (tag.closing) {
            skipped_.reset();
        }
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
            const Namespace ns = scope_.namespace_of(prefixes.substr(at, end - at));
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
        // One in a deleted row goes with the row, its mark and all, and is
        // no change of its own.
        if (deleted_rows_ > 0) {
            paragraph.deleted_depth = 1;
            paragraph.mark_deleted = true;
        }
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
        // A tracked join or split changes the mark alone: one change, and one
        // beside any change of its runs. A mark changed as its last run was
        // is that run's change again, as Word shows them (a paragraph
        // inserted or deleted whole, text typed or deleted up to its end).
        const RunChange mark = closed.mark_deleted ? RunChange::Deleted : RunChange::Inserted;
        if (closed.mark_changed && closed.last_run != mark) ++out_.left_out.tracked_changes;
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
    // The branch of alternate content not taken that is being walked past.
    struct Skipped {
        std::string_view local;  // "Choice" or "Fallback"
        std::size_t nested = 0;  // branches of the same name opened within it
    };
    std::optional<Skipped> skipped_;
    std::size_t ruby_guide_depth_ = 0;
    // Table rows open, and those of them marked inserted or deleted, innermost last.
    std::size_t row_depth_ = 0;
    std::vector<MarkedRow> marked_rows_;
    std::size_t deleted_rows_ = 0;  // of the marked rows
    bool in_row_properties_ = false;
    std::size_t content_control_depth_ = 0;
    // The depths of the content controls showing their placeholder, innermost last.
    std::vector<std::size_t> placeholder_depths_;
    std::size_t finished_ = 0;
    bool keeping_ = true;  // texts are kept up to one paragraph past the limit
    NamespaceScope scope_;
    SpaceScope space_;
};

}  // namespace

ScannedDocument scan_document(std::string_view document) { return DocumentScanner(document).scan(); }

std::vector<std::string> scan_document_paragraphs(std::string_view document) {
    return scan_document(document).paragraphs;
}

}  // namespace tavrins::drafting
