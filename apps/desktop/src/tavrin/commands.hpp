// The tavrin registry commands and the conversions other areas share.
#pragma once

#include <vector>

#include "ipc/command.hpp"
#include "tavrin/records.hpp"

namespace tavrins::tavrin {

[[nodiscard]] TavrinVersionRefDto tavrin_version_ref_to_dto(const contracts::TavrinVersionRef& ref);

// notFound, forbidden, internal "tavrin registry store error: {}", and
// gateBlocked for every other refusal.
[[nodiscard]] wire::IpcErrorDto map_tavrin_registry_error(const contracts::TavrinRegistryError& error);
// internal "tavrin runtime store error: {}" for the store failure; every
// check failure gateBlocked.
[[nodiscard]] wire::IpcErrorDto map_tavrin_runtime_error(const contracts::TavrinRuntimeError& error);

ipc::CommandResult<TavrinRegistryListResp> tavrin_registry_list(runtime::AppRuntime& runtime,
                                                                TavrinRegistryListReq req);
ipc::CommandResult<TavrinRegistryGetResp> tavrin_registry_get(runtime::AppRuntime& runtime, TavrinRegistryGetReq req);
ipc::CommandResult<TavrinRunResp> tavrin_run(runtime::AppRuntime& runtime, TavrinRunReq req);

std::vector<ipc::CommandBinding> tavrin_commands();

}  // namespace tavrins::tavrin
