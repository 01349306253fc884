// The removal gate's decision: whether archiving, reclaiming or deleting a
// workspace may go ahead, what it amounts to, and what the user is warned
// about. Pure: the same facts and operation always give the same answer.
#pragma once

#include <expected>
#include <string_view>
#include <vector>

#include "tavrins/wire/codec.hpp"

namespace tavrins::app::workspace {

// What a probe of the workspace found.
struct WorkspaceRemovalFacts {
    bool reference_in_place = false;
    bool has_recovery_point = true;
    bool uncaptured_changes = false;
    bool unpushed_work = false;
    bool review_complete = true;
};

enum class WorkspaceRemovalOperation : unsigned char { Archive, Reclaim, DeletePermanently };

enum class WorkspaceRemovalKind : unsigned char {
    ArchiveRecoverable,
    ReclaimManagedCopy,
    DropManagementOnly,
    DeleteManagedWorkspace,
};

// The kind's name as written above, for messages about an unexpected kind.
[[nodiscard]] std::string_view removal_kind_name(WorkspaceRemovalKind kind);

// A heads-up about work that lives only in the managed copy; never a block.
enum class ArchiveWarningDto : unsigned char { UncapturedChanges, NotFinished, UnpushedWork };

constexpr auto wire_description(wire::Tag<ArchiveWarningDto>) {
    using E = ArchiveWarningDto;
    return wire::enumeration<E>("ArchiveWarningDto", wire::variant(E::UncapturedChanges, "UncapturedChanges"),
                                wire::variant(E::NotFinished, "NotFinished"),
                                wire::variant(E::UnpushedWork, "UnpushedWork"))
        .cases(wire::Case::camel, wire::Case::camel)
        .documented(
            " A non-blocking close-out warning, in neutral plain-language terms (no raw git words). The UI\n"
            " renders each as a heads-up the user can still proceed past \xE2\x80\x94 the action stays recoverable.\n"
            " Variants: uncaptured changes (not yet saved to a checkpoint), not finished (review incomplete),\n"
            " and unpushed work (not yet handed off anywhere external).");
}

struct WorkspaceRemovalPlan {
    std::vector<ArchiveWarningDto> warnings;
    WorkspaceRemovalKind kind = WorkspaceRemovalKind::ArchiveRecoverable;
};

enum class WorkspaceRemovalRefusal : unsigned char { NoRecoveryPoint, LocalOnlyWork };

// The refusal's text, written for the user and naming what to do next.
[[nodiscard]] std::string_view removal_refusal_text(WorkspaceRemovalRefusal refusal);

[[nodiscard]] std::vector<ArchiveWarningDto> collect_removal_warnings(const WorkspaceRemovalFacts& facts);

[[nodiscard]] std::expected<WorkspaceRemovalPlan, WorkspaceRemovalRefusal> plan_workspace_removal(
    const WorkspaceRemovalFacts& facts, WorkspaceRemovalOperation operation);

}  // namespace tavrins::app::workspace
