/*
 * Checks how a git repository becomes a workspace source, and how a copy is later searched for
 * work that exists nowhere else. The first tests give plain inspected facts to
 * decide_git_source_adoption and compare its decision. The SafeCopy tests build real repositories
 * in a temporary folder with the git program and hand them to plan_keep_safe_copy. The last test
 * asks read_local_only_work about real clones and holds its answer against the git program's own.
 * ScopedPath hides that program while the tested code runs, so setup and comparison with git must
 * stay outside its scope.
 */
#include "workspace/git.hpp"

#include <chrono>
#include <cstdlib>
#include <initializer_list>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tavrins/platform/durable_changes.hpp"
#include "tavrins/platform/process.hpp"
#include "tavrins/platform/text.hpp"
#include "workspace/source_adoption.hpp"
#include "workspace_fixture.hpp"

namespace tavrins::app::workspace {
namespace {

namespace fs = std::filesystem;
using testing::committed_repository;
using testing::git;
using testing::TempDir;
using testing::write_file;
using wire::IpcErrorDto;

// Builds the whole error a refused source is answered with, so that a comparison covers the kind
// and the text as well as the reason.
IpcErrorDto gap(SourceGapReason reason) { return IpcErrorDto::internal(std::string(gap_message(reason))); }

// Puts PATH to one folder for the test's lifetime, so "git" finds only what is there.
class ScopedPath {
public:
    // The old value is copied into a string before setenv runs, because the pointer getenv returns
    // need not stay valid once the variable changes.
    explicit ScopedPath(const fs::path& only) : saved_(std::getenv("PATH")) { ::setenv("PATH", only.c_str(), 1); }
    // The environment belongs to the whole process. Restoring it in the destructor also covers a
    // test that an assertion ends early; without it, later tests could not start git for their
    // setup.
    ~ScopedPath() { ::setenv("PATH", saved_.c_str(), 1); }

private:
    std::string saved_;
};

// The rows fix the order of the rules. Reopen beats everything, then a folder that is no
// repository is copied, then come an operation in progress, an unborn or detached head, and a
// dirty worktree. Only a clean repository on a branch gets as far as the choice between copy and
// use in place.
TEST(DecideGitSourceAdoption, FollowsTheFirstRuleThatHolds) {
    const LocalSource source{"/src"};
    // The defaults describe a repository with no operation running and nothing to reopen, so a row
    // spells out only what differs. The result takes repo before clean, the reverse of the order
    // here; both are bool, so the compiler would not notice a swap.
    const auto inspect = [&](GitHeadState head, bool clean, std::optional<GitOperation> op = {}, bool repo = true,
                             bool reopen = false) {
        return GitSourceInspection{source, {RemoteRef{"up", "u"}}, std::move(head), repo, clean, reopen, op};
    };
    struct Case {
        GitSourceInspection inspection;
        std::optional<std::string> branch;
        WorkspaceSourceDecision expected;
    };
    // Several rows break more than one rule on purpose. An unborn head with a merge running and a
    // dirty tree must answer OperationInProgress, and without the merge the same facts must answer
    // UnbornHead. The first two rows differ only in the branch passed in: with "main" the folder
    // is used in place and its remotes are listed, without it a copy is made.
    const std::vector<Case> cases{
        {inspect(GitHeadBranch{"main"}, true), {}, decision::SafeCopy{source}},
        {inspect(GitHeadBranch{"main"}, true), "main", decision::UseInPlace{"main", {RemoteRef{"up", "u"}}}},
        {inspect(GitHeadBranch{"main"}, false), {}, decision::Gap{SourceGapReason::DirtyWorktree}},
        {inspect(GitHeadDetached{}, false), {}, decision::Gap{SourceGapReason::DetachedHead}},
        {inspect(GitHeadUnborn{}, false), {}, decision::Gap{SourceGapReason::UnbornHead}},
        {inspect(GitHeadUnborn{}, false, GitOperation::Merge), {}, decision::Gap{SourceGapReason::OperationInProgress}},
        {inspect(GitHeadDetached{}, false, {}, false), {}, decision::SafeCopy{source}},
        {inspect(GitHeadDetached{}, false, GitOperation::Bisect, false, true), "main", decision::Reopen{}},
    };
    // The index printed on failure counts from 0, so 3 means the detached head row.
    for (std::size_t i = 0; i < cases.size(); ++i)
        EXPECT_EQ(decide_git_source_adoption(cases[i].inspection, cases[i].branch), cases[i].expected) << i;
}

// A quote inside a field is printed with a backslash before it, which the raw string literals
// below show exactly as it comes out.
TEST(DecideGitSourceAdoption, DebugFormsNameTheVariantAndItsFields) {
    EXPECT_EQ(debug_form(decision::Reopen{}), "Reopen");
    EXPECT_EQ(debug_form(decision::UseInPlace{"main", {RemoteRef{"origin", "/a \"b\""}}}),
              R"(UseInPlace { branch: "main", quarantined_remotes: [RemoteRef { name: "origin", url: "/a \"b\"" }] })");
    EXPECT_EQ(debug_form(decision::SafeCopy{LocalSource{"/src"}}),
              R"(SafeCopy { managed_origin: LocalSource { path: "/src" } })");
    EXPECT_EQ(debug_form(decision::Gap{SourceGapReason::UnbornHead}), "Gap { reason: UnbornHead }");
}

// Gives every test its own folder with an existing source and a destination path that is not
// created, so that the copy has to make it.
class SafeCopy : public ::testing::Test {
protected:
    // Must stay above source_ and destination_: members are initialised in the order of their
    // declaration, and both paths are built from this one.
    TempDir dir_;
    fs::path source_ = dir_.path() / "matter";
    fs::path destination_ = dir_.path() / "copy";
    // What a clone notes; a test copy waits for no flush.
    platform::DurableChanges changes_{platform::Flushing::None};

    void SetUp() override { fs::create_directories(source_); }
};

// The source stands on "work" rather than "main", so the copy's HEAD shows that the branch checked
// out in the source is followed. The extra remote must not be carried over: the copy knows only
// origin, which is the source folder itself.
TEST_F(SafeCopy, ACleanRepositoryIsClonedOnItsBranchWithOnlyOriginAsRemote) {
    committed_repository(source_);
    git(source_, {"checkout", "-q", "-b", "work"});
    git(source_, {"remote", "add", "upstream", "https://example.org/never-contacted.git"});
    ASSERT_TRUE(plan_keep_safe_copy(source_, destination_, changes_).has_value());
    EXPECT_EQ(testing::read_file(destination_ / "brief.txt"), "first draft\n");
    // The expected texts end in a line break because git() hands back the program's output as
    // printed.
    EXPECT_EQ(git(destination_, {"symbolic-ref", "--short", "HEAD"}), "work\n");
    EXPECT_EQ(git(destination_, {"remote"}), "origin\n");
    EXPECT_EQ(git(destination_, {"remote", "get-url", "origin"}), source_.string() + "\n");
}

// Each case must give the exact reason and leave no destination folder. Every case gets its own
// temporary folder, so one repository's state cannot reach the next.
TEST_F(SafeCopy, RefusesWhatACopyWouldLoseOrMisrepresent) {
    struct Case {
        const char* name;
        // A plain function pointer is enough because the lambdas capture nothing; the folder to
        // prepare comes in as the argument.
        void (*prepare)(const fs::path&);
        SourceGapReason reason;
    };
    const Case cases[] = {
        {"untracked file",
         [](const fs::path& s) {
             committed_repository(s);
             write_file(s / "new.txt", "x");
         },
         SourceGapReason::DirtyWorktree},
        {"staged change",
         [](const fs::path& s) {
             committed_repository(s);
             write_file(s / "brief.txt", "y");
             git(s, {"add", "brief.txt"});
         },
         SourceGapReason::DirtyWorktree},
        {"no commit yet",
         [](const fs::path& s) {
             // The file is untracked as well, yet the missing commit is the reason given, as in
             // the decision table.
             write_file(s / "a.txt", "x");
             git(s, {"init", "-q"});
         },
         SourceGapReason::UnbornHead},
        {"detached at a tag",
         [](const fs::path& s) {
             committed_repository(s);
             git(s, {"tag", "v1"});
             // Checking out a tag leaves HEAD on a commit and on no branch.
             git(s, {"checkout", "-q", "v1"});
         },
         SourceGapReason::DetachedHead},
        {"detached and dirty",
         [](const fs::path& s) {
             committed_repository(s);
             git(s, {"checkout", "-q", "--detach"});
             write_file(s / "n.txt", "x");
         },
         SourceGapReason::DetachedHead},
        {"leftover bisect log",
         [](const fs::path& s) {
             committed_repository(s);
             // The log is empty, so its mere presence has to count as a bisect in progress.
             write_file(s / ".git" / "BISECT_LOG", "");
         },
         SourceGapReason::OperationInProgress},
        {"merge with conflicts",
         [](const fs::path& s) {
             // Both branches change the same line of brief.txt from the same parent commit, so the
             // merge below cannot be settled by git and stops halfway.
             committed_repository(s);
             git(s, {"checkout", "-q", "-b", "other"});
             write_file(s / "brief.txt", "theirs\n");
             git(s, {"commit", "-q", "-am", "theirs"});
             git(s, {"checkout", "-q", "main"});
             write_file(s / "brief.txt", "ours\n");
             git(s, {"commit", "-q", "-am", "ours"});
             // Run directly because a failing exit code is wanted here. The name and address are
             // given on the command line so that the merge stops at the conflict and not at a
             // missing identity.
             auto merge = platform::run_process(
                 {"git", "-C", s.string(), "-c", "user.name=T", "-c", "user.email=t@e", "merge", "other"},
                 platform::current_environment());
             EXPECT_NE(merge.value().exit_code, 0);
         },
         SourceGapReason::OperationInProgress},
    };
    for (const auto& c : cases) {
        TempDir case_dir;
        const auto source = case_dir.path() / "matter";
        fs::create_directories(source);
        c.prepare(source);
        EXPECT_EQ(plan_keep_safe_copy(source, case_dir.path() / "copy", changes_).error(), gap(c.reason)) << c.name;
        EXPECT_FALSE(fs::exists(case_dir.path() / "copy")) << c.name;
    }
}

TEST_F(SafeCopy, ALinkedWorktreeIsInspectedThroughItsOwnGitDirectory) {
    committed_repository(source_);
    const auto worktree = dir_.path() / "second";
    git(source_, {"worktree", "add", "-q", "-b", "second", worktree.string()});
    // In a linked worktree .git is a file that points to the real git directory. Code that looked
    // for a folder here would miss the worktree's state.
    ASSERT_TRUE(fs::is_regular_file(worktree / ".git"));

    // A merge left unfinished in the worktree lives in its own git directory,
    // not in the main repository's.
    auto answer = git(worktree, {"rev-parse", "--git-dir"});
    answer.pop_back();  // the line break
    const fs::path own_git_dir(answer);
    // If both were the same directory, the marker written next would also stop the main
    // repository, and the two answers below could not differ.
    ASSERT_NE(own_git_dir, source_ / ".git");
    write_file(own_git_dir / "MERGE_HEAD", "0000000000000000000000000000000000000000\n");
    // The two calls share one destination: the refusal has to leave it free, or the clone of the
    // main repository after it would find it taken.
    EXPECT_EQ(plan_keep_safe_copy(worktree, destination_, changes_).error(), gap(SourceGapReason::OperationInProgress));
    EXPECT_EQ(plan_keep_safe_copy(source_, destination_, changes_), (wire::CommandResult<void>{}));

    // With the marker gone the same worktree is accepted. It needs a new destination, since
    // destination_ now holds the main repository's copy.
    fs::remove(own_git_dir / "MERGE_HEAD");
    const auto from_worktree = dir_.path() / "copy-of-worktree";
    ASSERT_EQ(plan_keep_safe_copy(worktree, from_worktree, changes_), (wire::CommandResult<void>{}));
    EXPECT_EQ(git(from_worktree, {"symbolic-ref", "--short", "HEAD"}), "second\n");
}

TEST_F(SafeCopy, RunsNoProgramTheSourceRepositoryNames) {
    committed_repository(source_);
    // Committed before any driver is configured. An attribute that names an unconfigured filter
    // has no effect, whereas in the other order "git add" would start the planted filter and fill
    // the log during setup.
    write_file(source_ / ".gitattributes", "* filter=evil diff=evil merge=evil\n");
    git(source_, {"add", ".gitattributes"});
    git(source_, {"commit", "-q", "-m", "attributes"});
    // Each planted program logs its own name; none may ever be started.
    const auto log = dir_.path() / "ran.log";
    const auto planted = dir_.path() / "planted.sh";
    // The closing cat passes its input through, so a filter that ran would leave the file's text
    // unchanged and only the log would give it away.
    write_file(planted, "#!/bin/sh\necho \"$TAVRINS_PLANTED\" >> '" + log.string() + "'\ncat\n");
    fs::permissions(planted, fs::perms::owner_all);
    const auto program = [&](const std::string& name) { return "TAVRINS_PLANTED=" + name + " " + planted.string(); };
    for (const char* key : {"filter.evil.clean", "filter.evil.smudge", "filter.evil.process", "diff.evil.command",
                            "diff.evil.textconv", "merge.evil.driver", "diff.external", "core.pager", "core.fsmonitor",
                            "core.sshCommand", "core.askPass", "credential.helper", "core.editor", "sequence.editor"})
        git(source_, {"config", key, program(key)});
    const auto hooks = dir_.path() / "hooks";
    git(source_, {"config", "core.hooksPath", hooks.string()});
    for (const char* hook : {"post-checkout", "reference-transaction", "post-index-change", "pre-auto-gc",
                             "fsmonitor-watchman", "post-merge"}) {
        // Hooks go both into the folder core.hooksPath names and into the default one, so neither
        // way of finding them is left untested.
        for (const auto& folder : {hooks, source_ / ".git" / "hooks"}) {
            write_file(folder / hook,
                       "#!/bin/sh\nTAVRINS_PLANTED=" + std::string(hook) + " exec " + planted.string() + "\n");
            fs::permissions(folder / hook, fs::perms::owner_all);
        }
    }
    // A file whose time changed must be read again to tell whether it changed,
    // which is when a clean filter would run.
    fs::last_write_time(source_ / "brief.txt", fs::last_write_time(source_ / "brief.txt") + std::chrono::hours(1));

    ASSERT_EQ(plan_keep_safe_copy(source_, destination_, changes_), (wire::CommandResult<void>{}));
    EXPECT_EQ(testing::read_file(destination_ / "brief.txt"), "first draft\n");
    EXPECT_FALSE(fs::exists(log)) << testing::read_file(log);
}

// The repository is built first because that does need git. The folder put into PATH is never
// created, so no program can be found through it.
TEST_F(SafeCopy, TheSafeCopyNeedsNoGitProgram) {
    committed_repository(source_);
    const ScopedPath no_git(dir_.path() / "empty-bin");
    EXPECT_EQ(plan_keep_safe_copy(source_, destination_, changes_), (wire::CommandResult<void>{}));
}

// What the removal gate was told when it asked the git program: "status
// --porcelain" listing anything, and "rev-list --count @{upstream}..HEAD"
// counting more than none.
LocalOnlyWork as_the_git_program_answers(const fs::path& copy) {
    // Keeps the settings of the machine and its user out of the comparison; a user's choice to
    // hide untracked files, for instance, would change what status prints.
    auto env = platform::with_variable(platform::current_environment(), "GIT_CONFIG_GLOBAL", "/dev/null");
    env = platform::with_variable(std::move(env), "GIT_CONFIG_NOSYSTEM", "1");
    const auto run = [&](std::initializer_list<std::string> args) -> std::optional<std::string> {
        std::vector<std::string> argv{"git", "-c", "core.fsmonitor=", "-C", copy.string()};
        argv.insert(argv.end(), args.begin(), args.end());
        auto out = platform::run_process(argv, env);
        // A program that could not start and one that failed both give no answer, which the result
        // below turns into "nothing found".
        if (!out || !out->succeeded()) return std::nullopt;
        return out->stdout_bytes;
    };
    const auto status = run({"status", "--porcelain"});
    // Fails when HEAD has no upstream to compare with, as on a detached head, on a branch without
    // one or before the first commit. Such commits therefore do not count as unpushed.
    const auto count = run({"rev-list", "--count", "@{upstream}..HEAD"});
    // Only text other than white space counts as a change. A count such as "1" with its line break
    // is read as 1, since stoull stops at the first character that is no digit.
    return {.uncaptured_changes = status && !platform::is_blank(*status),
            .unpushed_work = count && std::stoull(*count) > 0};
}

// With -a only tracked files are taken in, so a stray new file stays untracked. The text must
// differ from what is committed, or git has nothing to commit and fails.
void commit(const fs::path& folder, const char* text) {
    write_file(folder / "brief.txt", text);
    git(folder, {"commit", "-q", "-am", text});
}

// Every case is checked twice: against the written expectation, and against the git program asked
// about the same copy. The second check keeps the table itself honest.
TEST(LocalOnlyWorkOfACopy, AnswersAsTheGitProgramDidWithoutRunningIt) {
    struct Case {
        const char* name;
        void (*prepare)(const fs::path& origin, const fs::path& copy);
        LocalOnlyWork expected;
    };
    const Case cases[] = {
        {"clean clone", [](const fs::path&, const fs::path&) {}, {}},
        {"modified file",
         [](const fs::path&, const fs::path& c) { write_file(c / "brief.txt", "changed\n"); },
         {.uncaptured_changes = true}},
        {"untracked file",
         [](const fs::path&, const fs::path& c) { write_file(c / "new.txt", "x"); },
         {.uncaptured_changes = true}},
        {"staged file",
         [](const fs::path&, const fs::path& c) {
             write_file(c / "new.txt", "x");
             git(c, {"add", "new.txt"});
         },
         {.uncaptured_changes = true}},
        {"deleted file",
         [](const fs::path&, const fs::path& c) { fs::remove(c / "brief.txt"); },
         {.uncaptured_changes = true}},
        {"ignored file",
         [](const fs::path&, const fs::path& c) {
             // The rule goes into the repository's own exclude file because a new .gitignore would
             // itself be an untracked file and count as a change.
             write_file(c / ".git" / "info" / "exclude", "*.log\n");
             write_file(c / "run.log", "x");
         },
         {}},
        {"empty folder", [](const fs::path&, const fs::path& c) { fs::create_directory(c / "empty"); }, {}},
        {"unpushed commit", [](const fs::path&, const fs::path& c) { commit(c, "second\n"); }, {.unpushed_work = true}},
        {"unpushed commit and a change",
         [](const fs::path&, const fs::path& c) {
             commit(c, "second\n");
             write_file(c / "new.txt", "x");
         },
         {.uncaptured_changes = true, .unpushed_work = true}},
        {"pushed commit",
         [](const fs::path&, const fs::path& c) {
             commit(c, "second\n");
             // Moves the copy's record of origin's main to its own commit, which is what a push
             // leaves behind. A real push into a branch checked out in origin would be refused by
             // git's defaults.
             git(c, {"update-ref", "refs/remotes/origin/main", "HEAD"});
         },
         {}},
        {"behind its upstream",
         [](const fs::path& o, const fs::path& c) {
             // After the fetch the upstream has a commit the copy lacks. The range counts only
             // commits on the copy's side, so the result is 0 and nothing is unpushed.
             commit(o, "theirs\n");
             git(c, {"fetch", "-q"});
         },
         {}},
        {"branch without an upstream",
         [](const fs::path&, const fs::path& c) {
             git(c, {"checkout", "-q", "-b", "topic"});
             commit(c, "second\n");
         },
         {}},
        {"detached head with a commit",
         [](const fs::path&, const fs::path& c) {
             git(c, {"checkout", "-q", "--detach"});
             commit(c, "second\n");
         },
         {}},
        {"no commit yet",
         [](const fs::path&, const fs::path& c) {
             fs::remove_all(c);
             write_file(c / "a.txt", "x");
             git(c, {"init", "-q"});
         },
         {.uncaptured_changes = true}},
        {"not a repository", [](const fs::path&, const fs::path& c) { fs::remove_all(c / ".git"); }, {}},
        {"unreadable repository",
         [](const fs::path&, const fs::path& c) {
             // The .git file now points to a folder that does not exist, so git status fails. The
             // answer is the same as for a folder that is no repository.
             fs::remove_all(c / ".git");
             write_file(c / ".git", "gitdir: /nonexistent\n");
         },
         {}},
    };
    for (const auto& c : cases) {
        TempDir dir;
        const auto origin = dir.path() / "origin";
        const auto copy = dir.path() / "copy";
        fs::create_directories(origin);
        committed_repository(origin);
        git(dir.path(), {"clone", "-q", origin.string(), copy.string()});
        c.prepare(origin, copy);
        // Declared outside the block so that PATH is restored before the git program is asked for
        // its answer.
        LocalOnlyWork found;
        {
            const ScopedPath no_git(dir.path() / "empty-bin");
            found = read_local_only_work(copy);
        }
        EXPECT_EQ(found, c.expected) << c.name;
        EXPECT_EQ(found, as_the_git_program_answers(copy)) << c.name;
    }
}

}  // namespace
}  // namespace tavrins::app::workspace
