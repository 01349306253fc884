/*
 * Builds a review packet from a draft and holds the rules its change items must meet. Each item is
 * checked first, including that its targets fit its kind, and then the draft's own fields. Item
 * kinds and targets are compared through a shared one-byte code, the numeric value of
 * ReviewItemKind.
 */
#include "tavrins/contracts/review_packet.hpp"

#include "tavrins/platform/text.hpp"

namespace tavrins::contracts {

std::string_view structured_kind_name(StructuredKind kind) {
    switch (kind) {
        case StructuredKind::ContextFact:
            return "ContextFact";
        case StructuredKind::Task:
            return "Task";
        case StructuredKind::Artifact:
            return "Artifact";
        case StructuredKind::Finding:
            return "Finding";
        case StructuredKind::OpenQuestion:
            return "OpenQuestion";
    }
    // A value outside the enumerators is named like ContextFact, in line with the Context code
    // that structured_code falls back to.
    return "ContextFact";
}

std::string_view connector_action_name(ConnectorAction action) {
    switch (action) {
        case ConnectorAction::EmailSend:
            return "EmailSend";
        case ConnectorAction::EmailSaveDraft:
            return "EmailSaveDraft";
        case ConnectorAction::CalendarCreateEvent:
            return "CalendarCreateEvent";
    }
    return "EmailSend";
}

namespace {

constexpr std::uint8_t code_of(ReviewItemKind kind) { return static_cast<std::uint8_t>(kind); }

// Maps five structured kinds onto four item kinds: a fact and an open question both count as
// Context, so either fits a Context item.
std::uint8_t structured_code(StructuredKind kind) {
    switch (kind) {
        case StructuredKind::ContextFact:
        case StructuredKind::OpenQuestion:
            return code_of(ReviewItemKind::Context);
        case StructuredKind::Task:
            return code_of(ReviewItemKind::Tasks);
        case StructuredKind::Artifact:
            return code_of(ReviewItemKind::Artifacts);
        case StructuredKind::Finding:
            return code_of(ReviewItemKind::Findings);
    }
    return code_of(ReviewItemKind::Context);
}

// A mixed item takes every target; every other kind exactly the targets
// whose code is its own.
bool accepts(ReviewItemKind kind, const ChangeTarget& target) {
    // A structured Task target has the Tasks code, so it fits a Tasks or a Mixed item but not a
    // Findings one.
    return kind == ReviewItemKind::Mixed || target_kind_code(target) == code_of(kind);
}

}  // namespace

// The visitor has one overload per target type and no catch-all, so a new unrelated target type
// fails to compile until it is given a code. A structured Artifact and an ArtifactTarget share one
// code.
std::uint8_t target_kind_code(const ChangeTarget& target) {
    struct Code {
        std::uint8_t operator()(const PathTarget&) const { return code_of(ReviewItemKind::Files); }
        std::uint8_t operator()(const StructuredTarget& t) const { return structured_code(t.kind); }
        std::uint8_t operator()(const ArtifactTarget&) const { return code_of(ReviewItemKind::Artifacts); }
        std::uint8_t operator()(const FindingTarget&) const { return code_of(ReviewItemKind::Findings); }
        std::uint8_t operator()(const ConnectorTarget&) const { return code_of(ReviewItemKind::Connectors); }
    };
    return std::visit(Code{}, target);
}

// The last hunk's text alone is the result; hunks are not joined. The reference points into the
// patch, or to a static empty string when there are no hunks, so the patch must outlive its use.
const std::string& resulting_text(const FilePatch& patch) {
    static const std::string kEmpty;
    return patch.hunks.empty() ? kEmpty : patch.hunks.back().text;
}

// Reports only the first failure: an item with a blank title and a zero count yields
// BlankItemTitle.
std::expected<void, ReviewPacketContractError> check_review_item(const ReviewChangeItem& item) {
    using E = ReviewPacketContractError;
    if (platform::is_blank(item.title)) return std::unexpected(E::of(E::Code::BlankItemTitle, item.id));
    if (platform::is_blank(item.summary)) return std::unexpected(E::of(E::Code::BlankItemSummary, item.id));
    if (item.change_count == 0) return std::unexpected(E::of(E::Code::ZeroChangeCount, item.id));
    if (item.targets.empty()) return std::unexpected(E::of(E::Code::ItemWithoutTargets, item.id));
    // Stops at the first target that does not fit, and the error carries both codes.
    for (const auto& target : item.targets) {
        if (!accepts(item.kind, target)) {
            return std::unexpected(E::kind_mismatch(item.id, target_kind_code(target), code_of(item.kind)));
        }
    }
    return {};
}

// Takes the draft by value and moves its parts out only after all checks pass. Item errors come
// before packet errors: a bad item in a draft without a base checkpoint is reported as the item's
// error.
std::expected<ReviewPacket, ReviewPacketContractError> new_review_packet(ReviewPacketDraft draft) {
    using E = ReviewPacketContractError;
    if (draft.change_items.empty()) return std::unexpected(E::of(E::Code::EmptyPacket));
    for (const auto& item : draft.change_items) {
        if (auto checked = check_review_item(item); !checked) return std::unexpected(std::move(checked.error()));
    }
    if (!draft.base_checkpoint_id) return std::unexpected(E::of(E::Code::MissingBaseCheckpoint));
    if (!draft.staged_for_review) return std::unexpected(E::of(E::Code::NotStagedForReview));
    if (!draft.audit_ref) return std::unexpected(E::of(E::Code::MissingAuditRef));
    // The two dereferences rely on the presence checks above. The packet starts as Draft even
    // though the draft had to be staged for review.
    return ReviewPacket{
        .id = std::move(draft.packet_id),
        .base_checkpoint_id = std::move(*draft.base_checkpoint_id),
        .change_items = std::move(draft.change_items),
        .evidence_refs = std::move(draft.evidence_refs),
        .checks = std::move(draft.checks),
        .approvals = std::move(draft.approvals),
        .conflict_cards = std::move(draft.conflict_cards),
        .audit_ref = std::move(*draft.audit_ref),
        .proposal = std::move(draft.proposal),
        .origin = std::move(draft.origin),
        .status = ReviewPacketStatus::Draft,
        .created_at_ms = draft.created_at_ms,
    };
}

}  // namespace tavrins::contracts
