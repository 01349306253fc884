/*
 * Translates between the enum values of a stored packet and their words. Reading goes through one
 * table per enum, which lists every accepted spelling, and a shared lookup that refuses anything
 * else. Writing goes through a switch that picks a single spelling for each value. The two
 * directions must agree: a word that is written but absent from its table would make the packet
 * unreadable later. Gate statuses are only read here.
 */
#include "review_packet/stored_words.hpp"

#include <array>
#include <cstddef>
#include <utility>

namespace tavrins::app::review_packet {

namespace {

using namespace contracts;

// Looks `word` up among the accepted spellings of each value.
template <class E, std::size_t N>
wire::CommandResult<E> parse_word(std::string_view word, const std::array<std::pair<std::string_view, E>, N>& forms) {
    // The comparison is exact, including case: "task" and "Task" are found because both are
    // listed, while "TASK" is refused.
    for (const auto& [form, value] : forms) {
        if (form == word) return value;
    }
    return std::unexpected(wire::IpcErrorDto::gate_blocked());
}

// The array size must equal the number of entries. A larger one would leave trailing pairs with an
// empty spelling, and an empty word would then match instead of being refused. The same holds for
// the tables below.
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

// The writer of these words lives in contracts, so a spelling changed there has to be accepted
// here as well.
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

// Two word pairs share one value: "update" and "upgrade" both read as Update, so a packet stored
// with either keeps its meaning.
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

// The spelling with underscores is the one written; the other two forms of the same value are
// accepted on reading only.
constexpr std::array<std::pair<std::string_view, CheckStatus>, 7> kCheckWords{{
    {"passed", CheckStatus::Passed},
    {"Passed", CheckStatus::Passed},
    {"failed", CheckStatus::Failed},
    {"Failed", CheckStatus::Failed},
    {"needs_human_checkoff", CheckStatus::NeedsHumanCheckoff},
    {"needsHumanCheckoff", CheckStatus::NeedsHumanCheckoff},
    {"NeedsHumanCheckoff", CheckStatus::NeedsHumanCheckoff},
}};

}  // namespace

// The returned view points at a string literal, so it stays valid for the whole run. The same is
// true of the other word functions.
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
    // Reached only by a value without a case above. A new kind needs its own case and table entry;
    // otherwise it would be stored as "contextFact" and read back as a different kind.
    return "contextFact";
}

std::string_view package_member_word(PackageMemberKind kind) {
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

std::string_view package_action_word(PackageLifecycleAction action) {
    switch (action) {
        case PackageLifecycleAction::Install:
            return "install";
        case PackageLifecycleAction::Switch:
            return "switch";
        case PackageLifecycleAction::Update:
            // The written word differs from the enumerator's name. Update is stored as "upgrade",
            // which the table reads back as Update, so the round trip holds.
            return "upgrade";
        case PackageLifecycleAction::Rollback:
            return "rollback";
    }
    return "install";
}

std::string_view check_status_word(CheckStatus status) {
    switch (status) {
        case CheckStatus::Passed:
            return "passed";
        case CheckStatus::Failed:
            return "failed";
        case CheckStatus::NeedsHumanCheckoff:
            return "needs_human_checkoff";
    }
    // A value without a case falls back to the word that asks for a person, so it is not stored as
    // a passed check.
    return "needs_human_checkoff";
}

wire::CommandResult<StructuredKind> parse_structured_write_word(std::string_view word) {
    return parse_word(word, kStructuredWords);
}

wire::CommandResult<GateStatus> parse_gate_status_word(std::string_view word) { return parse_word(word, kGateWords); }

wire::CommandResult<PackageMemberKind> parse_package_member_word(std::string_view word) {
    return parse_word(word, kMemberWords);
}

wire::CommandResult<PackageLifecycleAction> parse_package_lifecycle_action(std::string_view text) {
    return parse_word(text, kActionWords);
}

wire::CommandResult<CheckStatus> parse_check_status_word(std::string_view word) {
    return parse_word(word, kCheckWords);
}

}  // namespace tavrins::app::review_packet
