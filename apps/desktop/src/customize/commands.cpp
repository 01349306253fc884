/*
 * Answers the five Customize commands. The two catalog commands load a fresh copy of the built-in
 * catalog, narrow it and hand out the result without touching the runtime. The package commands
 * lead to resolve_package: package_verify calls it directly and stops there, while package_install
 * and package_rollback reach it through stage_package_review_packet, which goes on to write a
 * review packet. A failure from a lower layer is passed on as it came.
 */
#include "customize/commands.hpp"

#include <algorithm>

#include "customize/catalog_seed.hpp"
#include "customize/package_staging.hpp"
#include "review_packet/stored_words.hpp"
#include "tavrins/platform/text.hpp"
#include "workspace/path_checks.hpp"

namespace tavrins::app::customize {

using wire::IpcErrorDto;

wire::CommandResult<customize::CustomizeCatalogListResp> customize_catalog_list(
    runtime::AppRuntime&, customize::CustomizeCatalogListReq req) {
    // The id is only checked for its form, never looked up; white space alone counts as none.
    if (req.workspace_id && !platform::is_blank(*req.workspace_id)) {
        if (auto valid = workspace::validate_identifier(*req.workspace_id); !valid) {
            return std::unexpected(valid.error());
        }
    }
    // The list belongs to this call alone, so erasing entries and moving them out below leaves
    // nothing altered for the next caller.
    auto entries = customize::load_customize_catalog_seed();
    if (!entries) return std::unexpected(std::move(entries.error()));
    // An empty section means no filter, like a missing one. The match is exact, so "Packs" finds
    // nothing where the entries say "packs", and the answer is then an empty list with Idle, not
    // an error.
    if (req.section && !req.section->empty()) {
        std::erase_if(*entries, [&](const auto& entry) { return entry.section != *req.section; });
    }
    // Taken before the return, because the entries are moved out there and could no longer be
    // asked whether they are empty.
    const auto ui_state = entries->empty() ? wire::UiStateDto::Idle : wire::UiStateDto::Success;
    return customize::CustomizeCatalogListResp{std::move(*entries), ui_state};
}

wire::CommandResult<customize::CustomizeCatalogGetResp> customize_catalog_get(runtime::AppRuntime&,
                                                                              customize::CustomizeCatalogGetReq req) {
    auto entries = customize::load_customize_catalog_seed();
    if (!entries) return std::unexpected(std::move(entries.error()));
    // Looks up the entry's own catalog id, which is not the `package_id` that the package commands
    // take.
    const auto found = std::ranges::find(*entries, req.id, &customize::CustomizeCatalogEntryDto::id);
    if (found == entries->end()) return std::unexpected(IpcErrorDto::not_found());
    return customize::CustomizeCatalogGetResp{std::move(*found), wire::UiStateDto::Success};
}

wire::CommandResult<customize::PackageResp> package_install(runtime::AppRuntime& runtime, customize::PackageReq req) {
    // The action first: a refused word wins over a malformed id.
    contracts::PackageLifecycleAction action = contracts::PackageLifecycleAction::Install;
    // Without an action word the request means install.
    if (req.lifecycle_action) {
        auto parsed = review_packet::parse_package_lifecycle_action(*req.lifecycle_action);
        if (!parsed) return std::unexpected(std::move(parsed.error()));
        action = *parsed;
    }
    // Switch and rollback are refused before any lookup, so they answer `gateBlocked` even for an
    // unknown package. Install and update go on; a rollback is staged through package_rollback
    // instead.
    if (action == contracts::PackageLifecycleAction::Switch || action == contracts::PackageLifecycleAction::Rollback) {
        return std::unexpected(IpcErrorDto::gate_blocked());
    }
    return customize::stage_package_review_packet(runtime, req.workspace_id, req.package_id, action);
}

wire::CommandResult<customize::PackageResp> package_verify(runtime::AppRuntime& runtime, customize::PackageReq req) {
    // Success means that both ids are well formed, the workspace row loads and the pack is in the
    // catalog. The resolved records are dropped and no packet is written.
    if (auto resolved = customize::resolve_package(runtime, req.workspace_id, req.package_id); !resolved) {
        return std::unexpected(std::move(resolved.error()));
    }
    return customize::PackageResp{std::move(req.package_id), std::nullopt, wire::UiStateDto::Success};
}

wire::CommandResult<customize::PackageResp> package_rollback(runtime::AppRuntime& runtime, customize::PackageReq req) {
    // Whatever the request's action word says, this command stages a rollback.
    return customize::stage_package_review_packet(runtime, req.workspace_id, req.package_id,
                                                  contracts::PackageLifecycleAction::Rollback);
}

std::vector<ipc::CommandBinding> customize_commands() {
    return {
        ipc::bind<&customize_catalog_list>("customize_catalog_list"),
        ipc::bind<&customize_catalog_get>("customize_catalog_get"),
        ipc::bind<&package_install>("package_install"),
        ipc::bind<&package_verify>("package_verify"),
        ipc::bind<&package_rollback>("package_rollback"),
    };
}

}  // namespace tavrins::app::customize
