/*
 * Turns a paragraph diff into a review packet and the texts shown with it. Each change that is not
 * Unchanged becomes a change item, and each one with a re-anchor gap also becomes a check needing
 * a person. Unchanged paragraphs give no item but supply the evidence references from the
 * citations they carry. What the document held beyond its paragraphs is put into words and added
 * as one last check. Item ids and check names come from shared helpers, so the group details and
 * the packet agree when both are built from the same diff.
 */
#include "tavrins/drafting/reimport_packet.hpp"

#include <algorithm>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "tavrins/platform/text.hpp"

namespace tavrins::drafting {
namespace {

// Counted in decoded characters, not bytes, so a cut never splits a UTF-8 sequence.
constexpr std::size_t kExcerptScalars = 60;

// `text` points into the ParagraphChange it was made from, so that change must outlive this.
struct GroupWords {
    std::string_view label;
    std::string summary;
    const std::string* text;
};

// Must not be given an Unchanged change: the default case would describe it as Removed. The other
// two cases dereference `imported_text`, and the default `exported_text`, without a test, so the
// kind and the filled side have to agree.
GroupWords group_words(const ParagraphChange& change) {
    switch (change.kind) {
        case ParagraphChangeKind::Edited:
            return {"Edited (re-anchor needed)",
                    "A Word edit of an exported paragraph; it no longer anchors and must be re-anchored before Apply "
                    "(D25).",
                    &*change.imported_text};
        case ParagraphChangeKind::Added:
            return {"Added (re-anchor needed)",
                    "Foreign/pasted content with no exported origin; it must be re-anchored before Apply (D25).",
                    &*change.imported_text};
        default:
            return {"Removed",
                    fmt::format("An exported paragraph (section {}) deleted in Word.",
                                change.exported_section_id.value_or("")),
                    &*change.exported_text};
    }
}

// `position` is the index in `diff.changes` with unchanged paragraphs included, so ids can skip
// numbers: Unchanged, Edited, Unchanged, Added gives reimport-1 and reimport-3. Numbering only the
// changed ones in one caller would break the match with the other.
std::string group_id(std::size_t position) { return fmt::format("reimport-{}", position); }

std::string counted(std::uint32_t number, std::string_view one, std::string_view many) {
    return fmt::format("{} {}", number, number == 1 ? one : many);
}

}  // namespace

std::string truncate_excerpt(std::string_view text) {
    std::size_t at = 0;
    for (std::size_t scalars = 0; at < text.size(); ++scalars) {
        // Reached only while text remains, so exactly 60 characters come back whole and a 61st
        // brings the cut. The dots are added on top of the 60.
        if (scalars == kExcerptScalars) return fmt::format("{}...", text.substr(0, at));
        at += platform::decode_utf8(text, at).length;
    }
    return std::string(text);
}

// Kinds with a zero count are dropped, and the result is empty when all are zero; callers here
// test `any()` first, since they set the result inside a sentence.
std::string describe_left_out(const DocxLeftOut& left_out) {
    const struct {
        std::uint32_t number;
        std::string_view one;
        std::string_view many;
    } kinds[] = {
        {left_out.comments, "comment", "comments"},
        {left_out.footnotes, "footnote", "footnotes"},
        {left_out.endnotes, "endnote", "endnotes"},
        {left_out.headers, "header", "headers"},
        {left_out.footers, "footer", "footers"},
        {left_out.pictures, "picture", "pictures"},
        {left_out.charts, "chart", "charts"},
        {left_out.diagrams, "diagram", "diagrams"},
        {left_out.equations, "equation", "equations"},
        {left_out.symbols, "symbol", "symbols"},
        {left_out.embedded_documents, "embedded document", "embedded documents"},
        {left_out.tracked_changes, "pending tracked change", "pending tracked changes"},
    };
    std::vector<std::string> named;
    for (const auto& kind : kinds) {
        if (kind.number != 0) named.push_back(counted(kind.number, kind.one, kind.many));
    }
    if (named.empty()) return {};
    if (named.size() == 1) return named.front();
    // The last entry is taken off before the join so that "and" can stand before it: two comments,
    // one header and three pictures read "2 comments, 1 header and 3 pictures".
    const std::string last = std::move(named.back());
    named.pop_back();
    return fmt::format("{} and {}", fmt::join(named, ", "), last);
}

std::string describe_no_paragraph_changed(const DocxLeftOut& left_out) {
    if (left_out.any()) {
        return fmt::format("No paragraph changed; the document holds {} that the re-import does not take.",
                           describe_left_out(left_out));
    }
    return "No paragraph changed; every paragraph reads as it was exported. The re-import compares paragraph text "
           "alone, so formatting, links, field codes and ruby guide text stage nothing.";
}

std::string reimport_rendered_text(const ReimportDiff& diff) {
    std::string rendered;
    bool first = true;
    for (const ParagraphChange& change : diff.changes) {
        // A removed paragraph has no imported text and leaves no line; an empty imported paragraph
        // does have one and keeps its line.
        if (!change.imported_text) continue;
        // Testing `rendered.empty()` instead would lose leading empty paragraphs: "" followed by
        // "A" must give a newline and then "A".
        if (!first) rendered.push_back('\n');
        rendered.append(*change.imported_text);
        first = false;
    }
    return rendered;
}

// Used for both the group details and the packet's checks, so a group's check can be found by its
// name; change the wording here only.
std::string reanchor_check_name(const ParagraphChange& change) {
    return fmt::format("re-anchor: {}", truncate_excerpt(change.imported_text.value_or("")));
}

std::vector<ReimportGroupDetail> reimport_group_details(const ReimportDiff& diff) {
    std::vector<ReimportGroupDetail> details;
    for (std::size_t p = 0; p < diff.changes.size(); ++p) {
        const ParagraphChange& change = diff.changes[p];
        if (change.kind == ParagraphChangeKind::Unchanged) continue;
        details.push_back({group_id(p), change.exported_text, change.imported_text,
                           change.reanchor_gap ? std::optional(reanchor_check_name(change)) : std::nullopt});
    }
    return details;
}

// The proposal carries the whole re-imported text as one artifact, not a patch per paragraph. A
// removal therefore shows in it only as absence, and its change item is what tells the reviewer.
contracts::ReviewPacketDraft build_reimport_review_items(const ReimportDiff& diff, const ReimportStagingInput& input) {
    contracts::ReviewPacketDraft draft{
        .staged_for_review = true,
        .created_at_ms = input.created_at_ms,
        .packet_id = input.packet_id,
        .change_items = {},
        .evidence_refs = {},
        .checks = {},
        .approvals = {},
        .conflict_cards = {},
        .base_checkpoint_id = input.base_checkpoint_id,
        .audit_ref = input.audit_id,
        .proposal =
            contracts::PatchSetProposal{
                {}, {{contracts::StructuredKind::Artifact, reimport_rendered_text(diff), std::nullopt}}},
        .origin = contracts::AgentRunOrigin{input.reimport_ref, "docx_reimport"},
    };
    for (std::size_t p = 0; p < diff.changes.size(); ++p) {
        const ParagraphChange& change = diff.changes[p];
        if (change.kind == ParagraphChangeKind::Unchanged) {
            for (const std::string& citation : change.carried_citations) {
                // A citation carried by several unchanged paragraphs is listed once, with the
                // section and excerpt of the first in document order.
                if (std::ranges::find(draft.evidence_refs, citation, &contracts::EvidenceRef::reference) !=
                    draft.evidence_refs.end()) {
                    continue;
                }
                draft.evidence_refs.push_back(
                    {citation, fmt::format("section={};para={}", change.exported_section_id.value_or(""),
                                           truncate_excerpt(change.exported_text.value_or("")))});
            }
            continue;
        }
        // Not const, so that the summary can be moved into the item; the label and text are only
        // read.
        GroupWords words = group_words(change);
        draft.change_items.push_back({group_id(p),
                                      {contracts::ArtifactTarget{input.artifact_id}},
                                      fmt::format("{}: {}", words.label, truncate_excerpt(*words.text)),
                                      std::move(words.summary),
                                      1,
                                      contracts::ReviewItemKind::Artifacts});
    }
    // A removed paragraph has no gap in a diff made by `diff_paragraphs`, so it gets a change item
    // above but no check here.
    for (const ParagraphChange& change : diff.changes) {
        if (!change.reanchor_gap) continue;
        const bool was_edited = change.kind == ParagraphChangeKind::Edited;
        draft.checks.push_back({reanchor_check_name(change),
                                was_edited
                                    ? "Edited span no longer anchors to a DraftSection; re-anchor it before Apply."
                                    : "Inserted span has no exported origin; re-anchor it before Apply.",
                                contracts::CheckStatus::NeedsHumanCheckoff});
    }
    // Apply writes the paragraphs alone, so a person looks at the rest first.
    if (input.left_out.any()) {
        draft.checks.push_back(
            {std::string(kLeftOutCheckName),
             fmt::format("The document holds {} that the re-import does not take; check the document "
                         "before Apply.",
                         describe_left_out(input.left_out)),
             contracts::CheckStatus::NeedsHumanCheckoff});
    }
    return draft;
}

std::expected<contracts::ReviewPacket, contracts::ReviewPacketContractError> build_reimport_packet(
    const ReimportDiff& diff, const ReimportStagingInput& input) {
    // The status is set only once the packet has been made; a contract error goes back to the
    // caller as it came.
    auto packet = contracts::new_review_packet(build_reimport_review_items(diff, input));
    if (!packet) return packet;
    packet->status = contracts::ReviewPacketStatus::ReadyForReview;
    return std::move(*packet);
}

}  // namespace tavrins::drafting
