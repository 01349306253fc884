// The working form of a review packet: what a staging feature builds in
// memory, what a stored packet is loaded back into, and the checks a packet
// must pass before it may be stored.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "tavrins/contracts/review_error.hpp"
#include "tavrins/contracts/review_packet_status.hpp"
#include "tavrins/contracts/semantic_version.hpp"

namespace tavrins::contracts {

// ------------------------------------------------------- change targets ---

enum class StructuredKind : std::uint8_t { ContextFact, Task, Artifact, Finding, OpenQuestion };
enum class ConnectorAction : std::uint8_t { EmailSend, EmailSaveDraft, CalendarCreateEvent };

// "ContextFact", "Task", …: the names change-group targets are labelled with.
[[nodiscard]] std::string_view structured_kind_name(StructuredKind kind);
[[nodiscard]] std::string_view connector_action_name(ConnectorAction action);

struct PathTarget {
    std::string path;  // workspace-relative, "/" between components
    bool operator==(const PathTarget&) const = default;
};
struct StructuredTarget {
    StructuredKind kind = StructuredKind::ContextFact;
    bool operator==(const StructuredTarget&) const = default;
};
struct ArtifactTarget {
    std::string artifact_id;
    bool operator==(const ArtifactTarget&) const = default;
};
struct FindingTarget {
    std::string finding_id;
    bool operator==(const FindingTarget&) const = default;
};
struct ConnectorTarget {
    std::string first;
    std::string second;
    ConnectorAction action = ConnectorAction::EmailSend;
    bool operator==(const ConnectorTarget&) const = default;
};

using ChangeTarget = std::variant<PathTarget, StructuredTarget, ArtifactTarget, FindingTarget, ConnectorTarget>;

// What kinds of target a change item may hold; the codes are stable.
enum class ReviewItemKind : std::uint8_t { Files, Context, Tasks, Artifacts, Findings, Connectors, Mixed };

// The kind code of one target in the range of ReviewItemKind: a path 0, a
// structured target by its kind (context facts and open questions 1, tasks
// 2, artifacts 3, findings 4), an artifact 3, a finding 4, a connector 5.
[[nodiscard]] std::uint8_t target_kind_code(const ChangeTarget& target);

struct ReviewChangeItem {
    std::string id;
    std::vector<ChangeTarget> targets;
    std::string title;
    std::string summary;
    std::uint32_t change_count = 0;
    ReviewItemKind kind = ReviewItemKind::Files;
    bool operator==(const ReviewChangeItem&) const = default;
};

// ---------------------------------------------------------------- checks ---

enum class CheckStatus : std::uint8_t { Passed, Failed, NeedsHumanCheckoff };

struct ReviewCheck {
    std::string name;
    std::string detail;
    CheckStatus status = CheckStatus::NeedsHumanCheckoff;
    bool operator==(const ReviewCheck&) const = default;
};

struct ConflictCard {
    std::string id;
    std::optional<std::string> resolution;
    bool operator==(const ConflictCard&) const = default;
};

// A reference a packet rests on and the source it points into.
struct EvidenceRef {
    std::string reference;
    std::string source;
    bool operator==(const EvidenceRef&) const = default;
};

// ------------------------------------------------------------- proposals ---

// One replacement of a file patch. A loaded patch holds exactly one, whose
// text is the whole new file.
struct FileReplacement {
    std::string text;
    std::uint64_t line = 1;
    std::uint32_t old_lines = 1;
    std::uint32_t new_lines = 1;
    bool operator==(const FileReplacement&) const = default;
};

struct FilePatch {
    std::string path;
    std::string before_hash;
    std::vector<FileReplacement> hunks;
    bool operator==(const FilePatch&) const = default;
};

// The file text a patch results in: its last replacement's text, or empty.
[[nodiscard]] const std::string& resulting_text(const FilePatch& patch);

struct StructuredWrite {
    StructuredKind kind = StructuredKind::ContextFact;
    std::string rendered;
    std::optional<std::string> citation;
    bool operator==(const StructuredWrite&) const = default;
};

struct PatchSetProposal {
    std::vector<FilePatch> patches;
    std::vector<StructuredWrite> structured_writes;
    bool operator==(const PatchSetProposal&) const = default;
};

struct LeaveGridReport {
    std::uint32_t unconfirmed_critical = 0;
    std::uint32_t unconfirmed_included_material = 0;
    std::uint32_t stale_or_error = 0;
    std::uint32_t source_mismatch = 0;
    bool operator==(const LeaveGridReport&) const = default;
};

struct CellText {
    std::string text;
    bool operator==(const CellText&) const = default;
};
struct CellEnum {
    std::string option;
    bool operator==(const CellEnum&) const = default;
};
struct CellDate {
    std::string date;
    bool operator==(const CellDate&) const = default;
};
struct Money {
    std::int64_t amount_minor = 0;
    std::string currency_code;
    bool operator==(const Money&) const = default;
};

// An item of a list cell: any cell value but a list.
using CellListItem = std::variant<CellText, CellEnum, CellDate, Money, bool>;
using CellList = std::vector<CellListItem>;
using CellValue = std::variant<CellText, CellEnum, CellDate, Money, bool, CellList>;

enum class GateStatus : std::uint8_t { Pending, Confirmed, Corrected, Rejected, Gap };

struct TabularCitation {
    std::string citation_id;
    std::string vault_doc_id;
    std::string verbatim_quote;
    std::string locator;
    std::optional<std::uint32_t> page;
    std::optional<std::uint32_t> segment;
    std::uint32_t char_start = 0;
    std::uint32_t char_end = 0;
    bool operator==(const TabularCitation&) const = default;
};

struct EvidencePair {
    std::string citation_id;
    std::string locator;
    bool operator==(const EvidencePair&) const = default;
};

struct TabularCellChange {
    std::string group_id;
    std::string row_id;
    std::string column_id;
    std::optional<CellValue> value;
    std::vector<EvidencePair> evidence;
    std::string source_hash;
    std::vector<TabularCitation> citations;
    std::optional<std::uint16_t> sureness_permille;
    GateStatus gate_status = GateStatus::Pending;
    std::optional<std::string> verdict_ref;
    bool source_hash_current = false;
    bool operator==(const TabularCellChange&) const = default;
};

struct TabularGridProposal {
    std::string grid_id;
    std::string base_checkpoint_id;
    LeaveGridReport gate_report;
    std::vector<TabularCellChange> changes;
    bool operator==(const TabularGridProposal&) const = default;
};

enum class PackageMemberKind : std::uint8_t { Vocabulary, Compliance, Tavrin, Connector, Vertical };
enum class PackageLifecycleAction : std::uint8_t { Install, Switch, Update, Rollback };

struct PublisherVerification {
    enum class State : std::uint8_t { Verified, Unverified, Quarantined };
    State state = State::Unverified;
    std::string reason;  // quarantined only
    bool operator==(const PublisherVerification&) const = default;
};

struct PackageLifecycleProposal {
    std::string package_id;
    std::string publisher;
    std::string content_hash;
    std::vector<PackageMemberKind> affected_members;
    std::vector<std::string> capability_requirements;
    std::vector<std::string> retention_requirements;
    std::string changelog;
    PublisherVerification publisher_verification;
    SemanticVersion target_version;
    std::optional<SemanticVersion> previous_version;
    PackageLifecycleAction action = PackageLifecycleAction::Install;
    bool operator==(const PackageLifecycleProposal&) const = default;
};

// A proposal that is only a note for the reviewer. It has no stored form:
// staging one is refused.
struct NoteProposal {
    std::string note;
    bool operator==(const NoteProposal&) const = default;
};

using Proposal = std::variant<PatchSetProposal, TabularGridProposal, PackageLifecycleProposal, NoteProposal>;

// ---------------------------------------------------------------- packet ---

// Who staged the packet.
struct AgentRunOrigin {
    std::string run_id;
    std::string adapter;
    bool operator==(const AgentRunOrigin&) const = default;
};
struct WorkspacePackageOrigin {
    std::string package_id;
    std::string digest;
    bool operator==(const WorkspacePackageOrigin&) const = default;
};
// A review grid whose content leaves it.
struct TabularGridOrigin {
    std::string grid_id;
    bool operator==(const TabularGridOrigin&) const = default;
};
using PacketOrigin = std::variant<AgentRunOrigin, WorkspacePackageOrigin, TabularGridOrigin>;

struct ReviewPacketDraft {
    bool staged_for_review = false;
    std::uint64_t created_at_ms = 0;
    std::string packet_id;
    std::vector<ReviewChangeItem> change_items;
    std::vector<EvidenceRef> evidence_refs;
    std::vector<ReviewCheck> checks;
    std::vector<std::string> approvals;
    std::vector<ConflictCard> conflict_cards;
    std::optional<std::string> base_checkpoint_id;
    std::optional<std::string> audit_ref;
    Proposal proposal;
    PacketOrigin origin;
};

struct ReviewPacket {
    std::string id;
    std::string base_checkpoint_id;
    std::vector<ReviewChangeItem> change_items;
    std::vector<EvidenceRef> evidence_refs;
    std::vector<ReviewCheck> checks;
    std::vector<std::string> approvals;
    std::vector<ConflictCard> conflict_cards;
    std::string audit_ref;
    Proposal proposal;
    PacketOrigin origin;
    ReviewPacketStatus status = ReviewPacketStatus::Draft;
    std::uint64_t created_at_ms = 0;
    bool operator==(const ReviewPacket&) const = default;
};

// A change item must have a title and a summary that are not blank, a
// change count above 0, at least one target, and only targets its kind
// accepts; the first failure, in that order, is returned.
[[nodiscard]] std::expected<void, ReviewPacketContractError> check_review_item(const ReviewChangeItem& item);

// The packet of a draft, in status draft, or the first refusal: no change
// items, a change item that fails its check, no base checkpoint, a draft not
// staged for review, no audit reference.
[[nodiscard]] std::expected<ReviewPacket, ReviewPacketContractError> new_review_packet(ReviewPacketDraft draft);

}  // namespace tavrins::contracts
