// What a tavrin must show before it may be published to a registry: a valid,
// approved definition, pinned to its version, with checkpoint and audit
// references, and its material outputs approved.
#pragma once

#include <expected>

#include "tavrins/contracts/tavrin_definition.hpp"

namespace tavrins::app::studio {

struct TavrinPublishRequest {
    contracts::TavrinDefinition definition;
    bool version_pin = false;
    bool checkpoint_refs = false;
    bool audit_refs = false;
    bool material_output_approval = false;

    // The definition's check (InvalidDefinition), approved or published
    // (NotApproved), then MissingPublishRequirement with "version pin",
    // "checkpoint refs", "audit refs" or "material output approval" (needed
    // only while an output still asks for approval). Success is the pinned
    // reference.
    [[nodiscard]] std::expected<contracts::TavrinVersionRef, contracts::TavrinRegistryError> validate() const;
};

}  // namespace tavrins::app::studio
