#include "workspace/git.hpp"

#include <array>
#include <system_error>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "tavrins/platform/text.hpp"
#include "workspace/paths.hpp"
#include "workspace/source_adoption.hpp"

namespace tavrins::workspace {

namespace fs = std::filesystem;
using wire::IpcErrorDto;

namespace {

std::string trimmed_text(const std::string& bytes) {
    return std::string(platform::trim_white_space(platform::lossy_utf8(bytes)));
}

// The repository's HEAD: unborn when it names no commit (or git cannot even
// start, which the status probe then reports), else a branch or detached.
std::expected<GitHeadState, IpcErrorDto> probe_head(const fs::path& source) {
    auto verified = run_git_raw(source, {"rev-parse", "--verify", "--quiet", "HEAD"});
    if (!verified || !verified->succeeded()) return GitHeadUnborn{};
    auto branch = run_git(source, {"symbolic-ref", "--short", "--quiet", "HEAD"});
    if (!branch) return std::unexpected(std::move(branch.error()));
    if (!*branch) return GitHeadDetached{};
    auto name = std::string(platform::trim_white_space(**branch));
    if (name.empty()) return GitHeadDetached{};
    return GitHeadBranch{std::move(name)};
}

std::expected<bool, IpcErrorDto> probe_worktree_clean(const fs::path& source, const std::string& source_text) {
    auto status = run_git_raw(source, {"status", "--porcelain"});
    if (!status) return std::unexpected(IpcErrorDto::internal(fmt::format("run git status: {}", status.error())));
    if (!status->succeeded()) {
        return std::unexpected(IpcErrorDto::internal(fmt::format(
            "git status failed while inspecting the import source {}: {}", source_text, trimmed_text(status->stderr_bytes))));
    }
    return trimmed_text(status->stdout_bytes).empty();
}

std::expected<fs::path, IpcErrorDto> probe_git_dir(const fs::path& source) {
    auto answer = run_git(source, {"rev-parse", "--git-dir"});
    if (!answer) return std::unexpected(std::move(answer.error()));
    if (!*answer) return std::unexpected(IpcErrorDto::internal("could not resolve the git directory of the import source"));
    // A relative answer lies under the folder; an absolute one replaces it.
    return source / std::string(platform::trim_white_space(**answer));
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

std::expected<void, IpcErrorDto> clone_locally(const LocalSource& origin, const fs::path& destination) {
    auto clone = run_git_raw(std::nullopt, {"clone", "--local", "--origin", "origin", origin.path, destination.string()});
    if (!clone) return std::unexpected(IpcErrorDto::internal(fmt::format("run git clone for safe copy: {}", clone.error())));
    if (!clone->succeeded()) {
        return std::unexpected(IpcErrorDto::internal(
            fmt::format("git clone --local of {} failed: {}", origin.path, trimmed_text(clone->stderr_bytes))));
    }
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
    return platform::run_process(argv, platform::with_variable(platform::current_environment(), "GIT_TERMINAL_PROMPT", "0"));
}

std::expected<std::optional<std::string>, IpcErrorDto> run_git(const fs::path& folder,
                                                               const std::vector<std::string>& args) {
    auto run = run_git_raw(folder, args);
    if (!run) return std::unexpected(IpcErrorDto::internal(fmt::format("run git {}: {}", fmt::join(args, " "), run.error())));
    if (!run->succeeded()) return std::optional<std::string>{};
    return std::optional<std::string>{platform::lossy_utf8(run->stdout_bytes)};
}

std::expected<void, IpcErrorDto> plan_keep_safe_copy(const fs::path& source, const fs::path& destination) {
    const std::string source_text = path_text(source);
    auto head = probe_head(source);
    if (!head) return std::unexpected(std::move(head.error()));
    auto clean = probe_worktree_clean(source, source_text);
    if (!clean) return std::unexpected(std::move(clean.error()));
    auto git_dir = probe_git_dir(source);
    if (!git_dir) return std::unexpected(std::move(git_dir.error()));

    const GitSourceInspection inspection{
        LocalSource{source_text}, {}, std::move(*head), true, *clean, false, unfinished_operation(*git_dir)};
    const auto decided = decide_git_source_adoption(inspection, std::nullopt);
    if (const auto* copy = std::get_if<decision::SafeCopy>(&decided)) return clone_locally(copy->managed_origin, destination);
    if (const auto* gap = std::get_if<decision::Gap>(&decided))
        return std::unexpected(IpcErrorDto::internal(std::string(gap_message(gap->reason))));
    return std::unexpected(IpcErrorDto::internal(
        fmt::format("unsupported adoption plan for keep-a-safe-copy: {}", debug_form(decided))));
}

}  // namespace tavrins::workspace
