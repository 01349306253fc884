/*
 * Converts a working Proposal into the form stored in a packet, the counterpart of loading.
 * persisted_proposal_from dispatches on the proposal's kind to StageProposal, whose overloads copy
 * the fields and turn enumerations and versions into text. Patch sets and grids convert without an
 * error path of their own, a package fails if a version cannot be written as text, and a note is
 * refused.
 */
#include "review_packet/conversions.hpp"

#include <optional>
#include <string>
#include <utility>
#include <variant>

#include "review_packet/cell_value_conversions.hpp"
#include "review_packet/list_conversion.hpp"
#include "review_packet/stored_words.hpp"
#include "review_packet/version_text.hpp"
#include "tavrins/contracts/tabular_cell.hpp"

namespace tavrins::app::review_packet {

namespace {

using namespace contracts;

wire::IpcErrorDto refused() { return wire::IpcErrorDto::gate_blocked(); }

// Copies one cell change under the stored names. A missing value stays missing, so loading can
// tell it from a value that is present.
PersistedTabularCellChange persisted_tabular_change_from(const TabularCellChange& c) {
    return {
        .group = c.group_id,
        .row = c.row_id,
        .column = c.column_id,
        .value = c.value ? std::optional{cell_value_dto_from(*c.value)} : std::nullopt,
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
                // Filled by position in the stored order, with page, segment and offsets before
                // the quote and locator. The loader needs the opposite arrangement, so the two
                // lists cannot be copied from one another.
                return PersistedTabularCitation{t.citation_id, t.vault_doc_id, t.page,           t.segment,
                                                t.char_start,  t.char_end,     t.verbatim_quote, t.locator};
            }),
        .gate_status = std::string(gate_status_word(c.gate_status)),
        .verdict_ref = c.verdict_ref,
        .source_hash_current = c.source_hash_current,
    };
}

// Only a quarantine carries its reason into the stored form; the other states store none, whatever
// the working record holds.
PersistedPublisherVerification persisted_verification_from(const PublisherVerification& v) {
    switch (v.state) {
        case PublisherVerification::State::Verified:
            return {"verified", std::nullopt};
        case PublisherVerification::State::Unverified:
            return {"unverified", std::nullopt};
        case PublisherVerification::State::Quarantined:
            return {"quarantined", v.reason};
    }
    // Reached only if the state holds a value outside the three enumerators; it is then stored as
    // unverified, the same fallback that loading uses.
    return {"unverified", std::nullopt};
}

// One overload for each kind of working proposal. All return the same result type, as std::visit
// requires, even where the conversion cannot fail.
struct StageProposal {
    wire::CommandResult<PersistedProposal> operator()(const PatchSetProposal& p) const {
        return PersistedProposal{PersistedPatchSet{
            map_all<PersistedFilePatch>(p.patches,
                                        [](const FilePatch& f) {
                                            // Flattens the patch to the text it results in. A
                                            // patch with three replacements is stored as one text
                                            // and loads again with a single replacement, so a
                                            // round trip keeps the outcome but not the individual
                                            // edits.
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
    // Both versions are converted before the record is built, so a version that has no text form
    // returns its error and nothing is staged.
    wire::CommandResult<PersistedProposal> operator()(const PackageLifecycleProposal& p) const {
        auto target = semver_text(p.target_version);
        if (!target) return std::unexpected(target.error());
        std::optional<std::string> previous;
        // An absent previous version is stored as absent; one that is present must convert, just
        // as the target must.
        if (p.previous_version) {
            auto text = semver_text(*p.previous_version);
            if (!text) return std::unexpected(text.error());
            previous = std::move(*text);
        }
        return PersistedProposal{PersistedPackageLifecycle{
            .action = std::string(package_action_word(p.action)),
            .package_id = p.package_id,
            .target_version = std::move(*target),
            .previous_version = std::move(previous),
            .publisher = p.publisher,
            .publisher_verification = persisted_verification_from(p.publisher_verification),
            .content_hash = p.content_hash,
            .affected_members = map_all<std::string>(
                p.affected_members, [](PackageMemberKind k) { return std::string(package_member_word(k)); }),
            .capability_requirements = p.capability_requirements,
            .retention_requirements = p.retention_requirements,
            .changelog = p.changelog,
        }};
    }
    // Notes have no stored kind, so staging one always returns the gate refusal. The overload is
    // still needed, because the visitor must accept every alternative.
    wire::CommandResult<PersistedProposal> operator()(const NoteProposal&) const { return std::unexpected(refused()); }
};

}  // namespace

// The working proposal is only read and stays usable afterwards; the stored one is built from
// copies.
wire::CommandResult<PersistedProposal> persisted_proposal_from(const Proposal& proposal) {
    return std::visit(StageProposal{}, proposal);
}

}  // namespace tavrins::app::review_packet
