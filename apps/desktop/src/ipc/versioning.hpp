// The versioning commands: name a save point, restore a checkpoint, compare
// two checkpoints of a workspace.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "ipc/command.hpp"
#include "review_packet/file_diff_records.hpp"
#include "tavrins/versioning/diff.hpp"

namespace tavrins::ipc {

using review_packet::ReviewPacketFileDiffDto;
using review_packet::ReviewPacketHunkDto;

struct VersioningSavePointReq {
    std::string workspace_id;
    std::string label;

    friend constexpr auto wire_description(wire::Tag<VersioningSavePointReq>) {
        using T = VersioningSavePointReq;
        return wire::record<T>("VersioningSavePointReq", wire::field("workspace_id", &T::workspace_id),
                               wire::field("label", &T::label));
    }
};

struct VersioningRefResp {
    std::string ref_id;  // the save point's name
    wire::UiStateDto ui_state = wire::UiStateDto::Success;

    friend constexpr auto wire_description(wire::Tag<VersioningRefResp>) {
        using T = VersioningRefResp;
        return wire::record<T>("VersioningRefResp", wire::field("ref_id", &T::ref_id),
                               wire::field("ui_state", &T::ui_state));
    }
};

struct VersioningRestoreReq {
    std::string workspace_id;
    std::string checkpoint_id;  // any checkpoint reference: "current", a save point's name, …

    friend constexpr auto wire_description(wire::Tag<VersioningRestoreReq>) {
        using T = VersioningRestoreReq;
        return wire::record<T>("VersioningRestoreReq", wire::field("workspace_id", &T::workspace_id),
                               wire::field("checkpoint_id", &T::checkpoint_id));
    }
};

struct VersioningDiffReq {
    std::string workspace_id;
    std::string from_ref;
    std::string to_ref;

    friend constexpr auto wire_description(wire::Tag<VersioningDiffReq>) {
        using T = VersioningDiffReq;
        return wire::record<T>("VersioningDiffReq", wire::field("workspace_id", &T::workspace_id),
                               wire::field("from_ref", &T::from_ref), wire::field("to_ref", &T::to_ref));
    }
};

struct VersioningDiffResp {
    std::vector<std::string> changed_paths;  // the paths of `files`, in order
    std::vector<ReviewPacketFileDiffDto> files;
    wire::UiStateDto ui_state = wire::UiStateDto::Success;

    friend constexpr auto wire_description(wire::Tag<VersioningDiffResp>) {
        using T = VersioningDiffResp;
        return wire::record<T>("VersioningDiffResp", wire::field("changed_paths", &T::changed_paths),
                               wire::field("files", &T::files), wire::field("ui_state", &T::ui_state));
    }
};

// The trimmed label when it can name a save point (1 to 80 bytes, not "." or
// "..", no "/", "\" or control character); gateBlocked otherwise.
[[nodiscard]] CommandResult<std::string> validate_save_point_label(std::string_view label);

// One file diff with a single hunk over both whole excerpts; forbidden when
// the path may not be shown for review.
[[nodiscard]] CommandResult<ReviewPacketFileDiffDto> file_diff_dto_from_entry(versioning::CheckpointDiffEntry entry);
[[nodiscard]] std::vector<std::string> collect_changed_paths(const std::vector<ReviewPacketFileDiffDto>& files);

CommandResult<VersioningRefResp> versioning_create_save_point(runtime::AppRuntime& runtime, VersioningSavePointReq req);
CommandResult<wire::EmptyResp> versioning_restore(runtime::AppRuntime& runtime, VersioningRestoreReq req);
CommandResult<VersioningDiffResp> versioning_diff(runtime::AppRuntime& runtime, VersioningDiffReq req);

std::vector<CommandBinding> versioning_commands();

}  // namespace tavrins::ipc
