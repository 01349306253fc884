// The stored form of what a review packet proposes: the "proposal" member
// of its payload, one of "patchSet", "tabularGrid" or "packageLifecycle".
//
// The proposal is tagged internally: "kind" stands beside the kind's own
// keys, in any position when read and first when written. The kinds' keys
// are snake_case, the nested records' keys camelCase. Vocabulary words are
// plain texts here; the conversion to the working form checks them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "review_packet/cell_value.hpp"
#include "review_packet/stored_record.hpp"
#include "tavrins/wire/codec.hpp"

namespace tavrins::app::review_packet {

// The before-hash a stored patch reads with when it recorded none; it never
// matches a workspace file.
inline constexpr std::string_view kUnrecordedBeforeHash = "sha256:unrecorded";

// One file of a patch set. Staging and loading both treat it as the file's complete new content,
// so the separate replacements of a working patch are not recoverable from it.
struct PersistedFilePatch {
    using stored_record = void;
    // Must not be blank when the proposal is loaded, or the load is refused.
    std::string path;
    // Falls back to kUnrecordedBeforeHash when the key is missing, so
    // {"path":"a.md","newText":"x"} still reads. No rule skips the fallback on writing, so
    // rewriting the payload stores it as an ordinary value.
    std::string before_hash;
    // Required, though it may be empty; an empty text still loads as a replacement of one line.
    std::string new_text;

    friend constexpr auto wire_description(wire::Tag<PersistedFilePatch>) {
        using T = PersistedFilePatch;
        return wire::record<T>(
            "PersistedFilePatch", wire::field("path", &T::path),
            wire::field("before_hash", &T::before_hash).defaulted(+[] { return std::string(kUnrecordedBeforeHash); }),
            wire::field("new_text", &T::new_text));
    }
    bool operator==(const PersistedFilePatch&) const = default;
};

// One structured write with its text already rendered. The codec takes any text for the kind;
// loading is where an unknown word or blank rendered text is turned down.
struct PersistedStructuredWrite {
    using stored_record = void;
    std::string kind;
    std::string rendered;
    std::optional<std::string> citation;

    // The citation may be missing when read, as the other two keys may not. It has no skip rule,
    // so its key is written even when there is no citation.
    friend constexpr auto wire_description(wire::Tag<PersistedStructuredWrite>) {
        using T = PersistedStructuredWrite;
        return wire::record<T>("PersistedStructuredWrite", wire::field("kind", &T::kind),
                               wire::field("rendered", &T::rendered),
                               wire::field("citation", &T::citation).defaulted());
    }
    bool operator==(const PersistedStructuredWrite&) const = default;
};

// The gate counts stored with a grid. They are copied to and from the working report by position,
// so a change in member order here must be matched in both conversions.
struct PersistedLeaveGridReport {
    using stored_record = void;
    std::uint32_t unconfirmed_critical = 0;
    std::uint32_t unconfirmed_included_material = 0;
    std::uint32_t stale_or_error = 0;
    std::uint32_t source_mismatch = 0;

    // No count is defaulted, so a stored report lacking one makes the payload unreadable. The
    // zeros above only give starting values to reports built in code.
    friend constexpr auto wire_description(wire::Tag<PersistedLeaveGridReport>) {
        using T = PersistedLeaveGridReport;
        return wire::record<T>(
            "PersistedLeaveGridReport", wire::field("unconfirmed_critical", &T::unconfirmed_critical),
            wire::field("unconfirmed_included_material", &T::unconfirmed_included_material),
            wire::field("stale_or_error", &T::stale_or_error), wire::field("source_mismatch", &T::source_mismatch));
    }
    bool operator==(const PersistedLeaveGridReport&) const = default;
};

// Links a cell change to its evidence by two plain texts, both required and copied unchanged in
// either direction.
struct PersistedTabularEvidenceRef {
    using stored_record = void;
    std::string citation;
    std::string locator;

    friend constexpr auto wire_description(wire::Tag<PersistedTabularEvidenceRef>) {
        using T = PersistedTabularEvidenceRef;
        return wire::record<T>("PersistedTabularEvidenceRef", wire::field("citation", &T::citation),
                               wire::field("locator", &T::locator));
    }
    bool operator==(const PersistedTabularEvidenceRef&) const = default;
};

// A citation behind a cell change. Staging fills it by position, so moving a member here means
// moving the matching value there.
struct PersistedTabularCitation {
    using stored_record = void;
    std::string citation;
    std::string vault_doc;
    // Page and segment are independent: either, both or neither may be present, and an absent one
    // leaves no key in the JSON.
    std::optional<std::uint32_t> page;
    std::optional<std::uint32_t> segment;
    std::uint32_t char_start = 0;
    std::uint32_t char_end = 0;
    std::string verbatim_quote;
    std::string locator;

    // The order of this list sets the order of the written keys, and it follows the member order.
    friend constexpr auto wire_description(wire::Tag<PersistedTabularCitation>) {
        using T = PersistedTabularCitation;
        return wire::record<T>("PersistedTabularCitation", wire::field("citation", &T::citation),
                               wire::field("vault_doc", &T::vault_doc), wire::field("page", &T::page).skip_if_absent(),
                               wire::field("segment", &T::segment).skip_if_absent(),
                               wire::field("char_start", &T::char_start), wire::field("char_end", &T::char_end),
                               wire::field("verbatim_quote", &T::verbatim_quote), wire::field("locator", &T::locator));
    }
    bool operator==(const PersistedTabularCitation&) const = default;
};

// One proposed cell of a grid. The names differ from the working form, where group, row and column
// are group_id, row_id and column_id; the conversions pair them by name.
struct PersistedTabularCellChange {
    using stored_record = void;
    std::string group;
    std::string row;
    std::string column;
    // Absent means the change records no value, and the key is then left out; this state survives
    // staging and loading.
    std::optional<ReconciliationCellValueDto> value;
    std::vector<PersistedTabularEvidenceRef> evidence;
    std::string source_hash;
    // The type limits what can be read: 65535 is the largest number accepted, and 65536 makes the
    // payload unreadable.
    std::optional<std::uint16_t> sureness_permille;
    std::vector<PersistedTabularCitation> citations;
    // A vocabulary word kept as text, so a packet with an unknown word still reads and fails only
    // when its proposal is converted.
    std::string gate_status;
    std::optional<std::string> verdict_ref;
    // Required when read, so the false here applies only to records built in code.
    bool source_hash_current = false;

    // Evidence and citations have no default, so a change without any must store empty lists
    // rather than leave the keys out.
    friend constexpr auto wire_description(wire::Tag<PersistedTabularCellChange>) {
        using T = PersistedTabularCellChange;
        return wire::record<T>("PersistedTabularCellChange", wire::field("group", &T::group),
                               wire::field("row", &T::row), wire::field("column", &T::column),
                               wire::field("value", &T::value).skip_if_absent(), wire::field("evidence", &T::evidence),
                               wire::field("source_hash", &T::source_hash),
                               wire::field("sureness_permille", &T::sureness_permille).skip_if_absent(),
                               wire::field("citations", &T::citations), wire::field("gate_status", &T::gate_status),
                               wire::field("verdict_ref", &T::verdict_ref).skip_if_absent(),
                               wire::field("source_hash_current", &T::source_hash_current));
    }
    bool operator==(const PersistedTabularCellChange&) const = default;
};

// The status is one of "verified", "unverified" or "quarantined" when staged. Any other text loads
// as unverified rather than failing.
struct PersistedPublisherVerification {
    using stored_record = void;
    std::string status;
    // Staging records a reason only for a quarantine, and loading ignores it for any other status.
    std::optional<std::string> reason;

    friend constexpr auto wire_description(wire::Tag<PersistedPublisherVerification>) {
        using T = PersistedPublisherVerification;
        return wire::record<T>("PersistedPublisherVerification", wire::field("status", &T::status),
                               wire::field("reason", &T::reason).skip_if_absent().defaulted());
    }
    bool operator==(const PersistedPublisherVerification&) const = default;
};

// The bodies of the three kinds: every key of the proposal but "kind".
struct PersistedPatchSet {
    using stored_record = void;
    // Required even when empty, unlike structured_writes, which reads as an empty list when its
    // key is missing.
    std::vector<PersistedFilePatch> patches;
    std::vector<PersistedStructuredWrite> structured_writes;

    // The snake case applies to this body's own keys alone, as in
    // {"kind":"patchSet","patches":[{"path":"a.md","beforeHash":"h","newText":"x"}],"structured_writes":[]}.
    // Dropping it would change the stored keys, and existing packets would no longer read in full.
    friend constexpr auto wire_description(wire::Tag<PersistedPatchSet>) {
        using T = PersistedPatchSet;
        return wire::record<T>("variant PersistedProposal::PatchSet", wire::field("patches", &T::patches),
                               wire::field("structured_writes", &T::structured_writes).defaulted())
            .cases(wire::Case::snake, wire::Case::snake);
    }
    bool operator==(const PersistedPatchSet&) const = default;
};

// The body of a grid proposal. All four keys are required, and one change that cannot be converted
// fails the whole grid on loading.
struct PersistedTabularGrid {
    using stored_record = void;
    std::string grid;
    std::string base_checkpoint;
    PersistedLeaveGridReport gate_report;
    std::vector<PersistedTabularCellChange> changes;

    friend constexpr auto wire_description(wire::Tag<PersistedTabularGrid>) {
        using T = PersistedTabularGrid;
        return wire::record<T>("variant PersistedProposal::TabularGrid", wire::field("grid", &T::grid),
                               wire::field("base_checkpoint", &T::base_checkpoint),
                               wire::field("gate_report", &T::gate_report), wire::field("changes", &T::changes))
            .cases(wire::Case::snake, wire::Case::snake);
    }
    bool operator==(const PersistedTabularGrid&) const = default;
};

// The body of a package proposal. The action, both versions and the affected members are texts
// here and are parsed on loading, while the identifiers, hash, requirement lists and changelog are
// copied as they stand.
struct PersistedPackageLifecycle {
    using stored_record = void;
    std::string action;
    std::string package_id;
    std::string target_version;
    // Left out of the JSON when absent. A present text must parse as a version, so an empty string
    // does not stand for "no previous version".
    std::optional<std::string> previous_version;
    std::string publisher;
    PersistedPublisherVerification publisher_verification;
    std::string content_hash;
    // Each element is one member word; a single word that does not parse fails the load.
    std::vector<std::string> affected_members;
    std::vector<std::string> capability_requirements;
    std::vector<std::string> retention_requirements;
    std::string changelog;

    // Because the nested verification record keeps its own key style, only the keys listed here
    // are snake case.
    friend constexpr auto wire_description(wire::Tag<PersistedPackageLifecycle>) {
        using T = PersistedPackageLifecycle;
        return wire::record<T>(
                   "variant PersistedProposal::PackageLifecycle", wire::field("action", &T::action),
                   wire::field("package_id", &T::package_id), wire::field("target_version", &T::target_version),
                   wire::field("previous_version", &T::previous_version).skip_if_absent(),
                   wire::field("publisher", &T::publisher),
                   wire::field("publisher_verification", &T::publisher_verification),
                   wire::field("content_hash", &T::content_hash), wire::field("affected_members", &T::affected_members),
                   wire::field("capability_requirements", &T::capability_requirements),
                   wire::field("retention_requirements", &T::retention_requirements),
                   wire::field("changelog", &T::changelog))
            .cases(wire::Case::snake, wire::Case::snake);
    }
    bool operator==(const PersistedPackageLifecycle&) const = default;
};

// Has its own reader and writer below instead of a field list, because the tag and the body's keys
// share one object. A default-constructed proposal is an empty patch set.
struct PersistedProposal {
    // The order of alternatives is tied to the kind names used for writing. A new kind needs a
    // name at the same index, a branch in the reader and an overload in the loader.
    std::variant<PersistedPatchSet, PersistedTabularGrid, PersistedPackageLifecycle> body;

    // Null for the other two kinds. The pointer refers into this proposal, so it must not outlive
    // it or be used after body takes another kind.
    [[nodiscard]] const PersistedPatchSet* patch_set() const { return std::get_if<PersistedPatchSet>(&body); }
    bool operator==(const PersistedProposal&) const = default;
};

// "kind" first, then the body's keys in declared order.
[[nodiscard]] wire::Value wire_write(const PersistedProposal& proposal);
// A failure anywhere inside reports the place after the proposal's value:
// the proposal is taken whole before its body is read.
[[nodiscard]] wire::ReadResult<PersistedProposal> wire_read(wire::Tag<PersistedProposal>, const wire::Value& v);

}  // namespace tavrins::app::review_packet
