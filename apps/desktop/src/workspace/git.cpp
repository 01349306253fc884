#include "workspace/git.hpp"

#include <cstddef>
#include <memory>
#include <optional>
#include <system_error>

#include <fmt/format.h>
#include <git2.h>

#include "runtime/ipc_error/os.hpp"
#include "tavrins/platform/text.hpp"
#include "tavrins/versioning/git_library.hpp"
#include "workspace/path_checks.hpp"
#include "workspace/source_adoption.hpp"

namespace tavrins::app::workspace {

namespace fs = std::filesystem;
using wire::IpcErrorDto;

namespace {

std::string trimmed_text(const std::string& bytes) {
    return std::string(platform::trim_white_space(platform::lossy_utf8(bytes)));
}

// Repositories are read through the git library, never the git program: a
// repository's own configuration and attributes can name programs (filter
// drivers, hooks, a file-system monitor, an ssh command, a pager, an external
// diff), and the program would run them during a status or a clone, whoever
// wrote them (an import source, or any program that edits a managed copy).
// The library knows none of them: it runs no filter it has not registered,
// no hook and no helper.
using tavrins::versioning::GitLibrary;

template <typename T, void (*Free)(T*)>
struct Freer {
    void operator()(T* p) const { Free(p); }
};
using Repository = std::unique_ptr<git_repository, Freer<git_repository, git_repository_free>>;
using Reference = std::unique_ptr<git_reference, Freer<git_reference, git_reference_free>>;
using StatusList = std::unique_ptr<git_status_list, Freer<git_status_list, git_status_list_free>>;

Repository open_working_tree(const fs::path& folder) {
    git_repository* raw = nullptr;
    if (git_repository_open_ext(&raw, folder.c_str(), GIT_REPOSITORY_OPEN_NO_SEARCH, nullptr) != 0) return nullptr;
    return Repository(raw);
}

std::string last_git_error() {
    const git_error* e = git_error_last();
    return e != nullptr && e->message != nullptr ? trimmed_text(e->message) : std::string("unknown git error");
}

// The repository's HEAD: unborn when it names no commit, else a branch or detached.
GitHeadState probe_head(git_repository* repo) {
    git_reference* raw = nullptr;
    if (git_repository_head(&raw, repo) != 0) return GitHeadUnborn{};
    const Reference head(raw);
    if (git_repository_head_detached(repo) == 1 || !git_reference_is_branch(head.get())) return GitHeadDetached{};
    std::string name = git_reference_shorthand(head.get());
    if (name.empty()) return GitHeadDetached{};
    return GitHeadBranch{std::move(name)};
}

// How many entries a status of the working tree lists: changes staged or
// not, and untracked files that are not ignored. Nothing when the library
// cannot tell.
std::optional<std::size_t> status_entries(git_repository* repo, unsigned int flags) {
    git_status_options options = GIT_STATUS_OPTIONS_INIT;
    options.show = GIT_STATUS_SHOW_INDEX_AND_WORKDIR;
    options.flags = GIT_STATUS_OPT_INCLUDE_UNTRACKED | flags;
    git_status_list* raw = nullptr;
    if (git_status_list_new(&raw, repo, &options) != 0) return std::nullopt;
    const StatusList list(raw);
    return git_status_list_entrycount(list.get());
}

// A status of the import source that the library could not give, with its reason.
std::unexpected<IpcErrorDto> status_failed(const std::string& source_text) {
    return std::unexpected(IpcErrorDto::internal(
        fmt::format("git status failed while inspecting the import source {}: {}", source_text, last_git_error())));
}

// Clean means no change staged or unstaged and no untracked file that is not ignored.
wire::CommandResult<bool> probe_worktree_clean(git_repository* repo, const std::string& source_text) {
    const auto entries = status_entries(repo, GIT_STATUS_OPT_EXCLUDE_SUBMODULES);
    if (!entries) return status_failed(source_text);
    return *entries == 0;
}

// Commits reachable from HEAD and not from the upstream of HEAD's branch:
// what "rev-list --count @{upstream}..HEAD" counts.
bool has_commits_beyond_upstream(git_repository* repo) {
    git_reference* raw_head = nullptr;
    if (git_repository_head(&raw_head, repo) != 0) return false;
    const Reference head(raw_head);
    if (!git_reference_is_branch(head.get())) return false;
    git_reference* raw_upstream = nullptr;
    if (git_branch_upstream(&raw_upstream, head.get()) != 0) return false;
    const Reference upstream(raw_upstream);
    git_oid local{};
    git_oid remote{};
    if (git_reference_name_to_id(&local, repo, git_reference_name(head.get())) != 0 ||
        git_reference_name_to_id(&remote, repo, git_reference_name(upstream.get())) != 0)
        return false;
    std::size_t ahead = 0;
    std::size_t behind = 0;
    if (git_graph_ahead_behind(&ahead, &behind, repo, &local, &remote) != 0) return false;
    return ahead > 0;
}

std::optional<GitOperation> unfinished_operation(const fs::path& git_dir) {
    const auto present = [&](const char* name) {
        std::error_code ec;
        return fs::exists(fs::status(git_dir / name, ec)) && !ec;
    };
    if (present("rebase-merge") || present("rebase-apply")) return GitOperation::Rebase;
    if (present("MERGE_HEAD")) return GitOperation::Merge;
    if (present("CHERRY_PICK_HEAD")) return GitOperation::CherryPick;
    if (present("BISECT_LOG")) return GitOperation::Bisect;
    return std::nullopt;
}

wire::CommandResult<void> clone_locally(const LocalSource& origin, const fs::path& destination,
                                        platform::DurableChanges& changes) {
    git_clone_options options = GIT_CLONE_OPTIONS_INIT;
    options.local = GIT_CLONE_LOCAL;
    git_repository* raw = nullptr;
    if (git_clone(&raw, origin.path.c_str(), destination.c_str(), &options) != 0) {
        return std::unexpected(
            IpcErrorDto::internal(fmt::format("git clone --local of {} failed: {}", origin.path, last_git_error())));
    }
    {
        // Closed first, so that nothing the library still holds is written
        // after the clone is noted.
        const Repository clone(raw);
    }
    // The library flushes nothing: the working files, the index and the
    // folders stay in the page cache, and a power cut after the answer would
    // leave a matter whose every file is empty. They are the step's writes
    // like any the program makes itself (the objects a local clone links
    // from the source included, which flushing costs nothing once they are
    // on the disk).
    if (auto adopted = changes.adopt_tree(destination); !adopted)
        return std::unexpected(runtime::into_ipc_error("note cloned repository", adopted.error()));
    return {};
}

}  // namespace

LocalOnlyWork read_local_only_work(const fs::path& working_tree) {
    const GitLibrary library;
    const Repository repo = open_working_tree(working_tree);
    if (!repo) return {};
    // Submodules count as the git program counts them: a submodule whose
    // own tree or commit differs is a change of the managed copy.
    const auto entries = status_entries(repo.get(), 0);
    return {.uncaptured_changes = entries.value_or(0) > 0, .unpushed_work = has_commits_beyond_upstream(repo.get())};
}

wire::CommandResult<void> plan_keep_safe_copy(const fs::path& source, const fs::path& destination,
                                              platform::DurableChanges& changes) {
    const std::string source_text = path_text(source);
    const GitLibrary library;
    const Repository repo = open_working_tree(source);
    if (!repo) return status_failed(source_text);
    auto head = probe_head(repo.get());
    auto clean = probe_worktree_clean(repo.get(), source_text);
    if (!clean) return std::unexpected(std::move(clean.error()));
    // A linked worktree's own git directory, where its unfinished operations live.
    const fs::path git_dir(git_repository_path(repo.get()));

    const GitSourceInspection inspection{LocalSource{source_text},     {}, std::move(head), true, *clean, false,
                                         unfinished_operation(git_dir)};
    const auto decided = decide_git_source_adoption(inspection, std::nullopt);
    if (const auto* copy = std::get_if<decision::SafeCopy>(&decided))
        return clone_locally(copy->managed_origin, destination, changes);
    if (const auto* gap = std::get_if<decision::Gap>(&decided))
        return std::unexpected(IpcErrorDto::internal(std::string(gap_message(gap->reason))));
    return std::unexpected(
        IpcErrorDto::internal(fmt::format("unsupported adoption plan for keep-a-safe-copy: {}", debug_form(decided))));
}

}  // namespace tavrins::app::workspace
