// The tavrin registry commands and the conversion other areas share.
#pragma once

#include <vector>

#include "ipc/command.hpp"
#include "tavrin/records.hpp"

namespace tavrins::app::tavrin {

// Copies the id and the version, so the result does not depend on the reference afterwards.
[[nodiscard]] TavrinVersionRefDto tavrin_version_ref_to_dto(const contracts::TavrinVersionRef& ref);

// An empty registry is answered with success and the Idle state.
wire::CommandResult<TavrinRegistryListResp> tavrin_registry_list(runtime::AppRuntime& runtime,
                                                                 TavrinRegistryListReq req);
wire::CommandResult<TavrinRegistryGetResp> tavrin_registry_get(runtime::AppRuntime& runtime, TavrinRegistryGetReq req);
// Success means that the output is staged for review, not that it has been applied.
wire::CommandResult<TavrinRunResp> tavrin_run(runtime::AppRuntime& runtime, TavrinRunReq req);

std::vector<ipc::CommandBinding> tavrin_commands();

}  // namespace tavrins::app::tavrin
