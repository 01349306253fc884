// The formal gate of a brief: whether a draft artifact may be exported, as a
// list of findings. A failing check is a Block finding, never an error.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tavrins/drafting/artifact.hpp"
#include "tavrins/drafting/skeleton.hpp"

namespace tavrins::drafting {

enum class CriticalOutputKind : std::uint8_t { Text, Date, Currency };

// A critical value of the draft that a person must sign off one by one.
struct CriticalOutputCheck {
    std::string item_id;
    CriticalOutputKind kind = CriticalOutputKind::Text;
    std::optional<std::string> provenance_anchor;
    float model_sureness = 0.0F;  // single precision, as the thresholds
    bool human_checked = false;

    bool operator==(const CriticalOutputCheck&) const = default;
};

// The user's confirmations the gate reads.
struct FormValidationContext {
    bool efiling_ready = false;
    bool kschg_deadline_checked = false;
    bool arbgg_cost_rule_checked = false;
    std::vector<CriticalOutputCheck> critical_outputs;

    bool operator==(const FormValidationContext&) const = default;
};

enum class FormSeverity : std::uint8_t { Block, Warn, Info };

struct FormReportItem {
    std::string_view gate_id;  // one of the gate's fixed ids
    FormSeverity severity = FormSeverity::Info;
    std::optional<std::string> slot;
    std::string message;

    bool operator==(const FormReportItem&) const = default;
};

struct FormReport {
    std::vector<FormReportItem> items;  // in the order the checks run
    bool export_allowed = true;         // no item is Block

    bool operator==(const FormReport&) const = default;
};

// Sureness a critical output needs: dates and amounts 0.95, texts 0.7.
[[nodiscard]] float sureness_threshold(CriticalOutputKind kind);

// Runs every check in its fixed order: the rubrum, the applications, the
// signature, the e-filing form, the deadline and cost rules, facts apart from
// law, evidence coverage, then one correctness item per critical output.
[[nodiscard]] FormReport validate_draft_form(const DraftArtifact& artifact, const BriefSkeleton& skeleton,
                                             const FormValidationContext& context);

// The statute sections present in the artifact whose first occurrence has no
// citation and no open fact (of any reason) naming it, in skeleton order. A
// statute section the artifact lacks is neither covered nor uncovered.
[[nodiscard]] std::vector<std::string> uncovered_statute_sections(const BriefSkeleton& skeleton,
                                                                  const DraftArtifact& artifact);

}  // namespace tavrins::drafting
