// The tavrin registry commands and the conversion other areas share.
#pragma once

#include <vector>

#include "ipc/command.hpp"
#include "tavrin/records.hpp"

namespace tavrins::app::tavrin {

[[nodiscard]] TavrinVersionRefDto tavrin_version_ref_to_dto(const contracts::TavrinVersionRef& ref);

ipc::CommandResult<TavrinRegistryListResp> tavrin_registry_list(runtime::AppRuntime& runtime,
                                                                TavrinRegistryListReq req);
ipc::CommandResult<TavrinRegistryGetResp> tavrin_registry_get(runtime::AppRuntime& runtime, TavrinRegistryGetReq req);
ipc::CommandResult<TavrinRunResp> tavrin_run(runtime::AppRuntime& runtime, TavrinRunReq req);

std::vector<ipc::CommandBinding> tavrin_commands();

}  // namespace tavrins::app::tavrin
