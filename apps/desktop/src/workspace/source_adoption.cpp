/*
 * An inspection is turned into one of four decisions by a chain of early returns, so the order of
 * the tests is the policy. A gap carries only its reason, which `gap_message` turns into text for
 * the user. The `debug_form` overloads build on one another, from the parts up to the whole
 * decision. Nothing is kept between calls.
 */
#include "workspace/source_adoption.hpp"

#include <fmt/format.h>

#include "tavrins/platform/overloaded.hpp"
#include "tavrins/wire/value.hpp"

namespace tavrins::app::workspace {

namespace {

using platform::Overloaded;

// A text in double quotes, with quotes, backslashes and control characters escaped.
std::string quoted(std::string_view text) { return wire::to_compact_json(wire::Value(std::string(text))); }

}  // namespace

WorkspaceSourceDecision decide_git_source_adoption(const GitSourceInspection& inspection,
                                                   const std::optional<std::string>& in_place_branch) {
    if (inspection.reopen) return decision::Reopen{};
    // A plain folder skips the gap tests. The defaults of an inspection are an unborn head and an
    // unclean tree, so without this condition a folder that is no repository would be refused.
    if (inspection.is_repository) {
        // The operation is tested before the head because a rebase in git normally runs on a
        // detached HEAD: the user is told to finish the rebase, not to check out a branch.
        if (inspection.operation) return decision::Gap{SourceGapReason::OperationInProgress};
        if (std::holds_alternative<GitHeadUnborn>(inspection.head)) return decision::Gap{SourceGapReason::UnbornHead};
        if (std::holds_alternative<GitHeadDetached>(inspection.head))
            return decision::Gap{SourceGapReason::DetachedHead};
        if (!inspection.worktree_clean) return decision::Gap{SourceGapReason::DirtyWorktree};
    }
    // The branch is the caller's, not the one in `inspection.head`, and an empty string still
    // counts as given. The remotes are copied into the decision, so it outlives the inspection.
    if (in_place_branch) return decision::UseInPlace{*in_place_branch, inspection.remotes};
    return decision::SafeCopy{inspection.source};
}

std::string_view gap_message(SourceGapReason reason) {
    switch (reason) {
        case SourceGapReason::DirtyWorktree:
            return "This folder has uncommitted changes. Commit or stash them first, then keep a safe copy \u2014 a "
                   "copy "
                   "captures only committed work, so importing now would leave those changes behind.";
        case SourceGapReason::DetachedHead:
            return "This folder's history is not on a branch (detached HEAD). Check out a branch first, then keep a "
                   "safe copy.";
        case SourceGapReason::UnbornHead:
            return "This folder has no saved history yet. Make a first commit, then keep a safe copy.";
        case SourceGapReason::OperationInProgress:
            return "This folder has a git operation in progress (rebase, merge, cherry-pick, or bisect). Finish or "
                   "abort it first, then keep a safe copy.";
    }
    // Reached only by a value outside the enumerators, which gives an empty view. The other
    // returns view string literals, so the result stays valid for the whole run.
    return {};
}

std::string debug_form(const LocalSource& source) {
    return fmt::format("LocalSource {{ path: {} }}", quoted(source.path));
}

std::string debug_form(const RemoteRef& remote) {
    return fmt::format("RemoteRef {{ name: {}, url: {} }}", quoted(remote.name), quoted(remote.url));
}

std::string debug_form(SourceGapReason reason) {
    switch (reason) {
        case SourceGapReason::DirtyWorktree:
            return "DirtyWorktree";
        case SourceGapReason::DetachedHead:
            return "DetachedHead";
        case SourceGapReason::UnbornHead:
            return "UnbornHead";
        case SourceGapReason::OperationInProgress:
            return "OperationInProgress";
    }
    return {};
}

// The visitor has one lambda per alternative and no catch-all, so a new kind of decision does not
// compile until it gets a rendering here.
std::string debug_form(const WorkspaceSourceDecision& decision) {
    return std::visit(
        Overloaded{
            [](const decision::Reopen&) { return std::string("Reopen"); },
            [](const decision::SafeCopy& d) {
                return fmt::format("SafeCopy {{ managed_origin: {} }}", debug_form(d.managed_origin));
            },
            [](const decision::UseInPlace& d) {
                std::string remotes;
                // The separator goes before each remote but the first: none gives `[]`, two give
                // `[RemoteRef {...}, RemoteRef {...}]`.
                for (const auto& r : d.quarantined_remotes) remotes += (remotes.empty() ? "" : ", ") + debug_form(r);
                return fmt::format("UseInPlace {{ branch: {}, quarantined_remotes: [{}] }}", quoted(d.branch), remotes);
            },
            [](const decision::Gap& d) { return fmt::format("Gap {{ reason: {} }}", debug_form(d.reason)); },
        },
        decision);
}

}  // namespace tavrins::app::workspace
