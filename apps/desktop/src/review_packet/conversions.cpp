#include "review_packet/conversions.hpp"

#include "tavrins/versioning/review_text.hpp"

#include <algorithm>
#include <array>
#include <limits>
#include <utility>

#include <fmt/format.h>

#include "tavrins/contracts/tabular_cell.hpp"
#include "tavrins/platform/text.hpp"

namespace tavrins::review_packet {

namespace {

using namespace contracts;

wire::IpcErrorDto refused() { return wire::IpcErrorDto::gate_blocked(); }

constexpr std::string_view kArtifactPrefix = "artifact:";

template <class Out, class In, class F>
std::vector<Out> map_all(const std::vector<In>& items, F&& convert) {
    std::vector<Out> out;
    out.reserve(items.size());
    for (const auto& item : items) out.push_back(convert(item));
    return out;
}

// The first refusal ends the whole list.
template <class Out, class In, class F>
wire::CommandResult<std::vector<Out>> convert_all(const std::vector<In>& items, F&& convert) {
    std::vector<Out> out;
    out.reserve(items.size());
    for (const auto& item : items) {
        auto converted = convert(item);
        if (!converted) return std::unexpected(std::move(converted.error()));
        out.push_back(std::move(*converted));
    }
    return out;
}

// Looks `word` up among the accepted spellings of each value.
template <class E, std::size_t N>
wire::CommandResult<E> parse_word(std::string_view word, const std::array<std::pair<std::string_view, E>, N>& forms) {
    for (const auto& [form, value] : forms) {
        if (form == word) return value;
    }
    return std::unexpected(refused());
}

// ------------------------------------------------------------ vocabulary ---

std::string_view structured_write_word(StructuredKind kind) {
    switch (kind) {
        case StructuredKind::ContextFact:
            return "contextFact";
        case StructuredKind::Task:
            return "task";
        case StructuredKind::Artifact:
            return "artifact";
        case StructuredKind::Finding:
            return "finding";
        case StructuredKind::OpenQuestion:
            return "openQuestion";
    }
    return "contextFact";
}

constexpr std::array<std::pair<std::string_view, StructuredKind>, 12> kStructuredWords{{
    {"contextFact", StructuredKind::ContextFact},
    {"ContextFact", StructuredKind::ContextFact},
    {"context_fact", StructuredKind::ContextFact},
    {"task", StructuredKind::Task},
    {"Task", StructuredKind::Task},
    {"artifact", StructuredKind::Artifact},
    {"Artifact", StructuredKind::Artifact},
    {"finding", StructuredKind::Finding},
    {"Finding", StructuredKind::Finding},
    {"openQuestion", StructuredKind::OpenQuestion},
    {"OpenQuestion", StructuredKind::OpenQuestion},
    {"open_question", StructuredKind::OpenQuestion},
}};

constexpr std::array<std::pair<std::string_view, GateStatus>, 10> kGateWords{{
    {"pending", GateStatus::Pending},
    {"Pending", GateStatus::Pending},
    {"confirmed", GateStatus::Confirmed},
    {"Confirmed", GateStatus::Confirmed},
    {"corrected", GateStatus::Corrected},
    {"Corrected", GateStatus::Corrected},
    {"rejected", GateStatus::Rejected},
    {"Rejected", GateStatus::Rejected},
    {"gap", GateStatus::Gap},
    {"Gap", GateStatus::Gap},
}};

std::string_view package_kind_name(PackageMemberKind kind) {
    switch (kind) {
        case PackageMemberKind::Vocabulary:
            return "vocabulary";
        case PackageMemberKind::Compliance:
            return "compliance";
        case PackageMemberKind::Tavrin:
            return "tavrin";
        case PackageMemberKind::Connector:
            return "connector";
        case PackageMemberKind::Vertical:
            return "vertical";
    }
    return "vocabulary";
}

constexpr std::array<std::pair<std::string_view, PackageMemberKind>, 10> kMemberWords{{
    {"vocabulary", PackageMemberKind::Vocabulary},
    {"Vocabulary", PackageMemberKind::Vocabulary},
    {"compliance", PackageMemberKind::Compliance},
    {"Compliance", PackageMemberKind::Compliance},
    {"tavrin", PackageMemberKind::Tavrin},
    {"Tavrin", PackageMemberKind::Tavrin},
    {"connector", PackageMemberKind::Connector},
    {"Connector", PackageMemberKind::Connector},
    {"vertical", PackageMemberKind::Vertical},
    {"Vertical", PackageMemberKind::Vertical},
}};

std::string_view action_word(PackageLifecycleAction action) {
    switch (action) {
        case PackageLifecycleAction::Install:
            return "install";
        case PackageLifecycleAction::Switch:
            return "switch";
        case PackageLifecycleAction::Update:
            return "upgrade";
        case PackageLifecycleAction::Rollback:
            return "rollback";
    }
    return "install";
}

constexpr std::array<std::pair<std::string_view, PackageLifecycleAction>, 10> kActionWords{{
    {"install", PackageLifecycleAction::Install},
    {"Install", PackageLifecycleAction::Install},
    {"switch", PackageLifecycleAction::Switch},
    {"Switch", PackageLifecycleAction::Switch},
    {"update", PackageLifecycleAction::Update},
    {"Update", PackageLifecycleAction::Update},
    {"upgrade", PackageLifecycleAction::Update},
    {"Upgrade", PackageLifecycleAction::Update},
    {"rollback", PackageLifecycleAction::Rollback},
    {"Rollback", PackageLifecycleAction::Rollback},
}};

std::string_view check_status_word(CheckStatus status) {
    switch (status) {
        case CheckStatus::Passed:
            return "passed";
        case CheckStatus::Failed:
            return "failed";
        case CheckStatus::NeedsHumanCheckoff:
            return "needs_human_checkoff";
    }
    return "needs_human_checkoff";
}

constexpr std::array<std::pair<std::string_view, CheckStatus>, 7> kCheckWords{{
    {"passed", CheckStatus::Passed},
    {"Passed", CheckStatus::Passed},
    {"failed", CheckStatus::Failed},
    {"Failed", CheckStatus::Failed},
    {"needs_human_checkoff", CheckStatus::NeedsHumanCheckoff},
    {"needsHumanCheckoff", CheckStatus::NeedsHumanCheckoff},
    {"NeedsHumanCheckoff", CheckStatus::NeedsHumanCheckoff},
}};

// ---------------------------------------------------------------- numbers ---

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// An optional sign (only "+" when `allow_minus` is false), then one or more
// digits and nothing else; the magnitude must not exceed `limit`.
std::optional<std::pair<bool, std::uint64_t>> parse_decimal(std::string_view text, bool allow_minus,
                                                            std::uint64_t limit) {
    bool negative = false;
    if (!text.empty() && (text.front() == '+' || (allow_minus && text.front() == '-'))) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    if (text.empty()) return std::nullopt;
    std::uint64_t value = 0;
    for (const char c : text) {
        if (!is_digit(c)) return std::nullopt;
        const auto digit = static_cast<std::uint64_t>(c - '0');
        if (value > (limit - digit) / 10) return std::nullopt;
        value = value * 10 + digit;
    }
    return std::pair{negative, value};
}

wire::CommandResult<std::int64_t> parse_amount_minor(std::string_view text) {
    constexpr auto max = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
    const auto parsed = parse_decimal(text, true, max + 1);
    if (!parsed) return std::unexpected(refused());
    const auto [negative, magnitude] = *parsed;
    if (!negative && magnitude > max) return std::unexpected(refused());
    if (negative)
        return magnitude == max + 1 ? std::numeric_limits<std::int64_t>::min() : -static_cast<std::int64_t>(magnitude);
    return static_cast<std::int64_t>(magnitude);
}

// The stored form keeps three 32-bit numbers and nothing else; a version
// beyond that is refused rather than written as one that reads back otherwise.
wire::CommandResult<std::string> semver_text(const SemanticVersion& v) {
    constexpr std::uint64_t max = std::numeric_limits<std::uint32_t>::max();
    if (!v.pre.empty() || !v.build.empty() || v.major > max || v.minor > max || v.patch > max) {
        return std::unexpected(refused());
    }
    return fmt::format("{}.{}.{}", v.major, v.minor, v.patch);
}

// ------------------------------------------------------------ cell values ---

ReconciliationCellValueDto cell_text(ReconciliationCellValueDto::Kind kind, std::string text) {
    ReconciliationCellValueDto out;
    out.tag = kind;
    out.text = std::move(text);
    return out;
}

template <class V>
ReconciliationCellValueDto cell_value_to_dto(const V& value) {
    using K = ReconciliationCellValueDto::Kind;
    struct Visit {
        ReconciliationCellValueDto operator()(const CellText& v) const { return cell_text(K::Text, v.text); }
        ReconciliationCellValueDto operator()(const CellEnum& v) const { return cell_text(K::Enum, v.option); }
        ReconciliationCellValueDto operator()(const CellDate& v) const { return cell_text(K::Date, v.date); }
        ReconciliationCellValueDto operator()(const Money& v) const {
            ReconciliationCellValueDto out;
            out.tag = K::Currency;
            out.currency = {money_text(v.amount_minor), v.currency_code};
            return out;
        }
        ReconciliationCellValueDto operator()(bool v) const {
            ReconciliationCellValueDto out;
            out.tag = K::Boolean;
            out.boolean = v;
            return out;
        }
        ReconciliationCellValueDto operator()(const CellList& items) const {
            ReconciliationCellValueDto out;
            out.tag = K::List;
            out.list =
                map_all<ReconciliationCellValueDto>(items, [](const CellListItem& i) { return cell_value_to_dto(i); });
            return out;
        }
    };
    return std::visit(Visit{}, value);
}

wire::CommandResult<CellListItem> cell_list_item_from_dto(const ReconciliationCellValueDto& dto) {
    using K = ReconciliationCellValueDto::Kind;
    switch (dto.tag) {
        case K::Text:
            return CellText{dto.text};
        case K::Enum:
            return CellEnum{dto.text};
        case K::Date:
            return CellDate{dto.text};
        case K::Boolean:
            return dto.boolean;
        case K::Currency: {
            auto amount = parse_amount_minor(dto.currency.amount_minor);
            if (!amount) return std::unexpected(amount.error());
            return Money{*amount, dto.currency.currency_code};
        }
        case K::List:
            break;
    }
    return std::unexpected(refused());
}

wire::CommandResult<CellValue> cell_value_from_dto(const ReconciliationCellValueDto& dto) {
    if (dto.tag == ReconciliationCellValueDto::Kind::List) {
        auto items = convert_all<CellListItem>(dto.list, cell_list_item_from_dto);
        if (!items) return std::unexpected(items.error());
        return CellValue{std::move(*items)};
    }
    auto item = cell_list_item_from_dto(dto);
    if (!item) return std::unexpected(item.error());
    return std::visit([](auto&& v) { return CellValue{std::move(v)}; }, std::move(*item));
}

// ------------------------------------------------------- proposal staging ---

PersistedTabularCellChange persisted_tabular_change_from(const TabularCellChange& c) {
    return {
        .group = c.group_id,
        .row = c.row_id,
        .column = c.column_id,
        .value = c.value ? std::optional{cell_value_to_dto(*c.value)} : std::nullopt,
        .evidence =
            map_all<PersistedTabularEvidenceRef>(c.evidence,
                                                 [](const EvidencePair& e) {
                                                     return PersistedTabularEvidenceRef{e.citation_id, e.locator};
                                                 }),
        .source_hash = c.source_hash,
        .sureness_permille = c.sureness_permille,
        .citations = map_all<PersistedTabularCitation>(
            c.citations,
            [](const TabularCitation& t) {
                return PersistedTabularCitation{t.citation_id, t.vault_doc_id, t.page,           t.segment,
                                                t.char_start,  t.char_end,     t.verbatim_quote, t.locator};
            }),
        .gate_status = std::string(gate_status_word(c.gate_status)),
        .verdict_ref = c.verdict_ref,
        .source_hash_current = c.source_hash_current,
    };
}

PersistedPublisherVerification persisted_verification_from(const PublisherVerification& v) {
    switch (v.state) {
        case PublisherVerification::State::Verified:
            return {"verified", std::nullopt};
        case PublisherVerification::State::Unverified:
            return {"unverified", std::nullopt};
        case PublisherVerification::State::Quarantined:
            return {"quarantined", v.reason};
    }
    return {"unverified", std::nullopt};
}

struct StageProposal {
    wire::CommandResult<PersistedProposal> operator()(const PatchSetProposal& p) const {
        return PersistedProposal{PersistedPatchSet{
            map_all<PersistedFilePatch>(p.patches,
                                        [](const FilePatch& f) {
                                            return PersistedFilePatch{f.path, f.before_hash, resulting_text(f)};
                                        }),
            map_all<PersistedStructuredWrite>(p.structured_writes, [](const StructuredWrite& w) {
                return PersistedStructuredWrite{std::string(structured_write_word(w.kind)), w.rendered, w.citation};
            })}};
    }
    wire::CommandResult<PersistedProposal> operator()(const TabularGridProposal& g) const {
        const auto& r = g.gate_report;
        return PersistedProposal{PersistedTabularGrid{
            g.grid_id,
            g.base_checkpoint_id,
            {r.unconfirmed_critical, r.unconfirmed_included_material, r.stale_or_error, r.source_mismatch},
            map_all<PersistedTabularCellChange>(g.changes, persisted_tabular_change_from)}};
    }
    wire::CommandResult<PersistedProposal> operator()(const PackageLifecycleProposal& p) const {
        auto target = semver_text(p.target_version);
        if (!target) return std::unexpected(target.error());
        std::optional<std::string> previous;
        if (p.previous_version) {
            auto text = semver_text(*p.previous_version);
            if (!text) return std::unexpected(text.error());
            previous = std::move(*text);
        }
        return PersistedProposal{PersistedPackageLifecycle{
            .action = std::string(action_word(p.action)),
            .package_id = p.package_id,
            .target_version = std::move(*target),
            .previous_version = std::move(previous),
            .publisher = p.publisher,
            .publisher_verification = persisted_verification_from(p.publisher_verification),
            .content_hash = p.content_hash,
            .affected_members = map_all<std::string>(
                p.affected_members, [](PackageMemberKind k) { return std::string(package_kind_name(k)); }),
            .capability_requirements = p.capability_requirements,
            .retention_requirements = p.retention_requirements,
            .changelog = p.changelog,
        }};
    }
    wire::CommandResult<PersistedProposal> operator()(const NoteProposal&) const { return std::unexpected(refused()); }
};

// ------------------------------------------------------- proposal loading ---

wire::CommandResult<FilePatch> file_patch_from_persisted(const PersistedFilePatch& p) {
    if (platform::is_blank(p.path)) return std::unexpected(refused());
    const std::uint32_t lines = std::max<std::uint32_t>(1, versioning::count_text_lines(p.new_text));
    return FilePatch{p.path, p.before_hash, {FileReplacement{p.new_text, 1, 1, lines}}};
}

wire::CommandResult<StructuredWrite> structured_write_from_persisted(const PersistedStructuredWrite& w) {
    if (platform::is_blank(w.rendered)) return std::unexpected(refused());
    auto kind = parse_word(w.kind, kStructuredWords);
    if (!kind) return std::unexpected(kind.error());
    return StructuredWrite{*kind, w.rendered, w.citation};
}

wire::CommandResult<TabularCellChange> tabular_change_from_persisted(const PersistedTabularCellChange& c) {
    std::optional<CellValue> value;
    if (c.value) {
        auto converted = cell_value_from_dto(*c.value);
        if (!converted) return std::unexpected(converted.error());
        value = std::move(*converted);
    }
    auto gate = parse_word(c.gate_status, kGateWords);
    if (!gate) return std::unexpected(gate.error());
    return TabularCellChange{
        .group_id = c.group,
        .row_id = c.row,
        .column_id = c.column,
        .value = std::move(value),
        .evidence = map_all<EvidencePair>(c.evidence,
                                          [](const PersistedTabularEvidenceRef& e) {
                                              return EvidencePair{e.citation, e.locator};
                                          }),
        .source_hash = c.source_hash,
        .citations = map_all<TabularCitation>(c.citations,
                                              [](const PersistedTabularCitation& t) {
                                                  return TabularCitation{t.citation,   t.vault_doc, t.verbatim_quote,
                                                                         t.locator,    t.page,      t.segment,
                                                                         t.char_start, t.char_end};
                                              }),
        .sureness_permille = c.sureness_permille,
        .gate_status = *gate,
        .verdict_ref = c.verdict_ref,
        .source_hash_current = c.source_hash_current,
    };
}

PublisherVerification verification_from_persisted(const PersistedPublisherVerification& v) {
    if (v.status == "quarantined") {
        return {PublisherVerification::State::Quarantined, v.reason.value_or("publisher quarantined")};
    }
    if (v.status == "verified") return {PublisherVerification::State::Verified, {}};
    return {PublisherVerification::State::Unverified, {}};
}

struct LoadProposal {
    wire::CommandResult<Proposal> operator()(const PersistedPatchSet& p) const {
        auto patches = convert_all<FilePatch>(p.patches, file_patch_from_persisted);
        if (!patches) return std::unexpected(patches.error());
        auto writes = convert_all<StructuredWrite>(p.structured_writes, structured_write_from_persisted);
        if (!writes) return std::unexpected(writes.error());
        return Proposal{PatchSetProposal{std::move(*patches), std::move(*writes)}};
    }
    wire::CommandResult<Proposal> operator()(const PersistedTabularGrid& g) const {
        auto changes = convert_all<TabularCellChange>(g.changes, tabular_change_from_persisted);
        if (!changes) return std::unexpected(changes.error());
        const auto& r = g.gate_report;
        return Proposal{TabularGridProposal{
            g.grid,
            g.base_checkpoint,
            {r.unconfirmed_critical, r.unconfirmed_included_material, r.stale_or_error, r.source_mismatch},
            std::move(*changes)}};
    }
    wire::CommandResult<Proposal> operator()(const PersistedPackageLifecycle& p) const {
        auto action = parse_package_lifecycle_action(p.action);
        if (!action) return std::unexpected(action.error());
        auto target = parse_semver_text(p.target_version);
        if (!target) return std::unexpected(target.error());
        std::optional<SemanticVersion> previous;
        if (p.previous_version) {
            auto parsed = parse_semver_text(*p.previous_version);
            if (!parsed) return std::unexpected(parsed.error());
            previous = *parsed;
        }
        auto verification = verification_from_persisted(p.publisher_verification);
        auto members = convert_all<PackageMemberKind>(p.affected_members,
                                                      [](const std::string& w) { return parse_word(w, kMemberWords); });
        if (!members) return std::unexpected(members.error());
        return Proposal{PackageLifecycleProposal{
            .package_id = p.package_id,
            .publisher = p.publisher,
            .content_hash = p.content_hash,
            .affected_members = std::move(*members),
            .capability_requirements = p.capability_requirements,
            .retention_requirements = p.retention_requirements,
            .changelog = p.changelog,
            .publisher_verification = std::move(verification),
            .target_version = *target,
            .previous_version = previous,
            .action = *action,
        }};
    }
};

std::string target_label(const ChangeTarget& target) {
    struct Label {
        std::string operator()(const PathTarget& t) const { return t.path; }
        std::string operator()(const StructuredTarget& t) const {
            return fmt::format("structured:{}", structured_kind_name(t.kind));
        }
        std::string operator()(const ArtifactTarget& t) const { return fmt::format("artifact:{}", t.artifact_id); }
        std::string operator()(const FindingTarget& t) const { return fmt::format("finding:{}", t.finding_id); }
        std::string operator()(const ConnectorTarget& t) const {
            return fmt::format("connector:{}:{}:{}", t.first, t.second, connector_action_name(t.action));
        }
    };
    return std::visit(Label{}, target);
}

}  // namespace

PersistedChangeGroup persisted_change_group_from(const ReviewChangeItem& item) {
    return {item.id, item.title, item.summary, item.change_count, map_all<std::string>(item.targets, target_label)};
}

std::vector<PersistedChangeGroup> persisted_change_groups_from(const std::vector<ReviewChangeItem>& items) {
    return map_all<PersistedChangeGroup>(items, persisted_change_group_from);
}

PersistedCheckResult persisted_check_from(const ReviewCheck& check) {
    return {check.name, std::string(check_status_word(check.status)), check.detail};
}

std::vector<PersistedCheckResult> persisted_checks_from(const std::vector<ReviewCheck>& checks) {
    return map_all<PersistedCheckResult>(checks, persisted_check_from);
}

wire::CommandResult<PersistedProposal> persisted_proposal_from(const Proposal& proposal) {
    return std::visit(StageProposal{}, proposal);
}

PersistedReviewPacketPayload staged_payload_from(const contracts::ReviewPacket& packet, PersistedProposal proposal) {
    return {
        .base_checkpoint_id = packet.base_checkpoint_id,
        .proposal = std::move(proposal),
        .grouped_changes = persisted_change_groups_from(packet.change_items),
        .checks = persisted_checks_from(packet.checks),
        .conflicts = {},
        .approvals = {},
        .last_apply = std::nullopt,
    };
}

std::string money_text(std::int64_t amount_minor) { return fmt::format("{}", amount_minor); }

ReviewChangeItem change_group_from_persisted(const PersistedChangeGroup& group) {
    ReviewChangeItem item{group.id, {}, group.title, group.summary, group.change_count, ReviewItemKind::Files};
    for (const auto& target : group.targets) {
        if (target.starts_with(kArtifactPrefix)) {
            item.targets.emplace_back(ArtifactTarget{target.substr(kArtifactPrefix.size())});
        }
    }
    if (!item.targets.empty()) {
        item.kind = ReviewItemKind::Artifacts;
        return item;
    }
    for (const auto& target : group.targets) item.targets.emplace_back(PathTarget{target});
    return item;
}

wire::CommandResult<ReviewCheck> check_from_persisted(const PersistedCheckResult& check) {
    if (!check.status) return std::unexpected(refused());
    auto status = parse_word(*check.status, kCheckWords);
    if (!status) return std::unexpected(status.error());
    return ReviewCheck{check.name, check.detail, *status};
}

PacketOrigin packet_origin_from_source_kind(std::string_view source_kind) {
    if (source_kind == "workspace_package") {
        return WorkspacePackageOrigin{"stored-workspace-package", "sha256:stored-workspace-package"};
    }
    if (source_kind == "agent_run" || source_kind == "agent") return AgentRunOrigin{"stored-agent-run", "claude-code"};
    return AgentRunOrigin{"stored-review-packet", std::string(source_kind)};
}

wire::CommandResult<Proposal> proposal_from_persisted(const PersistedProposal& proposal) {
    return std::visit(LoadProposal{}, proposal.body);
}

wire::CommandResult<SemanticVersion> parse_semver_text(std::string_view text) {
    std::array<std::uint32_t, 3> parts{};
    std::size_t count = 0;
    while (true) {
        const auto dot = text.find('.');
        const auto piece = text.substr(0, dot);
        if (count == parts.size()) return std::unexpected(refused());
        const auto parsed = parse_decimal(piece, false, std::numeric_limits<std::uint32_t>::max());
        if (!parsed) return std::unexpected(refused());
        parts[count++] = static_cast<std::uint32_t>(parsed->second);
        if (dot == std::string_view::npos) break;
        text.remove_prefix(dot + 1);
    }
    if (count != parts.size()) return std::unexpected(refused());
    return SemanticVersion{parts[0], parts[1], parts[2]};
}

wire::CommandResult<PackageLifecycleAction> parse_package_lifecycle_action(std::string_view text) {
    return parse_word(text, kActionWords);
}

ReviewPacketChangeGroupDto change_group_dto_from_persisted(const PersistedChangeGroup& group) {
    return {group.id,      group.title,    group.summary,  group.change_count,
            group.targets, group.old_text, group.new_text, group.reanchor_check};
}

ReviewPacketCheckDto check_dto_from_persisted(const PersistedCheckResult& check) {
    std::string status = "needs_human_checkoff";
    if (check.status) {
        auto known = parse_word(*check.status, kCheckWords);
        status = known ? std::string(check_status_word(*known)) : *check.status;
    }
    const bool requires_checkoff = status == "needs_human_checkoff";
    return {check.name, std::move(status), check.detail, requires_checkoff};
}

std::set<std::string> applied_group_set(const std::vector<std::string>& ids) { return {ids.begin(), ids.end()}; }

ReconciliationCellValueDto cell_value_dto_from(const contracts::CellValue& value) { return cell_value_to_dto(value); }

}  // namespace tavrins::review_packet
