/*
 * Keeps a small JSON file on the disk while a quick start is under way, and uses the files left
 * over at start-up to take back work that never got its row. record flushes the file and returns
 * an object whose destructor deletes it, so a leftover normally means that the process ended
 * first. The sweep passes each leftover to finish_mark, which undoes the folder only when the row
 * is known to be absent. It cannot tell a live mark from a leftover one, so it has to run before
 * this process starts a quick start of its own.
 */
#include "workspace/quick_start_mark.hpp"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <functional>
#include <iterator>
#include <optional>
#include <string_view>
#include <system_error>
#include <vector>

#include "runtime/ipc_error/os.hpp"
#include "runtime/ipc_error/platform.hpp"
#include "runtime/workspace_rows.hpp"
#include "tavrins/platform/durable_changes.hpp"
#include "tavrins/platform/fd.hpp"
#include "tavrins/platform/random.hpp"
#include "tavrins/platform/read_open.hpp"
#include "tavrins/platform/whole_file.hpp"
#include "tavrins/store/workspace_layout.hpp"
#include "workspace/quick_start.hpp"

namespace tavrins::app::workspace {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kRecording = "record quick start";

bool is_mark_name(std::string_view name) {
    const auto entry = store::named_entry(store::LayoutPlace::WorkspacesFolder, name);
    return entry && entry->finisher == store::Finisher::QuickStartMarks;
}

// Drops `path` with no flush: what a mark stands for is settled already.
void drop_mark(const fs::path& path) {
    platform::DurableChanges scratch(platform::Flushing::None);
    (void)scratch.remove(path);
}

// The folder that holds `relative`'s file below `top`, reached without
// following a link, when the file there is a regular file holding exactly
// `text`; nothing otherwise.
std::optional<platform::Fd> folder_holding(const platform::Fd& top, const fs::path& relative, std::string_view text) {
    // The walk needs a descriptor of its own: the result is handed out by value, while the caller
    // uses `top` again for its next file.
    platform::Fd folder(::fcntl(top.get(), F_DUPFD_CLOEXEC, 0));
    for (const fs::path& part : relative.parent_path()) {
        if (!folder) return std::nullopt;
        // One component at a time, since refusing links on a single open of the whole path would,
        // as with O_NOFOLLOW, cover only the last component.
        folder = platform::open_to_read_at(folder.get(), part.c_str(),
                                           platform::Reading::Folder | platform::Reading::NoLinks);
    }
    if (!folder) return std::nullopt;
    const platform::Fd file(platform::open_to_read_at(folder.get(), relative.filename().c_str(),
                                                      platform::Reading::NoLinks | platform::Reading::NoWait));
    struct stat st {};
    // The size is compared first, so a file of another length is turned down unread; an edit that
    // keeps the length is caught by the comparison of the bytes.
    if (!file || ::fstat(file.get(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size != std::ssize(text)) {
        return std::nullopt;
    }
    const auto bytes = platform::read_all(file);
    if (!bytes || *bytes != text) return std::nullopt;
    return folder;
}

// Removes the folder `path` when it is one and empty; false only when the
// removal failed for another reason.
bool remove_if_empty(platform::DurableChanges& changes, const fs::path& path) {
    struct stat st {};
    // lstat does not follow a link, so a symbolic link put in the folder's place stays and counts
    // as nothing to do, as does a path that is gone.
    if (::lstat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return true;
    const auto removed = changes.remove(path);
    // POSIX allows either error for a folder that is not empty. Both mean that something else
    // lives there, which must not hold the mark back.
    return removed || removed.error().code == std::errc::directory_not_empty ||
           removed.error().code == std::errc::file_exists;
}

// Takes back what the quick start `mark` wrote that still stands as it
// wrote it; false when a removal failed.
bool undo_quick_start(const StoredQuickStartMark& mark) {
    const fs::path folder(mark.folder);
    const platform::Fd top = platform::open_to_read(folder, platform::Reading::Folder | platform::Reading::NoLinks);
    // Never made, or no folder of the quick start's any more.
    if (!top) return errno == ENOENT || errno == ENOTDIR || errno == ELOOP;
    platform::DurableChanges changes;
    std::vector<fs::path> folders;
    for (const StarterFile& file : starter_files(mark.starter)) {
        const fs::path relative(file.path);
        // `a/b/c.txt` adds `a/b`, then `a`. This comes before the file is checked, so folders made
        // just before the process died are tried too. The paths must be relative: the parent of
        // `/` is `/` again and the loop would not end.
        for (fs::path up = relative.parent_path(); !up.empty(); up = up.parent_path()) folders.push_back(up);
        const auto holding = folder_holding(top, relative, starter_text(file, mark.display_name));
        if (!holding) continue;
        const fs::path holder = relative.has_parent_path() ? folder / relative.parent_path() : folder;
        // Stopping here is repeatable: the mark stays, and the next sweep skips the files that are
        // already gone.
        if (!changes.remove_at(holding->get(), holder, relative.filename().native())) return false;
    }
    // The deepest first: a folder sorts before those inside it.
    std::ranges::sort(folders, std::greater<>());
    // unique drops only neighbours, which the sort has brought together: `a/b`, `a/b`, `a` becomes
    // `a/b`, `a`.
    const auto [end, last] = std::ranges::unique(folders);
    folders.erase(end, last);
    for (const fs::path& inside : folders) {
        if (!remove_if_empty(changes, folder / inside)) return false;
    }
    if (mark.made_folder && !remove_if_empty(changes, folder)) return false;
    // The removals have to be on the disk before the caller drops the mark, or a power loss could
    // bring files back with no mark to name them.
    return changes.flush().has_value();
}

// Finishes one mark; false when it has to stay for the next start.
bool finish_mark(const runtime::AppRuntime& runtime, const fs::path& path) {
    const auto bytes = platform::read_whole_file(path);
    if (!bytes) return false;
    const auto stored = wire::from_json<StoredQuickStartMark>(*bytes);
    if (!stored) return true;
    const auto row = runtime::load_workspace_row(runtime, stored->workspace_id);
    if (row) return true;
    // Any error but NotFound may hide the row of a finished quick start, whose files must not be
    // removed.
    if (row.error().kind != wire::IpcErrorDto::Kind::NotFound) return false;
    return undo_quick_start(*stored);
}

}  // namespace

wire::CommandResult<QuickStartMark> QuickStartMark::record(const fs::path& store_root,
                                                           const StoredQuickStartMark& stored) {
    const fs::path workspaces = store::workspaces_folder_of(store_root);
    auto name = platform::random_name(store::kQuickStartMarkPrefix, store::kRecordSuffix);
    if (!name) return std::unexpected(runtime::into_ipc_error(kRecording, name.error()));
    const fs::path path = workspaces / *name;
    platform::DurableChanges changes;
    auto written = changes.make_folders(workspaces);
    if (written) written = changes.make_file_holding(path, wire::to_json(stored), 0600);
    if (written) written = changes.flush();
    if (!written) {
        drop_mark(path);
        return std::unexpected(runtime::into_ipc_error(kRecording, written.error()));
    }
    return QuickStartMark(path);
}

QuickStartMark::~QuickStartMark() {
    // Moving a mark empties the path of the one moved from, so only the last owner deletes the
    // file.
    if (!path_.empty()) drop_mark(path_);
}

void sweep_cut_quick_starts(const runtime::AppRuntime& runtime) {
    const fs::path workspaces = store::workspaces_folder_of(runtime.store_root);
    std::vector<fs::path> marks;
    std::error_code ec;
    // The paths are gathered before any is dropped, because whether an iterator notices entries
    // removed under it is unspecified.
    for (fs::directory_iterator it(workspaces, ec), end; !ec && it != end; it.increment(ec)) {
        if (is_mark_name(it->path().filename().native()) && it->symlink_status(ec).type() == fs::file_type::regular)
            marks.push_back(it->path());
    }
    for (const fs::path& mark : marks) {
        if (finish_mark(runtime, mark)) drop_mark(mark);
    }
}

}  // namespace tavrins::app::workspace
