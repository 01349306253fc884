// What a re-import stages: one review packet whose change groups are the
// paragraphs that did not come back unchanged, and whose checks ask a person
// to re-anchor every edited or inserted paragraph before Apply, and to look
// at what the file holds that the paragraphs do not carry (its comments,
// notes, headers and footers, pictures, charts, diagrams, equations,
// symbols, embedded documents and pending tracked changes), which Apply
// would not keep. The proposal writes the edited document's paragraphs as
// one artifact text.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tavrins/contracts/review_error.hpp"
#include "tavrins/contracts/review_packet.hpp"
#include "tavrins/drafting/docx_reader.hpp"
#include "tavrins/drafting/reimport_diff.hpp"

namespace tavrins::drafting {

struct ReimportStagingInput {
    std::string packet_id;
    std::string artifact_id;
    std::string base_checkpoint_id;
    std::string audit_id;
    std::string reimport_ref;
    std::uint64_t created_at_ms = 0;
    // What the edited file holds beyond its paragraphs; the packet gets a
    // check that names it when there is any.
    DocxLeftOut left_out{};
};

// "1 comment, 2 footnotes and 1 pending tracked change": what `left_out`
// counts, each kind with its number, in a fixed order; empty for nothing.
[[nodiscard]] std::string describe_left_out(const DocxLeftOut& left_out);

// Why a re-import whose every paragraph came back unchanged stages nothing:
// what the file holds beyond its paragraphs, or else that the re-import
// compares text alone, so an edit that left the text as it was (a link, a
// field's code, a ruby's guide, formatting) is none.
[[nodiscard]] std::string describe_no_paragraph_changed(const DocxLeftOut& left_out);

// The name of the check that names what the re-import did not take.
inline constexpr std::string_view kLeftOutCheckName = "not taken from the document";

// At most 60 Unicode scalar values; a longer text is cut there and gets "...".
[[nodiscard]] std::string truncate_excerpt(std::string_view text);

// "re-anchor: " and the excerpt of the imported text: the name of the check
// an edited or added paragraph gets.
[[nodiscard]] std::string reanchor_check_name(const ParagraphChange& change);

// The imported text of every change that has one, in change order, joined
// with LF: the edited document's paragraphs.
[[nodiscard]] std::string reimport_rendered_text(const ReimportDiff& diff);

// What the review shows of one change group beyond its cut title: the whole
// paragraph as exported and as it came back (none where it was added, or
// removed), and the name of the check that asks for its re-anchoring (none
// where nothing needs it). One per change group, in group order.
struct ReimportGroupDetail {
    std::string group_id;
    std::optional<std::string> exported_text;
    std::optional<std::string> imported_text;
    std::optional<std::string> reanchor_check;
    bool operator==(const ReimportGroupDetail&) const = default;
};

[[nodiscard]] std::vector<ReimportGroupDetail> reimport_group_details(const ReimportDiff& diff);

[[nodiscard]] contracts::ReviewPacketDraft build_reimport_review_items(const ReimportDiff& diff,
                                                                       const ReimportStagingInput& input);

// The validated packet in status ready_for_review, or the refusal of
// `new_review_packet` (a diff without changes has no groups and is refused).
[[nodiscard]] std::expected<contracts::ReviewPacket, contracts::ReviewPacketContractError> build_reimport_packet(
    const ReimportDiff& diff, const ReimportStagingInput& input);

}  // namespace tavrins::drafting
