// The versioning commands: name a save point, restore a checkpoint, compare
// two checkpoints of a workspace.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "review_packet/file_diff_records.hpp"
#include "tavrins/wire/codec.hpp"
#include "tavrins/wire/ipc_types.hpp"

namespace tavrins::app::versioning {

// Both strings arrive as the page sent them; validate_save_point_label is what trims a label and
// turns down one the versioning store does not accept.
struct VersioningSavePointReq {
    std::string workspace_id;
    std::string label;

    // Defined as a friend inside the struct, so it is found by argument-dependent lookup through
    // wire::Tag of this type; an ordinary unqualified call without such an argument does not see
    // it.
    friend constexpr auto wire_description(wire::Tag<VersioningSavePointReq>) {
        using T = VersioningSavePointReq;
        // The quoted names are separate from the member names: renaming a member leaves the
        // record's field name as it was.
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

// Both references are plain strings.
struct VersioningDiffReq {
    std::string workspace_id;
    std::string from_ref;
    std::string to_ref;

    friend constexpr auto wire_description(wire::Tag<VersioningDiffReq>) {
        using T = VersioningDiffReq;
        // from_ref and to_ref have the same type, so swapping their member pointers would still
        // compile and silently turn the comparison round.
        return wire::record<T>("VersioningDiffReq", wire::field("workspace_id", &T::workspace_id),
                               wire::field("from_ref", &T::from_ref), wire::field("to_ref", &T::to_ref));
    }
};

// changed_paths repeats what files already holds: diffs of a.txt and b.txt, in that order, go with
// the paths a.txt, b.txt. Change one list and the other must follow.
struct VersioningDiffResp {
    std::vector<std::string> changed_paths;  // the paths of `files`, in order
    std::vector<review_packet::ReviewPacketFileDiffDto> files;
    wire::UiStateDto ui_state = wire::UiStateDto::Success;

    friend constexpr auto wire_description(wire::Tag<VersioningDiffResp>) {
        using T = VersioningDiffResp;
        return wire::record<T>("VersioningDiffResp", wire::field("changed_paths", &T::changed_paths),
                               wire::field("files", &T::files), wire::field("ui_state", &T::ui_state));
    }
};

}  // namespace tavrins::app::versioning
