// What a tavrin is: its definition record, the version reference that pins
// it, the structural check every definition must pass, and the errors of the
// registries that hold definitions.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "tavrins/contracts/semantic_version.hpp"

namespace tavrins::contracts {

// A one-byte code. Only 2 and 3 carry meaning; every other value is treated
// as not approved.
enum class TavrinStatus : std::uint8_t { Approved = 2, Published = 3 };

[[nodiscard]] bool is_approved_or_published(TavrinStatus status);

// An id pinned to one exact version; ids compare byte for byte.
struct TavrinVersionRef {
    std::string tavrin_id;
    SemanticVersion version;  // major, minor and patch only
    bool operator==(const TavrinVersionRef&) const = default;
};

struct TavrinInputSpec {
    std::string name;
    std::string description;
    bool required = false;
    bool multiple = false;
};

struct TavrinStepSpec {
    std::string id;
    std::string title;
    std::optional<std::string> description;
    std::optional<std::string> instructions_ref;
    bool optional = false;
    std::uint8_t kind = 0;  // 0: may not produce a material output
};

// Also the required-capability entry of a run plan.
struct TavrinCapability {
    std::string label;
    std::uint8_t scope = 0;
    std::uint8_t access = 0;
    std::uint8_t kind = 0;
    bool operator==(const TavrinCapability&) const = default;
};

// Materiality 0 still needs approval, 2 needs none.
struct TavrinOutputSpec {
    std::string name;
    std::string from_step;  // the id of the producing step
    std::uint8_t review_route = 0;
    bool review_required = false;
    std::uint8_t materiality = 0;
    std::uint8_t output_kind = 0;
};

struct TavrinGuardrail {
    std::string statement;
    bool enforced = false;
};

struct TavrinCheckSpec {
    std::string name;
    bool required = false;
    bool blocking = false;
};

struct TavrinFixtureSpec {
    std::string name;
    std::string input_path;
    std::string expected_path;
};

struct TavrinProvenance {
    std::string source_project;
    std::vector<std::string> source_refs;
    std::vector<std::string> derived_from;
    std::string method;
    std::string origin;
};

struct TavrinDefinition {
    std::string id;
    std::uint32_t schema_version = 0;
    SemanticVersion version;  // major, minor and patch only
    TavrinStatus status{};
    std::string title;
    std::string goal;
    std::vector<TavrinInputSpec> inputs;
    std::vector<TavrinStepSpec> steps;
    std::vector<TavrinCapability> capabilities;
    std::vector<TavrinOutputSpec> outputs;
    std::vector<TavrinGuardrail> guardrails;
    std::vector<TavrinCheckSpec> checks;
    std::vector<TavrinFixtureSpec> fixtures;
    TavrinProvenance provenance;
    std::uint64_t revision = 0;
};

[[nodiscard]] TavrinVersionRef tavrin_version_ref_of(const TavrinDefinition& definition);

struct TavrinDefinitionError {
    // In the order the check tests them; the numbers are stable.
    enum class Code : std::uint8_t {
        UnsupportedSchemaVersion,  // expected_version, found_version
        MissingTitle,
        MissingGoal,
        NoInputs,
        NoSteps,
        NoOutputs,
        BlankCapabilityLabel,  // capability_kind
        BlankOutputName,
        UndeclaredOutputStep,       // output_name, step (the output's from_step)
        UngatedMaterialOutput,      // output_name, step (the step's id)
        MaterialOutputNotReviewed,  // output_name
        NoGuardrails,
        NoChecks,
        NoFixtures,
    };

    Code code = Code::UnsupportedSchemaVersion;
    std::uint32_t expected_version = 0;
    std::uint32_t found_version = 0;
    std::uint8_t capability_kind = 0;
    std::string output_name;
    std::string step;

    static TavrinDefinitionError of(Code code) { return {code, 0, 0, 0, {}, {}}; }
    bool operator==(const TavrinDefinitionError&) const = default;
};

// The first failure in the order of the codes above; the approved-only
// requirements (guardrails, checks, fixtures) apply only to a definition
// that is approved or published. Nothing else is looked at.
[[nodiscard]] std::expected<void, TavrinDefinitionError> validate_tavrin_definition(const TavrinDefinition& definition);

struct TavrinRegistryError {
    enum class Code : std::uint8_t {
        InvalidDefinition,          // definition_error
        NotFound,                   // requested
        NotApproved,                // tavrin_id, status
        NotPublished,               // tavrin_id, status
        MissingPublishRequirement,  // text
        Forbidden,                  // text
        Store,                      // text
    };

    Code code = Code::NotFound;
    TavrinDefinitionError definition_error;
    TavrinVersionRef requested;
    std::string tavrin_id;
    TavrinStatus status{};
    std::string text;

    bool operator==(const TavrinRegistryError&) const = default;
};

}  // namespace tavrins::contracts
