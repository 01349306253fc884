// The Customize catalog commands, which only read the built-in catalog, and
// the package commands, which stage package lifecycle review packets (or,
// for verify, only check) and never install anything.
#pragma once

#include <vector>

#include "customize/records.hpp"
#include "ipc/command.hpp"

namespace tavrins::app::customize {

wire::CommandResult<customize::CustomizeCatalogListResp> customize_catalog_list(runtime::AppRuntime& runtime,
                                                                                customize::CustomizeCatalogListReq req);
wire::CommandResult<customize::CustomizeCatalogGetResp> customize_catalog_get(runtime::AppRuntime& runtime,
                                                                              customize::CustomizeCatalogGetReq req);
wire::CommandResult<customize::PackageResp> package_install(runtime::AppRuntime& runtime, customize::PackageReq req);
wire::CommandResult<customize::PackageResp> package_verify(runtime::AppRuntime& runtime, customize::PackageReq req);
wire::CommandResult<customize::PackageResp> package_rollback(runtime::AppRuntime& runtime, customize::PackageReq req);

std::vector<ipc::CommandBinding> customize_commands();

}  // namespace tavrins::app::customize
