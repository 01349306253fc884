#include "workspace/create.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "runtime/ipc_error/os.hpp"
#include "runtime/ipc_error/platform.hpp"
#include "runtime/ipc_error/store.hpp"
#include "runtime/ipc_error/versioning.hpp"
#include "tavrins/platform/clock.hpp"
#include "tavrins/platform/durable_changes.hpp"
#include "tavrins/platform/fd.hpp"
#include "tavrins/platform/read_open.hpp"
#include "tavrins/store/workspace_layout.hpp"
#include "tavrins/store/workspace_rows.hpp"
#include "tavrins/versioning/checkpoint.hpp"
#include "tavrins/versioning/first_snapshot.hpp"
#include "tavrins/versioning/local_checkpoint.hpp"
#include "tavrins/versioning/save_point.hpp"
#include "workspace/claim.hpp"
#include "workspace/git.hpp"
#include "workspace/path_checks.hpp"

namespace tavrins::app::workspace {

namespace fs = std::filesystem;
using wire::IpcErrorDto;

namespace {

constexpr std::uint32_t kRowSchemaVersion = 3;
// Installed packages are rebuilt from the project, never managed.
constexpr std::string_view kLeftOut[] = {"node_modules"};

bool left_out(std::string_view name) { return std::ranges::find(kLeftOut, name) != std::end(kLeftOut); }

// The first entry of the source tree, walked as the copy walks it (links
// and left-out names passed over), that its user may not read: "read source
// directory: <path>: …" for a folder that cannot be listed, "inspect source
// entry: <path>: …" for an entry whose kind cannot be read, "copy source
// file: <path>: …" for a file that cannot be opened. Nothing when all of it
// reads. Walked only once a copy has failed, so that the answer names what
// stopped it among thousands of files.
std::optional<IpcErrorDto> first_unreadable_entry(const fs::path& folder) {
    // The source's path comes whole and before the system's text, as the
    // page's answer for an unreadable source has always read.
    const auto refused = [](std::string_view what, const fs::path& path, int error_number) {
        return IpcErrorDto::internal(fmt::format("{}: {}: {}", what, path_text(path),
                                                 std::error_code(error_number, std::generic_category()).message()));
    };
    const platform::Fd listed = platform::open_to_read(folder, platform::Reading::Folder | platform::Reading::NoLinks);
    if (!listed) return refused("read source directory", folder, errno);
    DIR* raw = ::fdopendir(::dup(listed.get()));
    if (raw == nullptr) return refused("read source directory", folder, errno);
    const std::unique_ptr<DIR, int (*)(DIR*)> entries(raw, ::closedir);
    std::vector<std::string> names;
    errno = 0;
    while (const dirent* entry = ::readdir(entries.get())) {
        const std::string_view name = entry->d_name;
        if (name != "." && name != ".." && !left_out(name)) names.emplace_back(name);
        errno = 0;
    }
    if (errno != 0) return refused("read source directory", folder, errno);
    for (const auto& name : names) {
        const fs::path path = folder / name;
        struct stat info {};
        if (::fstatat(listed.get(), name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0)
            return refused("inspect source entry", path, errno);
        if (S_ISDIR(info.st_mode)) {
            if (auto inside = first_unreadable_entry(path)) return inside;
        } else if (S_ISREG(info.st_mode)) {
            const platform::Fd file = platform::open_to_read_at(listed.get(), name.c_str(),
                                                                platform::Reading::NoLinks | platform::Reading::NoWait);
            if (!file) return refused("copy source file", path, errno);
        }
    }
    return std::nullopt;
}

// The copy and the store's first snapshot of it from one read of the source;
// the checkpoint that follows finds both and reads nothing.
wire::CommandResult<void> copy_source_with_first_snapshot(const fs::path& source, const fs::path& root) {
    auto store = tavrins::versioning::open_versioning_store(root);
    if (!store) return std::unexpected(runtime::into_ipc_error(store.error()));
    // Named as the checkpoint will name it, so that the stat cache applies.
    std::error_code ec;
    const fs::path named = store::managed_source_of(root);
    const fs::path managed = fs::weakly_canonical(named, ec);
    if (ec) return std::unexpected(runtime::into_ipc_error("canonicalize managed source", ec, named));
    if (auto copied = tavrins::versioning::copy_folder_with_first_snapshot(*store, source, managed, kLeftOut);
        !copied) {
        // A source entry its user may not read is named; anything else (the
        // managed side failing, say) is told as the copy tells it.
        const auto code = copied.error().io_code();
        if (copied.error().kind() == tavrins::versioning::VersioningError::Kind::Io &&
            (code == std::errc::permission_denied || code == std::errc::operation_not_permitted)) {
            if (auto unreadable = first_unreadable_entry(source)) return std::unexpected(std::move(*unreadable));
        }
        return std::unexpected(runtime::into_ipc_error(copied.error()));
    }
    return {};
}

// The safe copy of a git working tree, on the disk before anything names it.
wire::CommandResult<void> clone_source(const fs::path& source, const fs::path& managed) {
    platform::DurableChanges changes;
    if (auto cloned = plan_keep_safe_copy(source, managed, changes); !cloned) return cloned;
    if (auto flushed = changes.flush(); !flushed)
        return std::unexpected(runtime::into_ipc_error("write managed copy", flushed.error()));
    return {};
}

// Everything after the claim: bring the source in, snapshot it, record it.
wire::CommandResult<runtime::WorkspaceRecord> fill_claimed_root(const runtime::AppRuntime& runtime,
                                                                const NewManagedWorkspace& request,
                                                                const fs::path& source_folder,
                                                                const fs::path& recorded_source, const fs::path& root) {
    const std::string& id = request.workspace_id;
    const fs::path managed = store::managed_source_of(root);
    auto brought_in = has_git_dir(source_folder) ? clone_source(source_folder, managed)
                                                 : copy_source_with_first_snapshot(source_folder, root);
    if (!brought_in) return std::unexpected(std::move(brought_in.error()));

    std::error_code ec;
    const fs::path canonical_managed = fs::canonical(managed, ec);
    if (ec) return std::unexpected(runtime::into_ipc_error("canonicalize managed source", ec, managed));

    auto store = tavrins::versioning::open_versioning_store(root);
    if (!store) return std::unexpected(runtime::into_ipc_error(store.error()));
    auto now = platform::now_ms();
    if (!now) return std::unexpected(runtime::into_ipc_error(now.error()));
    auto next = tavrins::versioning::reserve_next_checkpoint(*store, tavrins::versioning::LOCAL_DEVICE_ID);
    if (!next) return std::unexpected(runtime::into_ipc_error(next.error()));

    const std::string oplog_id = import_oplog_id(id);
    const std::string audit_id = id + "-import-audit";
    tavrins::versioning::NewCheckpoint first;
    first.checkpoint_id = id + "-initial-import";
    first.oplog_id = oplog_id;
    first.workspace_id = id;
    first.source_tree = canonical_managed;
    first.structured_state_ref = "structured/initial-import.json";
    first.agent_memory_ref = "agent-memory/initial-import.json";
    first.thread_context_ref = "threads/initial-import.json";
    first.audit_ref = audit_id;
    first.audit_refs = {audit_id};
    first.at_unix_millis = *now;
    first.db_event_position = 0;
    first.schema_version = kRowSchemaVersion;
    first.kind = tavrins::versioning::OplogKind::Import;
    auto checkpoint = tavrins::versioning::create_checkpoint(std::move(*next), std::move(first));
    if (!checkpoint) return std::unexpected(runtime::into_ipc_error(checkpoint.error()));
    const std::string checkpoint_id = checkpoint->manifest.id;

    const tavrins::versioning::SavePointRecord save_point{
        std::string(kImportSavePointName),      checkpoint_id, id,      oplog_id,
        tavrins::versioning::OplogKind::Import, *now,          audit_id};
    if (auto saved = tavrins::versioning::create_save_point(*store, save_point); !saved)
        return std::unexpected(runtime::into_ipc_error(saved.error()));

    runtime::WorkspaceRecord record{id,
                                    request.display_name,
                                    "active",
                                    canonical_managed,
                                    checkpoint_id,
                                    checkpoint_id,
                                    runtime::WorkspaceSourceModeDto::CopyIn};
    if (request.before_row) {
        if (auto written = request.before_row(record); !written) return std::unexpected(std::move(written.error()));
    }

    const auto payload = initial_workspace_payload_json(canonical_managed, checkpoint_id,
                                                        runtime::WorkspaceSourceModeDto::CopyIn, recorded_source);
    auto inserted = store::insert_workspace_row(
        runtime.store_database,
        {id, request.display_name, std::string("active"), std::int64_t{kRowSchemaVersion}, payload});
    if (!inserted) return std::unexpected(runtime::into_ipc_error(inserted.error()));
    return record;
}

}  // namespace

std::string import_oplog_id(std::string_view workspace_id) { return fmt::format("{}-import-oplog", workspace_id); }

wire::CommandResult<runtime::WorkspaceRecord> create_managed_workspace(const runtime::AppRuntime& runtime,
                                                                       const NewManagedWorkspace& request) {
    auto source_folder = canonicalize_source_dir(request.source_folder);
    if (!source_folder) return std::unexpected(std::move(source_folder.error()));
    auto recorded_source = canonicalize_source_path(request.recorded_source_path);
    if (!recorded_source) return std::unexpected(std::move(recorded_source.error()));
    if (paths_overlap(*source_folder, runtime.store_root)) return std::unexpected(IpcErrorDto::forbidden());
    auto root = workspace_root_path(runtime, request.workspace_id);
    if (!root) return std::unexpected(std::move(root.error()));
    if (auto named = validate_display_name(request.display_name); !named)
        return std::unexpected(std::move(named.error()));
    if (request.reference_in_place) return std::unexpected(IpcErrorDto::gate_blocked());

    if (!root->has_parent_path()) return std::unexpected(IpcErrorDto::internal("workspace root has no parent"));
    // The folder of every workspace root is on the disk before a claim is
    // made in it.
    platform::DurableChanges changes;
    auto made = changes.make_folders(root->parent_path());
    if (made) made = changes.flush();
    if (!made) return std::unexpected(runtime::into_ipc_error("create workspaces root", made.error()));

    auto existing = runtime::load_workspace_row(runtime, request.workspace_id);
    if (existing) return std::unexpected(IpcErrorDto::conflict());
    if (existing.error().kind != IpcErrorDto::Kind::NotFound) return std::unexpected(std::move(existing.error()));

    // A claim dropped unfinished removes the folder it made, and only that one.
    auto claimed = claim_workspace_root(*root);
    if (!claimed) return std::unexpected(std::move(claimed.error()));
    auto record = fill_claimed_root(runtime, request, *source_folder, *recorded_source, claimed->root());
    if (record) claimed->finish();
    return record;
}

std::string initial_workspace_payload_json(const fs::path& managed_source, std::string_view checkpoint_id,
                                           runtime::WorkspaceSourceModeDto source_mode,
                                           const fs::path& recorded_source_path) {
    return store::serialize_workspace_payload(
        runtime::WorkspacePayload{path_text(managed_source), std::string(checkpoint_id), std::string(checkpoint_id),
                                  source_mode, path_text(recorded_source_path)});
}

}  // namespace tavrins::app::workspace
