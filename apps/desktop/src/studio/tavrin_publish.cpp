/*
 * Decides whether a publish request may go ahead. The checks run in a fixed order and stop at the
 * first one that fails, so the caller learns of one problem at a time. The request itself is not
 * changed, and it can be corrected and checked again.
 */
#include "studio/tavrin_publish.hpp"

#include <algorithm>
#include <string>

namespace tavrins::app::studio {
namespace {

using contracts::TavrinOutputSpec;
using contracts::TavrinRegistryError;
using contracts::TavrinVersionRef;

// An output of this materiality goes out without anyone's approval.
constexpr std::uint8_t kNoApprovalMateriality = 2;

std::unexpected<TavrinRegistryError> missing(std::string requirement) {
    TavrinRegistryError error;
    error.code = TavrinRegistryError::Code::MissingPublishRequirement;
    error.text = std::move(requirement);
    return std::unexpected(std::move(error));
}

}  // namespace

std::expected<TavrinVersionRef, TavrinRegistryError> TavrinPublishRequest::validate() const {
    if (auto valid = contracts::validate_tavrin_definition(definition); !valid) {
        TavrinRegistryError error;
        error.code = TavrinRegistryError::Code::InvalidDefinition;
        error.definition_error = valid.error();
        return std::unexpected(std::move(error));
    }
    if (!contracts::is_approved_or_published(definition.status)) {
        TavrinRegistryError error;
        error.code = TavrinRegistryError::Code::NotApproved;
        error.tavrin_id = definition.id;
        // The status travels with the id, so the caller can tell which state held the tavrin back.
        error.status = definition.status;
        return std::unexpected(std::move(error));
    }
    if (!version_pin) return missing("version pin");
    if (!checkpoint_refs) return missing("checkpoint refs");
    if (!audit_refs) return missing("audit refs");
    // One output is enough: materialities 2, 2, 1 need approval, while 2, 2 do not. An empty
    // output list needs none, since any_of is false for it.
    const bool needs_approval = std::ranges::any_of(definition.outputs, [](const TavrinOutputSpec& output) {
        return output.materiality != kNoApprovalMateriality;
    });
    if (needs_approval && !material_output_approval) return missing("material output approval");
    return contracts::tavrin_version_ref_of(definition);
}

}  // namespace tavrins::app::studio
