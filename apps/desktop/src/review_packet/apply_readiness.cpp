/*
 * Works out what a stored packet says about its readiness: the base it stands on, its conflicts as
 * cards, which groups own which targets, and the first reason that blocks Apply. Conflicts are
 * read from loose JSON, where a missing or mistyped member gets a default instead of an error.
 * apply_blocked_label only ranks facts its caller has gathered, and apply_blocked_reason_code
 * finds the code by the label's exact text, so the wording of a label is part of the contract
 * between them. Apart from one locale handle, nothing is kept between calls.
 */
#include "review_packet/apply_readiness.hpp"

#include <locale.h>
#include <wctype.h>

#include <algorithm>
#include <array>
#include <variant>

#include <fmt/format.h>

#include "review_packet/conversions.hpp"
#include "tavrins/contracts/review_packet_status.hpp"
#include "tavrins/platform/text.hpp"

namespace tavrins::app::review_packet {

namespace {

// ------------------------------------------------------ unicode lowering ---

// Lower-cases every character by the C library's Unicode tables; the one
// character whose lower case is two characters is spelled out.
std::string unicode_lower(std::string_view text) {
    // Made once on the first call and kept for the life of the process. Passing it to towlower_l
    // leaves the process locale alone. It is null where the system lacks this locale, and
    // characters beyond ASCII then stay as they are.
    static const locale_t utf8 = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        const platform::Utf8Char decoded = platform::decode_utf8(text, i);
        const char32_t c = decoded.code_point;
        i += decoded.length;
        if (c == U'\u0130') {
            out += "i\u0307";
            continue;
        }
        // ASCII is lowered by arithmetic, so it works without the locale.
        if (c < 0x80) {
            out.push_back(static_cast<char>(c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c));
            continue;
        }
        const auto lowered =
            utf8 != static_cast<locale_t>(nullptr) ? towlower_l(static_cast<wint_t>(c), utf8) : static_cast<wint_t>(c);
        platform::append_utf8(out, static_cast<char32_t>(lowered));
    }
    return out;
}

// "base_moved" and "baseMoved" both read "Base moved".
std::string readable_class_label(const wire::Value& value) {
    // "class" wins over "kind" by being present: a "class" that is not a string gives the default
    // label and "kind" is not tried.
    const wire::Value* chosen = value.is_object() ? value.find("class") : nullptr;
    if (chosen == nullptr && value.is_object()) chosen = value.find("kind");
    if (chosen == nullptr || !chosen->is_string()) return "Base moved";
    const std::string& raw = chosen->as_string();
    std::string spaced;
    for (std::size_t i = 0; i < raw.size(); ++i) {
        const char c = raw[i];
        if (c == '_') {
            spaced.push_back(' ');
            continue;
        }
        if (i > 0 && c >= 'A' && c <= 'Z') spaced.push_back(' ');
        spaced.push_back(c);
    }
    std::string label = unicode_lower(platform::trim_white_space(spaced));
    // A class that is there but blank reads differently from one that is absent, which gave "Base
    // moved" above.
    if (label.empty()) return "Conflict";
    if (label.front() >= 'a' && label.front() <= 'z') label.front() = static_cast<char>(label.front() - ('a' - 'A'));
    return label;
}

// Null for anything but an object, so callers can ask any JSON value without checking its type
// first.
const wire::Value* member(const wire::Value& value, std::string_view key) {
    return value.is_object() ? value.find(key) : nullptr;
}

// Status texts come in camel case and in snake case; both must be listed, since the lookup
// compares exactly.
constexpr std::array<std::string_view, 5> kReadyStatusTexts = {"approved", "readyForReview", "ready_for_review",
                                                               "partiallyApplied", "partially_applied"};

}  // namespace

std::optional<std::string> effective_base(const std::optional<std::string>& row_base,
                                          const PersistedReviewPacketPayload& payload, std::string_view status_text) {
    // Once applied, the packet stands on the checkpoint its own apply left, not on the one it was
    // staged from. With row base "c1" and post-apply checkpoint "c3", an applied status gives "c3"
    // and a ready one "c1". Without a recorded post-apply checkpoint the row's base is used, then
    // the payload's.
    if (contracts::is_applied_status_text(status_text) && payload.last_apply &&
        payload.last_apply->post_checkpoint_id) {
        return payload.last_apply->post_checkpoint_id;
    }
    if (row_base) return row_base;
    return payload.base_checkpoint_id;
}

std::set<std::string> shown_applied_groups(const PersistedReviewPacketPayload& payload, std::string_view status_text) {
    // The status decides first: a payload that still holds a last apply shows no applied groups
    // while its status is not an applied one.
    if (!contracts::is_applied_status_text(status_text) || !payload.last_apply) return {};
    return applied_group_set(payload.last_apply->applied_group_ids);
}

bool conflict_resolution_recorded(const wire::Value& resolution) {
    const wire::Value* kind = member(resolution, "kind");
    if (kind == nullptr || !kind->is_string()) return false;
    static constexpr std::array<std::string_view, 10> kRecorded = {
        "manual",   "Manual",     "takeOurs",   "TakeOurs",    "keepBoth",
        "KeepBoth", "takeTheirs", "TakeTheirs", "denyReScope", "DenyReScope"};
    const std::string& word = kind->as_string();
    for (const auto recorded : kRecorded) {
        if (word == recorded) return true;
    }
    // An automatic resolution counts only together with its text: "autoResolved" with a missing or
    // blank "rendered" is still unresolved, while the words above stand on their own.
    if (word != "autoResolved" && word != "AutoResolved") return false;
    const wire::Value* rendered = member(resolution, "rendered");
    return rendered != nullptr && rendered->is_string() && !platform::is_blank(rendered->as_string());
}

ReviewPacketConflictDto review_packet_conflict_from_json(std::size_t position, const wire::Value& value) {
    ReviewPacketConflictDto card;
    const wire::Value* id = member(value, "id");
    // Positions count from 0 and the shown names from 1, so the first conflict without a string id
    // is "conflict-1".
    card.conflict_id = id != nullptr && id->is_string() ? id->as_string() : fmt::format("conflict-{}", position + 1);
    card.class_label = readable_class_label(value);
    const wire::Value* place = member(value, "at");
    // "path" is consulted only when "at" is absent; an "at" that is not a string leads to the
    // fallback text.
    if (place == nullptr) place = member(value, "path");
    card.path = place != nullptr && place->is_string() ? place->as_string() : "Review packet base";
    const wire::Value* resolution = member(value, "resolution");
    // The same test as in has_unresolved_conflict, so a card and the overall answer cannot
    // disagree about one conflict.
    card.resolved = resolution != nullptr && conflict_resolution_recorded(*resolution);
    const wire::Value* choices = member(value, "choices");
    card.choices_count =
        choices != nullptr && choices->is_array() ? static_cast<std::uint32_t>(choices->as_array().size()) : 0;
    return card;
}

// A conflict without a resolution, or an entry that is not an object, counts as unresolved; an
// empty list has none.
bool has_unresolved_conflict(const std::vector<wire::Value>& conflicts) {
    for (const auto& conflict : conflicts) {
        const wire::Value* resolution = member(conflict, "resolution");
        if (resolution == nullptr || !conflict_resolution_recorded(*resolution)) return true;
    }
    return false;
}

// With g1 targeting a and b, and g2 targeting b, the result is a: g1 and b: g1, g2. Owners stand
// in group order, and it is b that makes the groups ambiguous.
std::map<std::string, std::vector<std::string>> change_group_targets(const std::vector<PersistedChangeGroup>& groups) {
    std::map<std::string, std::vector<std::string>> targets;
    for (const auto& group : groups) {
        for (const auto& target : group.targets) targets[target].push_back(group.id);
    }
    return targets;
}

bool has_ambiguous_change_groups(const std::vector<PersistedChangeGroup>& groups) {
    for (const auto& [target, owners] : change_group_targets(groups)) {
        if (owners.size() > 1) return true;
    }
    return false;
}

bool has_unpassed_check(const std::vector<ReviewPacketCheckDto>& checks) {
    for (const auto& check : checks) {
        // A check that asks for a checkoff holds the packet back even when its status is "passed",
        // and any other status text does so by itself.
        if (check.requires_checkoff || check.status != "passed") return true;
    }
    return false;
}

// The order of the tests is the order of precedence, since one label is returned: a packet with a
// moved base and open conflicts reads "Base moved". A reason the caller already found goes before
// them all.
std::optional<std::string> apply_blocked_label(const ApplyBlockInputs& in) {
    if (in.found) return in.found;
    // The partially applied texts count as ready, so the groups still open can be applied later.
    if (std::find(kReadyStatusTexts.begin(), kReadyStatusTexts.end(), in.status_text) == kReadyStatusTexts.end()) {
        return "Packet is not ready";
    }
    if (in.base_moved) return "Base moved";
    if (in.invalid_review_path) return "Invalid review path";
    // A null list skips its test, here and for the checks below; it does not block.
    if (in.conflicts != nullptr) {
        for (const auto& card : *in.conflicts) {
            if (!card.resolved) return "Conflicts need choices";
        }
    }
    if (in.has_approvals) return "Approval required";
    if (in.checks != nullptr && has_unpassed_check(*in.checks)) return "Correctness checks need confirmation";
    return std::nullopt;
}

std::string apply_blocked_reason_code(std::string_view label) {
    // The array's length is written out, so a new row needs it raised as well. A label without a
    // row here gets "unknown".
    static constexpr std::array<std::pair<std::string_view, std::string_view>, 12> kCodes{{
        {"Workspace unavailable", "workspace_unavailable"},
        {"Packet details unavailable", "packet_details_unavailable"},
        {"Packet is not ready", "packet_not_ready"},
        {"Base moved", "base_moved"},
        {"Invalid review path", "invalid_review_path"},
        {"Conflicts need choices", "conflicts_need_choices"},
        {"Approval required", "approval_required"},
        {"Correctness checks need confirmation", "correctness_checks_need_confirmation"},
        {"Packet base unavailable", "packet_base_unavailable"},
        {"Ambiguous change groups", "ambiguous_change_groups"},
        {"Package lifecycle Apply is not implemented", "package_lifecycle_apply_is_not_implemented"},
        {"Nothing to apply", "nothing_to_apply"},
    }};
    for (const auto& [known, code] : kCodes) {
        if (known == label) return std::string(code);
    }
    return "unknown";
}

std::optional<std::string> proposal_blocked_label(const PersistedProposal& proposal) {
    if (std::holds_alternative<PersistedTabularGrid>(proposal.body)) return "Tabular packet Apply is not implemented";
    if (std::holds_alternative<PersistedPackageLifecycle>(proposal.body)) {
        return "Package lifecycle Apply is not implemented";
    }
    const auto* patch_set = proposal.patch_set();
    // Structured writes alone are enough to apply; only a patch set with neither kind of change is
    // empty.
    if (patch_set != nullptr && patch_set->patches.empty() && patch_set->structured_writes.empty()) {
        return "Nothing to apply";
    }
    return std::nullopt;
}

// Goes by patches, not by groups: each patch's path must belong to exactly one group, and that
// group must be in `applied`. Groups that own no patch have no say, and a patch set without
// patches gives true.
bool all_groups_applied(const contracts::ReviewPacket& packet, const std::vector<std::string>& applied) {
    const auto* patch_set = std::get_if<contracts::PatchSetProposal>(&packet.proposal);
    if (patch_set == nullptr) return false;
    for (const auto& patch : patch_set->patches) {
        const contracts::ReviewChangeItem* owner = nullptr;
        std::size_t owners = 0;
        for (const auto& item : packet.change_items) {
            // A group counts as one owner however many of its targets name the path.
            const bool owns = std::any_of(item.targets.begin(), item.targets.end(), [&](const auto& t) {
                const auto* path = std::get_if<contracts::PathTarget>(&t);
                return path != nullptr && path->path == patch.path;
            });
            if (owns) {
                owner = &item;
                ++owners;
            }
        }
        // Zero owners and several owners both answer false. Passing this line also guarantees that
        // `owner` is set for the lookup below.
        if (owners != 1) return false;
        if (std::find(applied.begin(), applied.end(), owner->id) == applied.end()) return false;
    }
    return true;
}

}  // namespace tavrins::app::review_packet
