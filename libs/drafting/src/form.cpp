/*
 * Decides whether a draft may be exported by running a fixed list of gates over the artifact, the
 * skeleton and the caller's context. validate_draft_form hands each result to a ReportBuilder,
 * which records an item and withdraws export permission on a Block. A failure does not end the
 * run, so one report shows all failing gates, with passed ones listed as Info.
 */
#include "tavrins/drafting/form.hpp"

#include <algorithm>
#include <utility>

#include "tavrins/platform/text.hpp"

namespace tavrins::drafting {

// The threshold itself passes, since critical_output_passes rejects only values below it: 0.8 is
// enough for Text but too low for any other kind.
float sureness_threshold(CriticalOutputKind kind) { return kind == CriticalOutputKind::Text ? 0.7F : 0.95F; }

// Keys come back in skeleton order. A statute section that is absent from the artifact is skipped,
// not reported.
std::vector<std::string> uncovered_statute_sections(const BriefSkeleton& skeleton, const DraftArtifact& artifact) {
    std::vector<std::string> uncovered;
    for (const auto& spec : skeleton.sections) {
        if (spec.section_class != kStatuteSectionClass) continue;
        // Only the first section with the key counts: a later duplicate with
        // citations does not rescue an earlier one without.
        const auto section = std::ranges::find(artifact.sections, spec.key, &DraftSection::section_id);
        if (section == artifact.sections.end() || !section->citations.empty()) continue;
        // An open fact for the section is enough whatever its reason, so a section whose citations
        // were all dropped by generate_draft passes through the fact recorded for them.
        if (std::ranges::find(artifact.open_facts, spec.key, &OpenFact::section_id) != artifact.open_facts.end())
            continue;
        uncovered.push_back(spec.key);
    }
    return uncovered;
}

namespace {

// Looks at all sections with the id, unlike the first-match lookup above, so a blank section
// followed by a filled duplicate passes.
bool is_filled(const DraftArtifact& artifact, std::string_view section_id) {
    return std::ranges::any_of(artifact.sections, [&](const DraftSection& s) {
        return s.section_id == section_id && !platform::is_blank(s.text);
    });
}

class ReportBuilder {
public:
    void push(std::string_view gate_id, FormSeverity severity, std::optional<std::string> slot, std::string message) {
        // Permission is only taken away here, so gates can run in any order and a later Info
        // cannot undo an earlier Block.
        if (severity == FormSeverity::Block) report_.export_allowed = false;
        report_.items.push_back({gate_id, severity, std::move(slot), std::move(message)});
    }
    // Info when the check passes, Block when it fails, with one message for both.
    void check(std::string_view gate_id, bool passes, std::optional<std::string> slot, std::string message) {
        push(gate_id, passes ? FormSeverity::Info : FormSeverity::Block, std::move(slot), std::move(message));
    }
    FormReport take() { return std::move(report_); }

private:
    FormReport report_;
};

bool critical_output_passes(const CriticalOutputCheck& check) {
    // Any anchor counts, the empty text included; a missing one does not.
    return check.provenance_anchor.has_value() && !(check.model_sureness < sureness_threshold(check.kind)) &&
           check.human_checked;
}

std::string critical_output_message(CriticalOutputKind kind) {
    if (kind == CriticalOutputKind::Text) return "Critical output requires provenance and individual human checkoff.";
    return "Critical date/currency output requires provenance, >=0.95 sureness, and individual human checkoff; no "
           "auto-confirm path.";
}

}  // namespace

FormReport validate_draft_form(const DraftArtifact& artifact, const BriefSkeleton& skeleton,
                               const FormValidationContext& context) {
    ReportBuilder report;
    report.check("rubrum_complete", is_filled(artifact, "rubrum"), "rubrum", "Rubrum must identify parties and court.");
    report.check("antrag_bestimmt", is_filled(artifact, "antraege"), "antraege",
                 "Applications must be determinate before export.");
    report.check("signatur_present", is_filled(artifact, "unterschrift"), "unterschrift",
                 "Signature section is required before export.");
    report.check("efiling_form", context.efiling_ready, std::nullopt,
                 context.efiling_ready ? "Electronic filing form is ready." : "Electronic filing form is not ready.");
    // With no deadline rules in the skeleton the context flag is not needed; the cost gate below
    // works the same way.
    report.check("kschg_frist", skeleton.deadline_rules.empty() || context.kschg_deadline_checked, "deadline_rules",
                 "KSchG deadline rule must be checked for deadline-bound drafts.");
    report.check("arbgg_cost_rule", skeleton.cost_rules.empty() || context.arbgg_cost_rule_checked, "cost_rules",
                 "ArbGG cost rule must be checked before export.");
    report.check("facts_vs_law_separated", is_filled(artifact, "sachverhalt") && is_filled(artifact, "wuerdigung"),
                 std::nullopt, "Fact basis and legal argument must be separate sections.");

    const auto uncovered = uncovered_statute_sections(skeleton, artifact);
    // Without this item a fully covered draft would leave no trace of the gate, because the loop
    // below has nothing to report.
    if (uncovered.empty()) {
        report.push("evidence_coverage", FormSeverity::Info, std::nullopt,
                    "All present statute sections have citations or explicit OpenFacts.");
    }
    for (const auto& key : uncovered) {
        report.push("evidence_coverage", FormSeverity::Block, key,
                    "Statute section requires citations or an explicit OpenFact.");
    }

    // Each output gets its own item under the shared gate id, told apart by item_id in the slot;
    // one failing output is enough to block export.
    for (const auto& output : context.critical_outputs) {
        report.check("correctness_gate", critical_output_passes(output), output.item_id,
                     critical_output_message(output.kind));
    }
    return report.take();
}

}  // namespace tavrins::drafting
