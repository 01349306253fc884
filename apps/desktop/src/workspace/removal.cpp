/*
 * Turns the facts of a probe and the wanted operation into a plan with its warnings, or into a
 * refusal. Each operation has its own checks, and warnings are gathered only once these have
 * passed. The text functions put a kind or a refusal into words and take no part in the decision.
 */
#include "workspace/removal.hpp"

namespace tavrins::app::workspace {

std::string_view removal_kind_name(WorkspaceRemovalKind kind) {
    switch (kind) {
        case WorkspaceRemovalKind::ArchiveRecoverable:
            return "ArchiveRecoverable";
        case WorkspaceRemovalKind::ReclaimManagedCopy:
            return "ReclaimManagedCopy";
        case WorkspaceRemovalKind::DropManagementOnly:
            return "DropManagementOnly";
        case WorkspaceRemovalKind::DeleteManagedWorkspace:
            return "DeleteManagedWorkspace";
    }
    // Reached only by a value outside the enumeration. With no default case, compilers can warn
    // when a new kind is not handled.
    return "ArchiveRecoverable";
}

std::string_view removal_refusal_text(WorkspaceRemovalRefusal refusal) {
    if (refusal == WorkspaceRemovalRefusal::NoRecoveryPoint) {
        return "This workspace has no recovery point yet, so it can't be archived safely. Save a checkpoint first.";
    }
    return "This workspace has work that exists only here (unsaved or unpushed). Push or hand it off first, or use "
           "Remove (which keeps a recoverable copy) instead of deleting permanently.";
}

std::vector<ArchiveWarningDto> collect_removal_warnings(const WorkspaceRemovalFacts& facts) {
    std::vector<ArchiveWarningDto> out;
    if (facts.uncaptured_changes) out.push_back(ArchiveWarningDto::UncapturedChanges);
    // The one fact here that is good when true, hence the negation; default-made facts give no
    // warnings.
    if (!facts.review_complete) out.push_back(ArchiveWarningDto::NotFinished);
    if (facts.unpushed_work) out.push_back(ArchiveWarningDto::UnpushedWork);
    return out;
}

std::expected<WorkspaceRemovalPlan, WorkspaceRemovalRefusal> plan_workspace_removal(
    const WorkspaceRemovalFacts& facts, WorkspaceRemovalOperation operation) {
    const auto allowed = [&](WorkspaceRemovalKind kind) {
        return WorkspaceRemovalPlan{collect_removal_warnings(facts), kind};
    };
    switch (operation) {
        case WorkspaceRemovalOperation::Archive:
            if (!facts.has_recovery_point) return std::unexpected(WorkspaceRemovalRefusal::NoRecoveryPoint);
            return allowed(WorkspaceRemovalKind::ArchiveRecoverable);
        case WorkspaceRemovalOperation::Reclaim:
            // Comes before the recovery point check: only the management is dropped, so a missing
            // recovery point refuses nothing here.
            if (facts.reference_in_place) return allowed(WorkspaceRemovalKind::DropManagementOnly);
            if (!facts.has_recovery_point) return std::unexpected(WorkspaceRemovalRefusal::NoRecoveryPoint);
            return allowed(WorkspaceRemovalKind::ReclaimManagedCopy);
        case WorkspaceRemovalOperation::DeletePermanently:
            if (facts.reference_in_place) return allowed(WorkspaceRemovalKind::DropManagementOnly);
            // An unfinished review alone does not refuse; it passes and comes back as NotFinished.
            if (facts.uncaptured_changes || facts.unpushed_work) {
                return std::unexpected(WorkspaceRemovalRefusal::LocalOnlyWork);
            }
            return allowed(WorkspaceRemovalKind::DeleteManagedWorkspace);
    }
    // An operation outside the enumeration is refused, never allowed.
    return std::unexpected(WorkspaceRemovalRefusal::LocalOnlyWork);
}

}  // namespace tavrins::app::workspace
