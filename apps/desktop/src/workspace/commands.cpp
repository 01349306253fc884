/*
 * Answers the page's workspace calls by turning each request into a call on the workspace
 * functions or the launcher, and each failure into an IpcErrorDto. Calls that work inside a
 * workspace first load its row and take the folder from managed_path there, so the page names a
 * workspace by id and does not choose its folder. Calls that change the list pass their result
 * through announced or created, which emit the list event once the work has succeeded. The table
 * at the end ties each handler to the name it is called by.
 */
#include "workspace/commands.hpp"

#include <algorithm>

#include "runtime/ipc_error/os.hpp"
#include "runtime/ipc_error/platform.hpp"
#include "runtime/ipc_error/store.hpp"
#include "tavrins/platform/text.hpp"
#include "workspace/create.hpp"
#include "workspace/file_tree.hpp"
#include "workspace/list_cache.hpp"
#include "workspace/path_checks.hpp"
#include "workspace/quick_start.hpp"

namespace tavrins::app::workspace {

using wire::IpcErrorDto;

namespace {

constexpr std::string_view kListChanged = "workspace_list_changed";
constexpr std::string_view kCreatedDetail = "Workspace created";

// The defaults must stay within the caps and above 0, because tree_bound returns a default as it
// stands, without checking it.
constexpr std::uint32_t kTreeDefaultDepth = 4;
constexpr std::uint32_t kTreeMaxDepth = 8;
constexpr std::uint32_t kTreeDefaultEntries = 96;
constexpr std::uint32_t kTreeMaxEntries = 256;

// A bound from the page: its default when absent, refused when 0, capped above.
wire::CommandResult<std::uint32_t> tree_bound(std::optional<std::uint16_t> asked, std::uint32_t fallback,
                                              std::uint32_t cap) {
    // For the depth (default 4, cap 8): absent gives 4, 0 is forbidden, 6 stays 6 and 20 becomes
    // 8.
    if (!asked) return fallback;
    if (*asked == 0) return std::unexpected(IpcErrorDto::forbidden());
    // The template argument is spelled out because the operands are 16 and 32 bits wide, and
    // std::min cannot deduce one type from two.
    return std::min<std::uint32_t>(*asked, cap);
}

// Announces a change of the workspace list; only ever after full success.
template <class Resp>
wire::CommandResult<Resp> announced(const ipc::AppHandle& app, std::string_view workspace_id, std::string_view detail,
                                    wire::CommandResult<Resp> result) {
    // The work is already done when this runs: callers pass the finished result as an argument, so
    // a failure leaves here before the event is emitted.
    if (!result) return std::unexpected(std::move(result.error()));
    ipc::emit_runtime_event(app, kListChanged, std::string(workspace_id), std::nullopt, detail);
    return std::move(*result);
}

// Announces the new workspace and answers with it; only ever after success.
wire::CommandResult<WorkspaceCreateResp> created(const ipc::AppHandle& app,
                                                 wire::CommandResult<runtime::WorkspaceRecord> record) {
    if (!record) return std::unexpected(std::move(record.error()));
    // The event reads workspace_id while the record is still whole; the next line moves the record
    // away, so the two cannot be swapped.
    ipc::emit_runtime_event(app, kListChanged, record->workspace_id, std::nullopt, kCreatedDetail);
    return WorkspaceCreateResp{workspace_record_to_dto(std::move(*record)), wire::UiStateDto::Success};
}

}  // namespace

wire::CommandResult<WorkspaceListResp> workspace_list(runtime::AppRuntime& runtime) {
    return workspace::list_workspaces(runtime);
}

wire::CommandResult<WorkspaceFoldersWithoutRowsResp> workspace_folders_without_rows(runtime::AppRuntime& runtime) {
    // This is what the start recorded on the runtime, not a fresh look at the disk, so folders
    // that appear later are not in it.
    const auto& found = runtime.workspace_folders_without_rows_at_start;
    // The error is copied, not moved: it stays on the runtime, and a later call has to answer with
    // it again.
    if (!found) return std::unexpected(found.error());
    WorkspaceFoldersWithoutRowsResp out;
    out.folders.reserve(found->size());
    for (const auto& folder : *found) out.folders.push_back(path_text(folder));
    return out;
}

wire::CommandResult<WorkspaceGetResp> workspace_get(runtime::AppRuntime& runtime, WorkspaceGetReq req) {
    auto record = runtime::load_workspace_row(runtime, req.workspace_id);
    if (record) return WorkspaceGetResp{workspace_record_to_dto(std::move(*record)), wire::UiStateDto::Success};
    // An id without a row is an answer here, not a failure: no workspace, with the state Idle.
    // Other errors, such as a store that cannot be read, still fail the call.
    if (record.error().kind == IpcErrorDto::Kind::NotFound)
        return WorkspaceGetResp{std::nullopt, wire::UiStateDto::Idle};
    return std::unexpected(std::move(record.error()));
}

wire::CommandResult<WorkspaceCreateResp> workspace_create(const ipc::AppHandle& app, runtime::AppRuntime& runtime,
                                                          WorkspaceCreateReq req) {
    // The mode is passed on rather than refused here: create_managed_workspace answers gateBlocked
    // for it, but only after its checks of the paths, the id and the display name, so a bad path
    // is reported first.
    const bool in_place = req.source_mode == store::WorkspaceSourceModeDto::ReferenceInPlace;
    // source_path fills two fields, the folder to copy from and the path recorded as the source.
    // It is therefore not moved like the id and the name, since moving it into the first would
    // spoil the second.
    return created(app,
                   workspace::create_managed_workspace(
                       runtime, workspace::NewManagedWorkspace{std::move(req.workspace_id), std::move(req.display_name),
                                                               req.source_path, req.source_path, in_place}));
}

wire::CommandResult<WorkspaceCreateResp> workspace_create_quick_start(const ipc::AppHandle& app,
                                                                      runtime::AppRuntime& runtime,
                                                                      WorkspaceCreateQuickStartReq req) {
    return created(app, workspace::create_quick_start_workspace(
                            runtime, workspace::NewQuickStart{std::move(req.workspace_id), std::move(req.display_name),
                                                              req.parent_path, req.template_}));
}

wire::CommandResult<WorkspaceFileTreeResp> workspace_file_tree(runtime::AppRuntime& runtime, WorkspaceFileTreeReq req) {
    // The row comes before the bounds, so an unknown workspace is reported as such even when a
    // bound is 0 as well.
    auto record = runtime::load_workspace_row(runtime, req.workspace_id);
    if (!record) return std::unexpected(std::move(record.error()));
    auto depth = tree_bound(req.max_depth, kTreeDefaultDepth, kTreeMaxDepth);
    if (!depth) return std::unexpected(std::move(depth.error()));
    auto entries = tree_bound(req.max_entries, kTreeDefaultEntries, kTreeMaxEntries);
    if (!entries) return std::unexpected(std::move(entries.error()));
    auto tree = workspace::read_file_tree(record->managed_path, *depth, *entries);
    if (!tree) return std::unexpected(std::move(tree.error()));
    // A truncated tree still counts as Success; the flag is what tells the page that entries are
    // missing.
    return WorkspaceFileTreeResp{std::move(tree->root), tree->truncated, wire::UiStateDto::Success};
}

wire::CommandResult<workspace::WorkspaceReadFileResp> workspace_read_file(runtime::AppRuntime& runtime,
                                                                          WorkspaceReadFileReq req) {
    auto record = runtime::load_workspace_row(runtime, req.workspace_id);
    if (!record) return std::unexpected(std::move(record.error()));
    // req.path goes on unchecked by this handler, together with the recorded folder it belongs to.
    return workspace::read_workspace_file_preview(record->managed_path, req.path);
}

wire::CommandResult<wire::EmptyResp> workspace_reveal_path(runtime::AppRuntime& runtime, WorkspaceRevealPathReq req) {
    auto record = runtime::load_workspace_row(runtime, req.workspace_id);
    if (!record) return std::unexpected(std::move(record.error()));
    // The path is resolved against the workspace's folder first, and the checks and the launcher
    // below use the resolved target, not the page's text.
    auto target = workspace::resolve_workspace_path(record->managed_path, req.path);
    if (!target) return std::unexpected(std::move(target.error()));
    std::error_code ec;
    // status follows links, so the kind tested is that of what the path leads to, not of a link
    // itself.
    const auto status = std::filesystem::status(*target, ec);
    // A missing path, one whose status cannot be read, and anything that is neither folder nor
    // regular file, such as a socket, all give the same not_found.
    if (ec || !(std::filesystem::is_directory(status) || std::filesystem::is_regular_file(status))) {
        return std::unexpected(IpcErrorDto::not_found());
    }
    auto revealed = runtime.launcher.reveal(*target, std::filesystem::is_directory(status));
    if (!revealed) {
        // Two texts are passed because a reveal can fail in two ways: the launcher reports an
        // error, or its command ends with a failing status.
        return std::unexpected(runtime::into_ipc_error(
            revealed.error(), "reveal workspace path in Finder: ", "Finder reveal failed with status "));
    }
    return wire::EmptyResp{};
}

wire::CommandResult<wire::EmptyResp> workspace_open_external(runtime::AppRuntime& runtime,
                                                             WorkspaceOpenExternalReq req) {
    auto record = runtime::load_workspace_row(runtime, req.workspace_id);
    if (!record) return std::unexpected(std::move(record.error()));
    std::error_code ec;
    // canonical needs the folder to exist, so a missing one fails here with the system's error and
    // does not reach the directory test below.
    const auto folder = std::filesystem::canonical(record->managed_path, ec);
    if (ec)
        return std::unexpected(
            runtime::into_ipc_error("canonicalize managed workspace for open", ec, record->managed_path));
    // This overload does not throw: it returns false when the status cannot be read, so that case
    // ends as not_found too.
    if (!std::filesystem::is_directory(folder, ec)) return std::unexpected(IpcErrorDto::not_found());
    const std::string_view app_id = platform::trim_white_space(req.app);
    // The trimmed id must be a known app before it reaches the launcher, so " name " and "name"
    // are judged alike and free text from the page is gateBlocked.
    if (!platform::is_known_app(app_id)) return std::unexpected(IpcErrorDto::gate_blocked());
    auto opened = runtime.launcher.open_in_app(app_id, folder);
    if (!opened) {
        return std::unexpected(runtime::into_ipc_error(
            opened.error(), "launch external app: ", "external app launch failed with status "));
    }
    return wire::EmptyResp{};
}

wire::CommandResult<workspace::WorkspaceArchiveResp> workspace_archive(const ipc::AppHandle& app,
                                                                       runtime::AppRuntime& runtime,
                                                                       workspace::WorkspaceArchiveReq req) {
    // req is passed by reference to the work and not moved, because its id is also read for the
    // event and the order in which arguments are evaluated is unspecified.
    return announced(app, req.workspace_id, "Workspace archived", workspace::archive_workspace(runtime, req));
}

wire::CommandResult<workspace::WorkspaceReclaimResp> workspace_reclaim(const ipc::AppHandle& app,
                                                                       runtime::AppRuntime& runtime,
                                                                       workspace::WorkspaceReclaimReq req) {
    return announced(app, req.workspace_id, "Workspace reclaimed", workspace::reclaim_workspace(runtime, req));
}

wire::CommandResult<workspace::WorkspaceDeletePermanentlyResp> workspace_delete_permanently(
    const ipc::AppHandle& app, runtime::AppRuntime& runtime, workspace::WorkspaceDeletePermanentlyReq req) {
    // Only the id of the request is handed on. A failed deletion comes back as its error and emits
    // no event.
    return announced(app, req.workspace_id, "Workspace deleted",
                     workspace::delete_workspace_permanently(runtime, req.workspace_id));
}

wire::CommandResult<wire::EmptyResp> workspace_recover(const ipc::AppHandle& app, runtime::AppRuntime& runtime,
                                                       workspace::WorkspaceRecoverReq req) {
    // Whatever a successful recovery returns is dropped: the page gets an empty answer and learns
    // of the change through the event.
    auto recovered = workspace::recover_workspace(runtime, req.workspace_id);
    if (!recovered) return std::unexpected(std::move(recovered.error()));
    // The result passed in is already a success, failures having returned above, so announced is
    // used here just to emit the event.
    return announced(app, req.workspace_id, "Workspace recovered",
                     wire::CommandResult<wire::EmptyResp>(wire::EmptyResp{}));
}

wire::CommandResult<workspace::WorkspaceListArchivesResp> workspace_list_archives(
    runtime::AppRuntime& runtime, workspace::WorkspaceListArchivesReq req) {
    return workspace::list_archives(runtime, req.workspace_id);
}

std::vector<ipc::CommandBinding> workspace_commands() {
    // workspace_list is the one entry bound with a second function, kept_workspace_list, beside
    // its handler; changes to how the list is built should be checked against both. A handler left
    // out of this table gets no binding from here.
    return {
        ipc::bind_kept<&workspace_list, &workspace::kept_workspace_list>("workspace_list"),
        ipc::bind<&workspace_get>("workspace_get"),
        ipc::bind<&workspace_create>("workspace_create"),
        ipc::bind<&workspace_create_quick_start>("workspace_create_quick_start"),
        ipc::bind<&workspace_file_tree>("workspace_file_tree"),
        ipc::bind<&workspace_read_file>("workspace_read_file"),
        ipc::bind<&workspace_reveal_path>("workspace_reveal_path"),
        ipc::bind<&workspace_open_external>("workspace_open_external"),
        ipc::bind<&workspace_archive>("workspace_archive"),
        ipc::bind<&workspace_reclaim>("workspace_reclaim"),
        ipc::bind<&workspace_delete_permanently>("workspace_delete_permanently"),
        ipc::bind<&workspace_recover>("workspace_recover"),
        ipc::bind<&workspace_list_archives>("workspace_list_archives"),
        ipc::bind<&workspace_folders_without_rows>("workspace_folders_without_rows"),
    };
}

}  // namespace tavrins::app::workspace
