/*
 * Checks a definition for completeness and consistency and reports the first rule it breaks.
 * validate_tavrin_definition goes from the schema version through the required texts and lists to
 * the capabilities, then hands each output to check_output, which resolves the step the output
 * comes from. Approved and published definitions have to meet further requirements at the end.
 */
#include "tavrins/contracts/tavrin_definition.hpp"

#include <algorithm>

#include "tavrins/platform/text.hpp"

namespace tavrins::contracts {

namespace {

using Code = TavrinDefinitionError::Code;
// The comparison is for equality, so both older and newer schema versions are refused.
constexpr std::uint32_t kSupportedSchemaVersion = 1;
constexpr std::uint8_t kMaterialOutput = 0;
constexpr std::uint8_t kUngatedStepKind = 0;
constexpr std::uint8_t kReviewedRoute = 1;

std::expected<void, TavrinDefinitionError> check_output(const TavrinDefinition& definition,
                                                        const TavrinOutputSpec& output) {
    if (platform::is_blank(output.name)) return std::unexpected(TavrinDefinitionError::of(Code::BlankOutputName));
    // The lookup comes before the materiality test, so an output of any materiality has to name a
    // declared step. If two steps share an id, the first one is used.
    const auto step = std::ranges::find(definition.steps, output.from_step, &TavrinStepSpec::id);
    if (step == definition.steps.end()) {
        auto error = TavrinDefinitionError::of(Code::UndeclaredOutputStep);
        error.output_name = output.name;
        error.step = output.from_step;
        return std::unexpected(std::move(error));
    }
    // The remaining rules bind material outputs only; any value other than 0 is accepted at this
    // point.
    if (output.materiality != kMaterialOutput) return {};
    if (step->kind == kUngatedStepKind) {
        auto error = TavrinDefinitionError::of(Code::UngatedMaterialOutput);
        error.output_name = output.name;
        error.step = step->id;
        return std::unexpected(std::move(error));
    }
    // Both the route and the flag have to agree: a material output with route 1 but
    // review_required false is still refused.
    if (output.review_route != kReviewedRoute || !output.review_required) {
        auto error = TavrinDefinitionError::of(Code::MaterialOutputNotReviewed);
        error.output_name = output.name;
        return std::unexpected(std::move(error));
    }
    return {};
}

}  // namespace

bool is_approved_or_published(TavrinStatus status) {
    return status == TavrinStatus::Approved || status == TavrinStatus::Published;
}

TavrinVersionRef tavrin_version_ref_of(const TavrinDefinition& definition) {
    return {definition.id, definition.version};
}

std::expected<void, TavrinDefinitionError> validate_tavrin_definition(const TavrinDefinition& definition) {
    const auto fail = [](Code code) { return std::unexpected(TavrinDefinitionError::of(code)); };
    // The version is checked before anything else, so a definition with another schema version
    // gets this error even if its other fields are also incomplete. The error carries both
    // versions.
    if (definition.schema_version != kSupportedSchemaVersion) {
        auto error = TavrinDefinitionError::of(Code::UnsupportedSchemaVersion);
        error.expected_version = kSupportedSchemaVersion;
        error.found_version = definition.schema_version;
        return std::unexpected(std::move(error));
    }
    if (platform::is_blank(definition.title)) return fail(Code::MissingTitle);
    if (platform::is_blank(definition.goal)) return fail(Code::MissingGoal);
    if (definition.inputs.empty()) return fail(Code::NoInputs);
    if (definition.steps.empty()) return fail(Code::NoSteps);
    if (definition.outputs.empty()) return fail(Code::NoOutputs);
    for (const auto& capability : definition.capabilities) {
        // A definition may list no capabilities at all, but each one listed needs a label. The
        // error identifies the offender by kind, as it has no usable label.
        if (!platform::is_blank(capability.label)) continue;
        auto error = TavrinDefinitionError::of(Code::BlankCapabilityLabel);
        error.capability_kind = capability.kind;
        return std::unexpected(std::move(error));
    }
    for (const auto& output : definition.outputs) {
        if (auto checked = check_output(definition, output); !checked) return checked;
    }
    // Definitions in other states may still lack guardrails, checks and fixtures, so moving one to
    // Approved or Published can make a previously valid definition fail.
    if (is_approved_or_published(definition.status)) {
        if (definition.guardrails.empty()) return fail(Code::NoGuardrails);
        if (definition.checks.empty()) return fail(Code::NoChecks);
        if (definition.fixtures.empty()) return fail(Code::NoFixtures);
    }
    return {};
}

}  // namespace tavrins::contracts
