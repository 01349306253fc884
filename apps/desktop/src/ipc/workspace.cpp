/*
 * Carries out the workspace commands and binds each to the name the interface calls it by.
 * Commands that work on a workspace's files first load its row by id, stop there with the loader's
 * error if that fails, and then start from the row's managed path. Commands that create, archive,
 * reclaim, delete or recover leave the work to the workspace module and announce a list change
 * only once it has succeeded. Errors travel as values, and each body returns the first one it
 * meets.
 */
#include "ipc/workspace_commands.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "runtime/ipc_error.hpp"
#include "tavrins/platform/text.hpp"
#include "workspace/create.hpp"
#include "workspace/list_cache.hpp"
#include "workspace/paths.hpp"
#include "workspace/quick_start.hpp"

namespace tavrins::ipc {

using wire::IpcErrorDto;

namespace {

// Both announcing helpers below send this one event; only the detail text tells a creation from an
// archive or a deletion.
constexpr std::string_view kListChanged = "workspace_list_changed";
constexpr std::string_view kCreatedDetail = "Workspace created";

// Limits for one file tree answer: first how deep it goes, then how many entries it may hold.
constexpr std::uint32_t kTreeDefaultDepth = 4;
constexpr std::uint32_t kTreeMaxDepth = 8;
constexpr std::uint32_t kTreeDefaultEntries = 96;
constexpr std::uint32_t kTreeMaxEntries = 256;

// A bound from the page: its default when absent, refused when 0, capped above.
CommandResult<std::uint32_t> tree_bound(std::optional<std::uint16_t> asked, std::uint32_t fallback, std::uint32_t cap) {
    if (!asked) return fallback;
    if (*asked == 0) return std::unexpected(IpcErrorDto::forbidden());
    // The asked value is 16 bits wide and the cap 32, so std::min needs its type spelled out.
    // Against the depth cap, 20 becomes 8 and 3 stays 3; against the entry cap, 300 becomes 256.
    return std::min<std::uint32_t>(*asked, cap);
}

// A desktop program's failure in the command's own words.
IpcErrorDto launch_error(const platform::LaunchFailure& failure, std::string_view not_started,
                         std::string_view failed) {
    // Only the Failed kind counts as a program that did start; any other kind gets the "not
    // started" wording. The failure's text is appended with nothing in between, so both phrases
    // must end in their own blank.
    const bool started = failure.kind == platform::LaunchFailure::Kind::Failed;
    return IpcErrorDto::internal(fmt::format("{}{}", started ? failed : not_started, failure.text));
}

// Announces a change of the workspace list; only ever after full success.
template <class Resp>
CommandResult<Resp> announced(const AppHandle& app, std::string_view workspace_id, std::string_view detail,
                              std::expected<Resp, IpcErrorDto> result) {
    if (!result) return std::unexpected(std::move(result.error()));
    emit_runtime_event(app, kListChanged, std::string(workspace_id), std::nullopt, detail);
    return std::move(*result);
}

// Announces the new workspace and answers with it; only ever after success.
CommandResult<WorkspaceCreateResp> created(const AppHandle& app,
                                           std::expected<runtime::WorkspaceRecord, IpcErrorDto> record) {
    if (!record) return std::unexpected(std::move(record.error()));
    // The event reads the id before the next line moves the record into the answer. In the other
    // order it would be sent a moved-from string.
    emit_runtime_event(app, kListChanged, record->workspace_id, std::nullopt, kCreatedDetail);
    return WorkspaceCreateResp{workspace_record_to_dto(std::move(*record)), wire::UiStateDto::Success};
}

}  // namespace

CommandResult<WorkspaceListResp> workspace_list(runtime::AppRuntime& runtime) {
    return workspace::list_workspaces(runtime);
}

CommandResult<WorkspaceGetResp> workspace_get(runtime::AppRuntime& runtime, WorkspaceGetReq req) {
    auto record = runtime::load_workspace_row(runtime, req.workspace_id);
    if (record) return WorkspaceGetResp{workspace_record_to_dto(std::move(*record)), wire::UiStateDto::Success};
    // An id without a row is an ordinary answer here: no workspace and the state Idle. Other load
    // failures stay errors. The file commands below differ, since for them a missing row is an
    // error too.
    if (record.error().kind == IpcErrorDto::Kind::NotFound)
        return WorkspaceGetResp{std::nullopt, wire::UiStateDto::Idle};
    return std::unexpected(std::move(record.error()));
}

CommandResult<WorkspaceCreateResp> workspace_create(const AppHandle& app, runtime::AppRuntime& runtime,
                                                    WorkspaceCreateReq req) {
    // An empty optional never equals a value, so a request without a source mode is not in place.
    const bool in_place = req.source_mode == WorkspaceSourceModeDto::ReferenceInPlace;
    // The source path fills two fields of the new workspace, so it is copied, while the id and the
    // name are moved out of the request.
    return created(app,
                   workspace::create_managed_workspace(
                       runtime, workspace::NewManagedWorkspace{std::move(req.workspace_id), std::move(req.display_name),
                                                               req.source_path, req.source_path, in_place}));
}

CommandResult<WorkspaceCreateResp> workspace_create_quick_start(const AppHandle& app, runtime::AppRuntime& runtime,
                                                                WorkspaceCreateQuickStartReq req) {
    return created(app, workspace::create_quick_start_workspace(
                            runtime, workspace::NewQuickStart{std::move(req.workspace_id), std::move(req.display_name),
                                                              req.parent_path, req.template_}));
}

// The row is loaded before the bounds are checked, so an unknown workspace asked for with a depth
// of 0 answers with the row's error, not with forbidden. Both bounds are settled before the folder
// is read, so a refused request costs no walk through it.
CommandResult<WorkspaceFileTreeResp> workspace_file_tree(runtime::AppRuntime& runtime, WorkspaceFileTreeReq req) {
    auto record = runtime::load_workspace_row(runtime, req.workspace_id);
    if (!record) return std::unexpected(std::move(record.error()));
    auto depth = tree_bound(req.max_depth, kTreeDefaultDepth, kTreeMaxDepth);
    if (!depth) return std::unexpected(std::move(depth.error()));
    auto entries = tree_bound(req.max_entries, kTreeDefaultEntries, kTreeMaxEntries);
    if (!entries) return std::unexpected(std::move(entries.error()));
    auto tree = workspace::read_file_tree(record->managed_path, *depth, *entries);
    if (!tree) return std::unexpected(std::move(tree.error()));
    // A tree cut short by the bounds is still a Success; only the truncated flag tells the page
    // that entries are left out.
    return WorkspaceFileTreeResp{std::move(tree->root), tree->truncated, wire::UiStateDto::Success};
}

CommandResult<workspace::WorkspaceReadFileResp> workspace_read_file(runtime::AppRuntime& runtime,
                                                                    WorkspaceReadFileReq req) {
    auto record = runtime::load_workspace_row(runtime, req.workspace_id);
    if (!record) return std::unexpected(std::move(record.error()));
    return workspace::read_workspace_file_preview(record->managed_path, req.path);
}

CommandResult<wire::EmptyResp> workspace_reveal_path(runtime::AppRuntime& runtime, WorkspaceRevealPathReq req) {
    auto record = runtime::load_workspace_row(runtime, req.workspace_id);
    if (!record) return std::unexpected(std::move(record.error()));
    // The page's path is resolved against the managed folder first, and only the resolved target
    // is looked at and handed to the launcher.
    auto target = workspace::resolve_workspace_path(record->managed_path, req.path);
    if (!target) return std::unexpected(std::move(target.error()));
    std::error_code ec;
    // This form of status reports through `ec` instead of throwing, and it follows symbolic links,
    // so a link is judged by what it points to. The target must be a folder or a regular file; a
    // missing entry, a socket or a device is answered with not found.
    const auto status = std::filesystem::status(*target, ec);
    if (ec || !(std::filesystem::is_directory(status) || std::filesystem::is_regular_file(status))) {
        return std::unexpected(IpcErrorDto::not_found());
    }
    auto revealed = runtime.launcher.reveal(*target, std::filesystem::is_directory(status));
    if (!revealed) {
        return std::unexpected(
            launch_error(revealed.error(), "reveal workspace path in Finder: ", "Finder reveal failed with status "));
    }
    return wire::EmptyResp{};
}

CommandResult<wire::EmptyResp> workspace_open_external(runtime::AppRuntime& runtime, WorkspaceOpenExternalReq req) {
    auto record = runtime::load_workspace_row(runtime, req.workspace_id);
    if (!record) return std::unexpected(std::move(record.error()));
    std::error_code ec;
    // canonical needs the path to exist, so a managed folder that is gone ends here as an internal
    // error. A path that exists but is no folder gets past this and is answered with not found
    // below.
    const auto folder = std::filesystem::canonical(record->managed_path, ec);
    if (ec) {
        return std::unexpected(
            IpcErrorDto::internal(fmt::format("canonicalize managed workspace for open: {}", ec.message())));
    }
    if (!std::filesystem::is_directory(folder, ec)) return std::unexpected(IpcErrorDto::not_found());
    const std::string_view app_id = platform::trim_white_space(req.app);
    // An app that is not known is refused before the launcher is asked. The folder was checked
    // earlier, so when both are wrong the folder's error is the one returned.
    if (!platform::is_known_app(app_id)) return std::unexpected(IpcErrorDto::gate_blocked());
    auto opened = runtime.launcher.open_in_app(app_id, folder);
    if (!opened) {
        return std::unexpected(
            launch_error(opened.error(), "launch external app: ", "external app launch failed with status "));
    }
    return wire::EmptyResp{};
}

CommandResult<workspace::WorkspaceArchiveResp> workspace_archive(const AppHandle& app, runtime::AppRuntime& runtime,
                                                                 workspace::WorkspaceArchiveReq req) {
    // The request is read twice in one call, for the announcement and for the work, and C++ does
    // not fix which argument is evaluated first. Neither may therefore move from it; the same
    // holds for the two commands below.
    return announced(app, req.workspace_id, "Workspace archived", workspace::archive_workspace(runtime, req));
}

CommandResult<workspace::WorkspaceReclaimResp> workspace_reclaim(const AppHandle& app, runtime::AppRuntime& runtime,
                                                                 workspace::WorkspaceReclaimReq req) {
    return announced(app, req.workspace_id, "Workspace reclaimed", workspace::reclaim_workspace(runtime, req));
}

CommandResult<workspace::WorkspaceDeletePermanentlyResp> workspace_delete_permanently(
    const AppHandle& app, runtime::AppRuntime& runtime, workspace::WorkspaceDeletePermanentlyReq req) {
    return announced(app, req.workspace_id, "Workspace deleted",
                     workspace::delete_workspace_permanently(runtime, req.workspace_id));
}

CommandResult<wire::EmptyResp> workspace_recover(const AppHandle& app, runtime::AppRuntime& runtime,
                                                 workspace::WorkspaceRecoverReq req) {
    auto recovered = workspace::recover_workspace(runtime, req.workspace_id);
    if (!recovered) return std::unexpected(std::move(recovered.error()));
    // What the recovery returns on success is not passed on. An empty success takes its place, so
    // that the event goes out through the same helper as for the other lifecycle commands.
    return announced(app, req.workspace_id, "Workspace recovered", CommandResult<wire::EmptyResp>(wire::EmptyResp{}));
}

CommandResult<workspace::WorkspaceListArchivesResp> workspace_list_archives(runtime::AppRuntime& runtime,
                                                                            workspace::WorkspaceListArchivesReq req) {
    // Changes nothing in the workspace list, so it takes no app handle and sends no event.
    return workspace::list_archives(runtime, req.workspace_id);
}

// The strings are the names the interface uses, so changing one breaks its callers although the
// code still compiles. Bodies with and without an app handle are bound the same way. Only
// workspace_list is bound together with a second function, kept_workspace_list.
std::vector<CommandBinding> workspace_commands() {
    return {
        bind_kept<&workspace_list, &workspace::kept_workspace_list>("workspace_list"),
        bind<&workspace_get>("workspace_get"),
        bind<&workspace_create>("workspace_create"),
        bind<&workspace_create_quick_start>("workspace_create_quick_start"),
        bind<&workspace_file_tree>("workspace_file_tree"),
        bind<&workspace_read_file>("workspace_read_file"),
        bind<&workspace_reveal_path>("workspace_reveal_path"),
        bind<&workspace_open_external>("workspace_open_external"),
        bind<&workspace_archive>("workspace_archive"),
        bind<&workspace_reclaim>("workspace_reclaim"),
        bind<&workspace_delete_permanently>("workspace_delete_permanently"),
        bind<&workspace_recover>("workspace_recover"),
        bind<&workspace_list_archives>("workspace_list_archives"),
    };
}

}  // namespace tavrins::ipc
