// Git as the workspace commands use it: the safe copy of a git working tree
// that is imported, and what a managed copy's repository holds that exists
// nowhere else. Both read the repository through the git library, never the
// git program, so that nothing the repository's configuration or attributes
// name (filter drivers, hooks, a file-system monitor, a pager, an external
// diff, aliases, helpers) can run: the library runs none of them.
#pragma once

#include <expected>
#include <filesystem>
#include <string_view>

#include "tavrins/platform/durable_changes.hpp"
#include "tavrins/wire/ipc_types.hpp"

namespace tavrins::app::workspace {

// The entry of a working tree that is its repository: a folder, or the file
// of a linked worktree or submodule that names one elsewhere. A packet
// writes nothing under one and the file tree does not list one.
inline constexpr std::string_view kRepositoryEntryName = ".git";

// Whether a path component is that entry (exactly, case and all).
[[nodiscard]] constexpr bool is_repository_entry_name(std::string_view name) { return name == kRepositoryEntryName; }

// What a working tree's repository holds that no other place has.
struct LocalOnlyWork {
    // A change staged or not, or an untracked file that is not ignored.
    bool uncaptured_changes = false;
    // Commits on HEAD that the current branch's upstream does not have. A
    // branch without an upstream, or a detached HEAD, has none.
    bool unpushed_work = false;

    bool operator==(const LocalOnlyWork&) const = default;
};

// Reads the repository whose working tree is `working_tree` (never one
// above it). Never fails: a folder that is no repository, or one that the
// library cannot read, counts as holding nothing.
[[nodiscard]] LocalOnlyWork read_local_only_work(const std::filesystem::path& working_tree);

// Inspects the working tree at `source` with the git library (no git
// program, filter driver, hook or helper runs), refuses it in plain language when a
// copy would lose or misrepresent work, and otherwise clones it locally into
// `destination` (whose parent must exist). The library writes the clone through
// calls of its own, so every file and folder of it is then noted in `changes`:
// it is on the disk once the caller flushes that step. Every failure is
// internal.
[[nodiscard]] wire::CommandResult<void> plan_keep_safe_copy(const std::filesystem::path& source,
                                                            const std::filesystem::path& destination,
                                                            platform::DurableChanges& changes);

}  // namespace tavrins::app::workspace
