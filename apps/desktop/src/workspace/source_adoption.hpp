// Whether a git working tree may be adopted as a workspace source, decided
// from what an inspection of it found. Pure: no process, no file.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace tavrins::app::workspace {

struct LocalSource {
    std::string path;  // the folder as text
    bool operator==(const LocalSource&) const = default;
};

struct RemoteRef {
    std::string name;
    std::string url;
    bool operator==(const RemoteRef&) const = default;
};

// An operation git has left unfinished in the repository.
enum class GitOperation : std::uint8_t { Rebase, Merge, CherryPick, Bisect };

struct GitHeadUnborn {
    bool operator==(const GitHeadUnborn&) const = default;
};
struct GitHeadDetached {
    bool operator==(const GitHeadDetached&) const = default;
};
struct GitHeadBranch {
    std::string name;  // the short name, never empty
    bool operator==(const GitHeadBranch&) const = default;
};
using GitHeadState = std::variant<GitHeadUnborn, GitHeadDetached, GitHeadBranch>;

struct GitSourceInspection {
    LocalSource source;
    std::vector<RemoteRef> remotes;
    GitHeadState head;
    bool is_repository = false;
    bool worktree_clean = false;
    bool reopen = false;
    std::optional<GitOperation> operation;
};

enum class SourceGapReason : std::uint8_t { DirtyWorktree, DetachedHead, UnbornHead, OperationInProgress };

namespace decision {
struct Reopen {
    bool operator==(const Reopen&) const = default;
};
struct SafeCopy {
    LocalSource managed_origin;
    bool operator==(const SafeCopy&) const = default;
};
struct UseInPlace {
    std::string branch;
    std::vector<RemoteRef> quarantined_remotes;
    bool operator==(const UseInPlace&) const = default;
};
struct Gap {
    SourceGapReason reason;
    bool operator==(const Gap&) const = default;
};
}  // namespace decision

using WorkspaceSourceDecision = std::variant<decision::Reopen, decision::SafeCopy, decision::UseInPlace, decision::Gap>;

// The first rule that holds: reopen; not a repository → adopt; an unfinished
// operation, an unborn HEAD, a detached HEAD, a dirty tree → a gap; else
// adopt (in place on `in_place_branch`, otherwise as a safe copy).
[[nodiscard]] WorkspaceSourceDecision decide_git_source_adoption(const GitSourceInspection& inspection,
                                                                 const std::optional<std::string>& in_place_branch);

// The plain-language refusal the user reads for a gap.
[[nodiscard]] std::string_view gap_message(SourceGapReason reason);

// Debug renderings, such as `SafeCopy { managed_origin: LocalSource { path: "/src" } }`.
[[nodiscard]] std::string debug_form(const LocalSource& source);
[[nodiscard]] std::string debug_form(const RemoteRef& remote);
[[nodiscard]] std::string debug_form(SourceGapReason reason);
[[nodiscard]] std::string debug_form(const WorkspaceSourceDecision& decision);

}  // namespace tavrins::app::workspace
