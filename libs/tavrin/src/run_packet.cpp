/*
 * Turns a finished run record into a review packet that proposes one new file with the golden
 * text. build_tavrin_run_packet takes the packet id and run id from the record, the version label
 * from the requested reference and the base from the caller, and new_review_packet then judges the
 * draft. The document text is a constant and does not depend on the record, so two runs with
 * different ids propose the same file. count_document_lines supplies the line count stored in the
 * patch.
 */
#include "tavrins/tavrin/run_packet.hpp"

#include <algorithm>

#include <fmt/format.h>

namespace tavrins::tavrin {

namespace {

// Byte for byte as the reviewer will see it in the created file.
constexpr std::string_view kGoldenUserStories =
    "{\r\n"
    "  \"schema_version\": 1,\r\n"
    "  \"golden_id\": \"idrena.user-stories.v1\",\r\n"
    "  \"sample_data_only\": true,\r\n"
    "  \"input_path\": \"fixtures/idrena/transcript.json\",\r\n"
    "  \"assertion_mode\": \"field_subset\",\r\n"
    "  \"user_stories\": [\r\n"
    "    {\r\n"
    "      \"id\": \"US-FIXTURE-001\",\r\n"
    "      \"title\": \"Fristen und Gerichtstermine aus dem Mandat pruefen\",\r\n"
    "      \"actor\": \"Lawyer\",\r\n"
    "      \"goal\": \"see open hearings and deadlines in one trusted place\",\r\n"
    "      \"benefit\": \"avoid missing court dates or relying on memory\",\r\n"
    "      \"workflow_area\": \"deadlines_calendar\",\r\n"
    "      \"criticality\": \"critical\",\r\n"
    "      \"confidence\": \"high\",\r\n"
    "      \"evidence_segment_ids\": [\"seg-001\"],\r\n"
    "      \"open_question_ids\": []\r\n"
    "    },\r\n"
    "    {\r\n"
    "      \"id\": \"US-FIXTURE-002\",\r\n"
    "      \"title\": \"Rechnungen mit Zahlungseingaengen abgleichen\",\r\n"
    "      \"actor\": \"Lawyer\",\r\n"
    "      \"goal\": \"compare invoices with recorded payments before dunning\",\r\n"
    "      \"benefit\": \"avoid embarrassing or wrong payment reminders\",\r\n"
    "      \"workflow_area\": \"billing_reconciliation\",\r\n"
    "      \"criticality\": \"material\",\r\n"
    "      \"confidence\": \"high\",\r\n"
    "      \"evidence_segment_ids\": [\"seg-002\"],\r\n"
    "      \"open_question_ids\": [\"OQ-FIXTURE-002\"]\r\n"
    "    },\r\n"
    "    {\r\n"
    "      \"id\": \"US-FIXTURE-003\",\r\n"
    "      \"title\": \"15-month compensation deadline tracken\",\r\n"
    "      \"actor\": \"Lawyer\",\r\n"
    "      \"goal\": \"track the 15-month deadline from an anchored source date\",\r\n"
    "      \"benefit\": \"avoid irreversible fee loss\",\r\n"
    "      \"workflow_area\": \"compensation_deadline\",\r\n"
    "      \"criticality\": \"critical\",\r\n"
    "      \"confidence\": \"medium\",\r\n"
    "      \"evidence_segment_ids\": [\"seg-003\", \"seg-004\"],\r\n"
    "      \"open_question_ids\": [\"OQ-FIXTURE-001\"]\r\n"
    "    }\r\n"
    "  ],\r\n"
    "  \"open_questions\": [\r\n"
    "    {\r\n"
    "      \"id\": \"OQ-FIXTURE-001\",\r\n"
    "      \"question\": \"Does the compensation deadline start exactly at the Bestellungsbeschluss date, and which "
    "counting rule should the firm apply?\",\r\n"
    "      \"blocks\": [\"US-FIXTURE-003\"],\r\n"
    "      \"reason\": \"critical deadline calculation must not be guessed\",\r\n"
    "      \"status\": \"needs_input\",\r\n"
    "      \"evidence_segment_ids\": [\"seg-003\", \"seg-004\"]\r\n"
    "    },\r\n"
    "    {\r\n"
    "      \"id\": \"OQ-FIXTURE-002\",\r\n"
    "      \"question\": \"Which payment source is authoritative for v1: manual bank check, CSV import, or another "
    "export?\",\r\n"
    "      \"blocks\": [\"US-FIXTURE-002\"],\r\n"
    "      \"reason\": \"payment status drives external dunning behavior\",\r\n"
    "      \"status\": \"needs_input\",\r\n"
    "      \"evidence_segment_ids\": [\"seg-002\"]\r\n"
    "    }\r\n"
    "  ]\r\n"
    "}\r\n";

}  // namespace

// The view points at a string literal, so it stays valid for the whole program and callers need
// not copy it.
std::string_view golden_user_stories() { return kGoldenUserStories; }

// Counts LF bytes alone, so CR LF is one line end. "a\nb" has one LF and an open last line, giving
// 2; "a\n" gives 1; an empty text gives 0.
std::uint32_t count_document_lines(std::string_view text) {
    auto lines = static_cast<std::uint32_t>(std::ranges::count(text, '\n'));
    // The test for empty text is needed because an empty view does not end with LF either and
    // would otherwise count as one line.
    if (!text.empty() && !text.ends_with('\n')) ++lines;
    return lines;
}

// `record` supplies the ids and `requested` the tavrin and version shown as the origin; the two
// are not compared here. Nothing is written to disk, and the arguments are left unchanged.
std::expected<contracts::ReviewPacket, contracts::ReviewPacketContractError> build_tavrin_run_packet(
    std::string_view base_checkpoint_id, const contracts::TavrinRunRecord& record,
    const contracts::TavrinVersionRef& requested) {
    // Must come before the draft, which calls front() on this list; front() on an empty vector is
    // undefined behavior.
    if (record.review_packet_refs.empty()) {
        return std::unexpected(contracts::ReviewPacketContractError::of(
            contracts::ReviewPacketContractError::Code::PreconditionFailed, "run record names no review packet"));
    }
    const std::string_view golden = golden_user_stories();
    // The missing-file hash marks the target as not yet existing, so the patch is a creation. The
    // last number is the line count, 63 for the golden text, and std::max keeps it at 1 or more,
    // since an empty document would count 0. The explicit template argument is needed because the
    // count is uint32_t and the literal 1 is an int, from which std::max could not deduce one
    // type.
    const contracts::FilePatch patch{
        std::string(kUserStoriesPath),
        std::string(kMissingFileHash),
        {{std::string(golden), 1, 0, std::max<std::uint32_t>(count_document_lines(golden), 1)}},
    };
    contracts::ReviewPacketDraft draft{
        .staged_for_review = true,
        .created_at_ms = 10,
        .packet_id = record.review_packet_refs.front(),
        .change_items = {{std::string(kUserStoriesGroupId),
                          {contracts::PathTarget{std::string(kUserStoriesPath)}},
                          "Transcript user stories",
                          "Review grounded user stories extracted from the Idrena transcript",
                          1,
                          contracts::ReviewItemKind::Files}},
        .evidence_refs = {{"C-F03", "fixtures/idrena/transcript.json"}},
        .checks = {{"adversarial story grounding", "deterministic Idrena fixture output is grounded and replayable",
                    contracts::CheckStatus::Passed}},
        .approvals = {},
        .conflict_cards = {},
        .base_checkpoint_id = std::string(base_checkpoint_id),
        .audit_ref = fmt::format("audit-{}", record.run_id),
        .proposal = contracts::PatchSetProposal{{patch}, {}},
        .origin = contracts::AgentRunOrigin{record.run_id,
                                            fmt::format("{}@{}.{}.{}", requested.tavrin_id, requested.version.major,
                                                        requested.version.minor, requested.version.patch)},
    };
    // The draft is moved from and must not be read after this call.
    auto packet = contracts::new_review_packet(std::move(draft));
    if (!packet) return packet;
    // Set after the draft has been accepted, so a refused draft never yields a packet marked
    // ready.
    packet->status = contracts::ReviewPacketStatus::ReadyForReview;
    return std::move(*packet);
}

}  // namespace tavrins::tavrin
