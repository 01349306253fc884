#include "workspace/git.hpp"

#include <array>
#include <memory>
#include <system_error>

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <git2.h>

#include "tavrins/platform/text.hpp"
#include "tavrins/versioning/git_library.hpp"
#include "workspace/paths.hpp"
#include "workspace/source_adoption.hpp"

namespace tavrins::app::workspace {

namespace fs = std::filesystem;
using wire::IpcErrorDto;

namespace {

std::string trimmed_text(const std::string& bytes) {
    return std::string(platform::trim_white_space(platform::lossy_utf8(bytes)));
}

// The import source is read through the git library, never the git program:
// a repository's own configuration and attributes can name programs (filter
// drivers, hooks, a file-system monitor, an ssh command, a pager, an external
// diff), and the program would run them during a status or a clone. The
// library knows none of them: it runs no filter it has not registered, no
// hook and no helper.
using tavrins::versioning::GitLibrary;

template <typename T, void (*Free)(T*)>
struct Freer {
    void operator()(T* p) const { Free(p); }
};
using Repository = std::unique_ptr<git_repository, Freer<git_repository, git_repository_free>>;
using Reference = std::unique_ptr<git_reference, Freer<git_reference, git_reference_free>>;
using StatusList = std::unique_ptr<git_status_list, Freer<git_status_list, git_status_list_free>>;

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

// Clean means no change staged or unstaged and no untracked file that is not ignored.
wire::CommandResult<bool> probe_worktree_clean(git_repository* repo, const std::string& source_text) {
    git_status_options options = GIT_STATUS_OPTIONS_INIT;
    options.show = GIT_STATUS_SHOW_INDEX_AND_WORKDIR;
    options.flags = GIT_STATUS_OPT_INCLUDE_UNTRACKED | GIT_STATUS_OPT_EXCLUDE_SUBMODULES;
    git_status_list* raw = nullptr;
    if (git_status_list_new(&raw, repo, &options) != 0) {
        return std::unexpected(IpcErrorDto::internal(
            fmt::format("git status failed while inspecting the import source {}: {}", source_text, last_git_error())));
    }
    const StatusList list(raw);
    return git_status_list_entrycount(list.get()) == 0;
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

wire::CommandResult<void> clone_locally(const LocalSource& origin, const fs::path& destination) {
    git_clone_options options = GIT_CLONE_OPTIONS_INIT;
    options.local = GIT_CLONE_LOCAL;
    git_repository* raw = nullptr;
    if (git_clone(&raw, origin.path.c_str(), destination.c_str(), &options) != 0) {
        return std::unexpected(
            IpcErrorDto::internal(fmt::format("git clone --local of {} failed: {}", origin.path, last_git_error())));
    }
    const Repository clone(raw);
    return {};
}

}  // namespace

std::expected<platform::ProcessOutput, platform::PlatformError> run_git_raw(const std::optional<fs::path>& folder,
                                                                            const std::vector<std::string>& args) {
    std::vector<std::string> argv{"git", "-c", "core.fsmonitor="};
    if (folder) {
        argv.emplace_back("-C");
        argv.push_back(folder->string());
    }
    argv.insert(argv.end(), args.begin(), args.end());
    return platform::run_process(argv,
                                 platform::with_variable(platform::current_environment(), "GIT_TERMINAL_PROMPT", "0"));
}

wire::CommandResult<std::optional<std::string>> run_git(const fs::path& folder, const std::vector<std::string>& args) {
    auto run = run_git_raw(folder, args);
    if (!run)
        return std::unexpected(IpcErrorDto::internal(fmt::format("run git {}: {}", fmt::join(args, " "), run.error())));
    if (!run->succeeded()) return std::optional<std::string>{};
    return std::optional<std::string>{platform::lossy_utf8(run->stdout_bytes)};
}

wire::CommandResult<void> plan_keep_safe_copy(const fs::path& source, const fs::path& destination) {
    const std::string source_text = path_text(source);
    const GitLibrary library;
    git_repository* raw = nullptr;
    if (git_repository_open_ext(&raw, source.c_str(), GIT_REPOSITORY_OPEN_NO_SEARCH, nullptr) != 0) {
        return std::unexpected(IpcErrorDto::internal(
            fmt::format("git status failed while inspecting the import source {}: {}", source_text, last_git_error())));
    }
    const Repository repo(raw);
    auto head = probe_head(repo.get());
    auto clean = probe_worktree_clean(repo.get(), source_text);
    if (!clean) return std::unexpected(std::move(clean.error()));
    // A linked worktree's own git directory, where its unfinished operations live.
    const fs::path git_dir(git_repository_path(repo.get()));

    const GitSourceInspection inspection{LocalSource{source_text},     {}, std::move(head), true, *clean, false,
                                         unfinished_operation(git_dir)};
    const auto decided = decide_git_source_adoption(inspection, std::nullopt);
    if (const auto* copy = std::get_if<decision::SafeCopy>(&decided))
        return clone_locally(copy->managed_origin, destination);
    if (const auto* gap = std::get_if<decision::Gap>(&decided))
        return std::unexpected(IpcErrorDto::internal(std::string(gap_message(gap->reason))));
    return std::unexpected(
        IpcErrorDto::internal(fmt::format("unsupported adoption plan for keep-a-safe-copy: {}", debug_form(decided))));
}

}  // namespace tavrins::app::workspace
