// The workspace commands' records and bodies: list, get, create from a
// folder, and quick start from a built-in starter.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "ipc/command.hpp"
#include "runtime/workspace_rows.hpp"
#include "workspace/quick_start.hpp"

namespace tavrins::ipc {

using runtime::WorkspaceSourceModeDto;
using workspace::WorkspaceQuickStartTemplateDto;

// The one interface form of a workspace. The current checkpoint and the
// recorded source path stay on the backend.
struct WorkspaceDto {
    std::string workspace_id;
    std::string display_name;
    std::string state;
    std::string managed_path;
    std::string initial_checkpoint_id;
    // A record built without a mode counts as a copy.
    WorkspaceSourceModeDto source_mode = WorkspaceSourceModeDto::CopyIn;

    // Compares member by member, so two records of one workspace that differ only in `state` are
    // not equal.
    bool operator==(const WorkspaceDto&) const = default;

    // Declared only as a friend, so it is found through its Tag argument and not by ordinary name
    // lookup. The other records here are described in the same way.
    friend constexpr auto wire_description(wire::Tag<WorkspaceDto>) {
        using T = WorkspaceDto;
        // Each string is the member's name on the interface. A member can be renamed in C++
        // without changing the interface, but a new member takes no part until it is given a pair
        // here.
        return wire::record<T>("WorkspaceDto", wire::field("workspace_id", &T::workspace_id),
                               wire::field("display_name", &T::display_name), wire::field("state", &T::state),
                               wire::field("managed_path", &T::managed_path),
                               wire::field("initial_checkpoint_id", &T::initial_checkpoint_id),
                               wire::field("source_mode", &T::source_mode));
    }
};

// Takes the record by value, so a caller that is done with it can move it in, as the get and
// create commands do.
[[nodiscard]] WorkspaceDto workspace_record_to_dto(runtime::WorkspaceRecord record);

struct WorkspaceListResp {
    std::vector<WorkspaceDto> workspaces;
    // Starts as Success, so a body that fills in only the list already has a complete answer.
    wire::UiStateDto ui_state = wire::UiStateDto::Success;

    friend constexpr auto wire_description(wire::Tag<WorkspaceListResp>) {
        using T = WorkspaceListResp;
        return wire::record<T>("WorkspaceListResp", wire::field("workspaces", &T::workspaces),
                               wire::field("ui_state", &T::ui_state));
    }
};

struct WorkspaceGetReq {
    std::string workspace_id;

    friend constexpr auto wire_description(wire::Tag<WorkspaceGetReq>) {
        return wire::record<WorkspaceGetReq>("WorkspaceGetReq", wire::field("workspace_id", &WorkspaceGetReq::workspace_id));
    }
};

struct WorkspaceGetResp {
    std::optional<WorkspaceDto> workspace;  // null when no row has the id
    // Goes together with `workspace`: workspace_get answers Idle when that is null and Success
    // when it is set.
    wire::UiStateDto ui_state = wire::UiStateDto::Success;

    friend constexpr auto wire_description(wire::Tag<WorkspaceGetResp>) {
        using T = WorkspaceGetResp;
        return wire::record<T>("WorkspaceGetResp", wire::field("workspace", &T::workspace),
                               wire::field("ui_state", &T::ui_state));
    }
};

// The request for a workspace made from an existing folder; a quick start has a record of its own
// below.
struct WorkspaceCreateReq {
    std::string workspace_id;
    std::string display_name;
    std::string source_path;
    std::optional<WorkspaceSourceModeDto> source_mode;  // none means a copy

    friend constexpr auto wire_description(wire::Tag<WorkspaceCreateReq>) {
        using T = WorkspaceCreateReq;
        // Only source_mode is marked as one that may be absent, matching its optional type. The
        // id, the name and the source path carry no such mark.
        return wire::record<T>("WorkspaceCreateReq", wire::field("workspace_id", &T::workspace_id),
                               wire::field("display_name", &T::display_name),
                               wire::field("source_path", &T::source_path),
                               wire::field("source_mode", &T::source_mode).defaulted().skip_if_absent());
    }
};

// The result of both creating commands.
struct WorkspaceCreateResp {
    // Not optional, unlike in the get answer: a creating command either has a workspace to return
    // or fails with an error.
    WorkspaceDto workspace;
    wire::UiStateDto ui_state = wire::UiStateDto::Success;

    friend constexpr auto wire_description(wire::Tag<WorkspaceCreateResp>) {
        using T = WorkspaceCreateResp;
        return wire::record<T>("WorkspaceCreateResp", wire::field("workspace", &T::workspace),
                               wire::field("ui_state", &T::ui_state));
    }
};

// Names a parent folder and a built-in starter, where WorkspaceCreateReq names a source folder and
// a mode.
struct WorkspaceCreateQuickStartReq {
    std::string workspace_id;
    std::string display_name;
    std::string parent_path;
    // The underscore is there because `template` is a C++ keyword; the description below gives the
    // interface the plain name.
    WorkspaceQuickStartTemplateDto template_ = WorkspaceQuickStartTemplateDto::Empty;

    friend constexpr auto wire_description(wire::Tag<WorkspaceCreateQuickStartReq>) {
        using T = WorkspaceCreateQuickStartReq;
        // No field here is marked as one that may be absent, so the initializer of `template_`
        // serves C++ code that builds the record and is no promise that a request may leave it
        // out.
        return wire::record<T>("WorkspaceCreateQuickStartReq", wire::field("workspace_id", &T::workspace_id),
                               wire::field("display_name", &T::display_name),
                               wire::field("parent_path", &T::parent_path),
                               wire::field("template", &T::template_));
    }
};

// Reading takes the runtime alone. The two creating commands also take the app handle, because
// they announce the new workspace through it.
CommandResult<WorkspaceListResp> workspace_list(runtime::AppRuntime& runtime);
// An id without a row is not a failure: the answer then holds no workspace.
CommandResult<WorkspaceGetResp> workspace_get(runtime::AppRuntime& runtime, WorkspaceGetReq req);
CommandResult<WorkspaceCreateResp> workspace_create(const AppHandle& app, runtime::AppRuntime& runtime,
                                                    WorkspaceCreateReq req);
CommandResult<WorkspaceCreateResp> workspace_create_quick_start(const AppHandle& app, runtime::AppRuntime& runtime,
                                                                WorkspaceCreateQuickStartReq req);

// Builds a new vector on each call, and the caller owns it.
std::vector<CommandBinding> workspace_commands();

}  // namespace tavrins::ipc
