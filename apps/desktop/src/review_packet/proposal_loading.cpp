/*
 * Converts a stored proposal into the working Proposal, checking on the way the words and versions
 * that the stored form keeps as plain text. proposal_from_persisted picks the LoadProposal
 * overload for the kind held, and that overload converts its parts through the helpers above it.
 * Errors travel back as values, so a failed part ends the load and no partly converted proposal
 * gets out. An unknown publisher status is the exception and falls back to unverified.
 */
#include "review_packet/conversions.hpp"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <variant>

#include "review_packet/cell_value_conversions.hpp"
#include "review_packet/list_conversion.hpp"
#include "review_packet/stored_words.hpp"
#include "review_packet/version_text.hpp"
#include "tavrins/platform/text.hpp"
#include "tavrins/versioning/review_text.hpp"

namespace tavrins::app::review_packet {

namespace {

using namespace contracts;

wire::IpcErrorDto refused() { return wire::IpcErrorDto::gate_blocked(); }

// A stored patch holds the whole resulting text rather than the edits that led to it, so it loads
// as one replacement carrying all of that text. A blank path is refused before the text is
// counted.
wire::CommandResult<FilePatch> file_patch_from_persisted(const PersistedFilePatch& p) {
    if (platform::is_blank(p.path)) return std::unexpected(refused());
    // Keeps the line count at 1 or more: a count of 0 gives max(1, 0) = 1, while a count of 12
    // stays 12.
    const std::uint32_t lines = std::max<std::uint32_t>(1, tavrins::versioning::count_text_lines(p.new_text));
    return FilePatch{p.path, p.before_hash, {FileReplacement{p.new_text, 1, 1, lines}}};
}

// Blank rendered text is refused before the kind word is parsed, so a record with both problems
// reports the gate refusal. The optional citation is carried over as it is.
wire::CommandResult<StructuredWrite> structured_write_from_persisted(const PersistedStructuredWrite& w) {
    if (platform::is_blank(w.rendered)) return std::unexpected(refused());
    auto kind = parse_structured_write_word(w.kind);
    if (!kind) return std::unexpected(kind.error());
    return StructuredWrite{*kind, w.rendered, w.citation};
}

// An absent value stays absent, but a present one must convert or the whole change fails. It is
// converted before the gate word, so its error is the one returned when both are bad.
wire::CommandResult<TabularCellChange> tabular_change_from_persisted(const PersistedTabularCellChange& c) {
    std::optional<CellValue> value;
    if (c.value) {
        auto converted = cell_value_from_dto(*c.value);
        if (!converted) return std::unexpected(converted.error());
        value = std::move(*converted);
    }
    auto gate = parse_gate_status_word(c.gate_status);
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
                                                  // Filled by position, in an order that differs from
                                                  // the stored record: quote and locator come before
                                                  // page and segment here, but last there. Swapping
                                                  // two neighbours of one type, such as the character
                                                  // offsets, would still compile.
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

// Returns a plain value because no status fails here. A quarantine stored without a reason gets a
// fixed text, while an empty stored reason is kept, since value_or looks only at presence. A
// reason beside another status is dropped.
PublisherVerification verification_from_persisted(const PersistedPublisherVerification& v) {
    if (v.status == "quarantined") {
        return {PublisherVerification::State::Quarantined, v.reason.value_or("publisher quarantined")};
    }
    if (v.status == "verified") return {PublisherVerification::State::Verified, {}};
    // Takes "unverified" and every word not matched above; the comparison is exact, so "Verified"
    // with a capital also ends here.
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
        // The four report counts are passed by position and share one type, so their order must
        // follow the working report's members.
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
        // Having no previous version is valid and stays empty; one that is present but does not
        // parse fails the load instead of counting as absent.
        if (p.previous_version) {
            auto parsed = parse_semver_text(*p.previous_version);
            if (!parsed) return std::unexpected(parsed.error());
            previous = *parsed;
        }
        auto verification = verification_from_persisted(p.publisher_verification);
        auto members = convert_all<PackageMemberKind>(p.affected_members, parse_package_member_word);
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

}  // namespace

// The visitor needs an overload for each stored kind, so a new alternative in the variant does not
// compile until it is handled here.
wire::CommandResult<Proposal> proposal_from_persisted(const PersistedProposal& proposal) {
    return std::visit(LoadProposal{}, proposal.body);
}

}  // namespace tavrins::app::review_packet
