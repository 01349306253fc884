/*
 * Moves packets between their working, stored and interface forms. Staging flattens each target to
 * a label and each check status to a word, and loading rebuilds working values from those texts.
 * The way back is not exact: a label does not always return to the kind of target it came from.
 * Loading refuses a check status it does not know, while the interface form still shows it.
 */
#include "review_packet/conversions.hpp"

#include <optional>
#include <set>
#include <string>
#include <utility>
#include <variant>

#include <fmt/format.h>

#include "review_packet/list_conversion.hpp"
#include "review_packet/stored_words.hpp"

namespace tavrins::app::review_packet {

namespace {

using namespace contracts;

// Must stay equal to the prefix that target_label writes for an artifact, because loading
// recognises artifact targets by it alone.
constexpr std::string_view kArtifactPrefix = "artifact:";

std::string target_label(const ChangeTarget& target) {
    // One overload for each kind of target; a kind added to the variant without a matching
    // overload does not compile.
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
    // The values are given by position, so their order must follow the record's members. The old
    // and new text and the reanchor check are not set here and keep their defaults.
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

// The proposal arrives already converted because that step can fail, whereas this function has no
// way to report an error.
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

ReviewChangeItem change_group_from_persisted(const PersistedChangeGroup& group) {
    // Starts as a file group and changes kind only when an artifact target is found. A group
    // without targets therefore stays a file group with none.
    ReviewChangeItem item{group.id, {}, group.title, group.summary, group.change_count, ReviewItemKind::Files};
    for (const auto& target : group.targets) {
        if (target.starts_with(kArtifactPrefix)) {
            item.targets.emplace_back(ArtifactTarget{target.substr(kArtifactPrefix.size())});
        }
    }
    // One artifact target decides for the whole group, and its other targets are dropped:
    // "artifact:a1" with "src/x.cpp" gives an artifact group holding a1 alone.
    if (!item.targets.empty()) {
        item.kind = ReviewItemKind::Artifacts;
        return item;
    }
    // Labels are taken literally here, so "finding:f1" becomes a path target with exactly that
    // text.
    for (const auto& target : group.targets) item.targets.emplace_back(PathTarget{target});
    return item;
}

wire::CommandResult<ReviewCheck> check_from_persisted(const PersistedCheckResult& check) {
    // A missing status is refused when loading, though check_dto_from_persisted shows the same
    // check as needing a human checkoff.
    if (!check.status) return std::unexpected(wire::IpcErrorDto::gate_blocked());
    auto status = parse_check_status_word(*check.status);
    if (!status) return std::unexpected(status.error());
    return ReviewCheck{check.name, check.detail, *status};
}

// Only the source kind is known here, so the ids are fixed texts that do not identify a particular
// run or package. A kind not recognised is kept as the second value of an agent-run origin.
PacketOrigin packet_origin_from_source_kind(std::string_view source_kind) {
    if (source_kind == "workspace_package") {
        return WorkspacePackageOrigin{"stored-workspace-package", "sha256:stored-workspace-package"};
    }
    if (source_kind == "agent_run" || source_kind == "agent") return AgentRunOrigin{"stored-agent-run", "claude-code"};
    return AgentRunOrigin{"stored-review-packet", std::string(source_kind)};
}

ReviewPacketChangeGroupDto change_group_dto_from_persisted(const PersistedChangeGroup& group) {
    return {group.id,      group.title,    group.summary,  group.change_count,
            group.targets, group.old_text, group.new_text, group.reanchor_check};
}

ReviewPacketCheckDto check_dto_from_persisted(const PersistedCheckResult& check) {
    std::string status = "needs_human_checkoff";
    if (check.status) {
        // Parsing a word and writing it again turns its known spellings into one. An unknown word
        // is shown as stored and does not ask for a checkoff.
        auto known = parse_check_status_word(*check.status);
        status = known ? std::string(check_status_word(*known)) : *check.status;
    }
    // Worked out before the return statement, which moves the status away.
    const bool requires_checkoff = status == "needs_human_checkoff";
    return {check.name, std::move(status), check.detail, requires_checkoff};
}

std::set<std::string> applied_group_set(const std::vector<std::string>& ids) { return {ids.begin(), ids.end()}; }

}  // namespace tavrins::app::review_packet
