// Kill -9 in the middle of each way a workspace's folder is removed, many
// times over: the start-up sweep of a creation that died (a second crash,
// during the sweep), a permanent delete and a reclaim. After the next start
// nothing that was being removed is left on disk, a deleted id can be made
// again, and the other workspace is whole.
//
// The removal runs in a child process, this same test binary started again
// with only the child test selected. TAVRINS_CRASH_RUNS sets the number of
// kills per removal (default 4).
#include <cstdlib>
#include <random>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "runtime/app_runtime.hpp"
#include "runtime/workspace_rows.hpp"
#include "shell/startup.hpp"
#include "tavrins/testing/child_test.hpp"
#include "tavrins/testing/crash_runs.hpp"
#include "tavrins/testing/seed.hpp"
#include "workspace/claim.hpp"
#include "workspace/create.hpp"
#include "workspace/lifecycle.hpp"
#include "workspace/row_state.hpp"
#include "workspace_fixture.hpp"

namespace tavrins::app::workspace {
namespace {

namespace fs = std::filesystem;
using testing::entries_of;
using testing::write_file;
const auto tree = testing::tree_snapshot;

constexpr std::string_view kVariable = "TAVRINS_REMOVAL_CRASH";
constexpr std::string_view kChild = "RemovalCrashChild.RunsOneRemoval";
// Enough files that removing them takes a while for the kills to land in.
constexpr int kDoomedFiles = 1500;

// The child: "<removal>:<store root>". It opens the store as a start does,
// marks that the removal begins, runs it and exits.
TEST(RemovalCrashChild, RunsOneRemoval) {
    const char* spec = std::getenv(kVariable.data());
    if (spec == nullptr) GTEST_SKIP() << "only run as the crash test's child";
    const std::string text(spec);
    const std::string removal = text.substr(0, text.find(':'));
    const fs::path store = text.substr(text.find(':') + 1);
    auto runtime = runtime::initialize_app_runtime(store);
    if (!runtime) std::_Exit(2);
    write_file(store.parent_path() / "child-started", "");
    bool done = true;
    if (removal == "sweep") {
        sweep_unfinished_creations(**runtime);
    } else if (removal == "delete") {
        done = delete_workspace_permanently(**runtime, "doomed").has_value();
    } else {
        done = reclaim_workspace(**runtime, {"doomed", std::nullopt}).has_value();
    }
    std::_Exit(done ? 0 : 3);
}

struct RemovalCase {
    const char* name;  // as the child reads it
};

struct Matter {
    std::shared_ptr<runtime::AppRuntime> runtime;
    std::map<std::string, std::string> kept;
    std::map<std::string, std::string> doomed;
};

class RemovalCrash : public ::testing::TestWithParam<RemovalCase> {
protected:
    fs::path store() const { return dir_->path() / "workspace-store"; }
    fs::path root(std::string_view id) const { return store() / "workspaces" / id; }
    bool is(std::string_view removal) const { return GetParam().name == removal; }
    std::string spec() const { return fmt::format("{}:{}", GetParam().name, store().string()); }

    wire::CommandResult<runtime::WorkspaceRecord> create(const runtime::AppRuntime& runtime,
                                                         std::string_view id) const {
        const fs::path source = dir_->path() / "home" / id;
        return create_managed_workspace(runtime, {std::string(id), "Akte", source, source, false});
    }

    // Two workspaces, "kept" and "doomed"; for the sweep, "doomed" is made
    // into what a creation killed just before its row leaves: the whole
    // copy and its store, under its marker.
    Matter prepare() {
        dir_ = std::make_unique<testing::TempDir>();
        Matter m;
        auto built = shell::build_app_runtime(store());
        EXPECT_TRUE(built.has_value());
        m.runtime = *built;
        write_file(dir_->path() / "home" / "kept" / "brief.txt", "Schriftsatz\n");
        for (int i = 0; i < kDoomedFiles; ++i)
            write_file(dir_->path() / "home" / "doomed" / fmt::format("d{:02}/f{:04}.txt", i / 100, i),
                       fmt::format("Anlage {}\n", i));
        for (const char* id : {"kept", "doomed"}) EXPECT_TRUE(create(*m.runtime, id).has_value()) << id;
        m.kept = tree(root("kept"));
        m.doomed = tree(root("doomed") / "source");
        if (is("sweep")) {
            EXPECT_TRUE(delete_workspace_row(*m.runtime, "doomed").has_value());
            write_file(root("doomed") / ".tavrins-claim", "");
        }
        return m;
    }

    std::optional<std::string> state(const runtime::AppRuntime& runtime, std::string_view id) const {
        auto stored = stored_workspace_state(runtime, id);
        return stored ? *stored : std::nullopt;
    }

    std::unique_ptr<testing::TempDir> dir_;
};

TEST_P(RemovalCrash, TheNextStartLeavesNothingOfWhatWasBeingRemoved) {
    const auto runs = testing::crash_runs(4);
    ASSERT_TRUE(runs.has_value()) << runs.error();
    // One removal without a kill measures how long it takes; the kills then
    // land anywhere in that span.
    std::chrono::microseconds span{0};
    {
        Matter m = prepare();
        const auto timed = testing::time_child_test(kChild, kVariable, spec(), dir_->path() / "child-started");
        ASSERT_TRUE(timed.has_value()) << "the child's removal failed";
        span = *timed;
        ASSERT_FALSE(fs::exists(root("doomed") / "source"));
    }
    std::mt19937 random(tavrins::testing::test_seed());
    std::uniform_int_distribution<long> delay_us(0, span.count());
    int finished = 0;
    int not_begun = 0;
    for (int run = 0; run < *runs; ++run) {
        Matter m = prepare();
        ASSERT_TRUE(testing::kill_child_test_after(kChild, kVariable, spec(), dir_->path() / "child-started",
                                                   std::chrono::microseconds(delay_us(random))));
        m.runtime.reset();
        auto restarted = shell::build_app_runtime(store());
        ASSERT_TRUE(restarted.has_value());
        const auto& runtime = **restarted;
        EXPECT_EQ(tree(root("kept")), m.kept) << "run " << run;
        EXPECT_EQ(state(runtime, "kept"), "active") << "run " << run;

        const auto doomed = state(runtime, "doomed");
        if (is("reclaim")) {
            if (doomed == "active") {
                ++not_begun;
                EXPECT_EQ(tree(root("doomed") / "source"), m.doomed) << "run " << run;
                continue;
            }
            ++finished;
            EXPECT_EQ(doomed, "archived") << "run " << run;
            EXPECT_EQ(entries_of(root("doomed")), std::vector<std::string>{".tavrins"}) << "run " << run;
            ASSERT_TRUE(recover_workspace(**restarted, "doomed").has_value()) << "run " << run;
            EXPECT_EQ(tree(root("doomed") / "source"), m.doomed) << "run " << run;
            continue;
        }
        if (doomed) {
            ++not_begun;
            EXPECT_TRUE(is("delete")) << "run " << run << ": a dead creation kept its row";
            EXPECT_EQ(tree(root("doomed") / "source"), m.doomed) << "run " << run;
            continue;
        }
        ++finished;
        EXPECT_EQ(entries_of(store() / "workspaces"), std::vector<std::string>{"kept"}) << "run " << run;
        EXPECT_TRUE(create(runtime, "doomed").has_value()) << "run " << run << ": the id cannot be made again";
    }
    std::cout << fmt::format("{}: {} kills, {} removals finished by the next start or before, {} not yet begun\n",
                             GetParam().name, *runs, finished, not_begun);
}

INSTANTIATE_TEST_SUITE_P(Removals, RemovalCrash,
                         ::testing::Values(RemovalCase{"sweep"}, RemovalCase{"delete"}, RemovalCase{"reclaim"}),
                         [](const auto& info) { return std::string(info.param.name); });

// What a removal cut short leaves, planted: the next start takes the
// set-aside folders (and the copies earlier versions set aside) and the
// stage of a restore, and keeps everything else, a link's target included.
TEST(InterruptedRemovals, TheStartUpSweepTakesWhatWasSetAsideAndNothingElse) {
    testing::TempDir dir;
    const fs::path store = dir.path() / "workspace-store";
    {
        auto built = shell::build_app_runtime(store);
        ASSERT_TRUE(built.has_value());
        const auto source = dir.path() / "home" / "kept";
        write_file(source / "brief.txt", "x");
        ASSERT_TRUE(create_managed_workspace(**built, {"kept", "Akte", source, source, false}).has_value());
    }
    const fs::path workspaces = store / "workspaces";
    const fs::path outside = dir.path() / "outside";
    write_file(outside / "keep.txt", "not ours");
    write_file(workspaces / ".tavrins-removing-00112233aabbccdd-gone" / "source" / "a.txt", "x");
    write_file(workspaces / ".tavrins-removing-0011223344556677" / "a.txt", "x");
    write_file(workspaces / "kept" / ".tavrins-removing-8899aabbccddeeff" / "a.txt", "x");
    write_file(workspaces / "kept" / ".reclaim-0a1b2c3d4e5f6071" / "a.txt", "x");
    fs::create_directory_symlink(outside, workspaces / ".tavrins-removing-fedcba9876543210");
    fs::create_directory_symlink(outside, workspaces / "kept" / ".reclaim-0000000000000001");
    const fs::path stage = workspaces / "kept" / ".tavrins" / "versioning" / "restore-stage";
    write_file(stage / "a.txt", "half a restore");

    ASSERT_TRUE(shell::build_app_runtime(store).has_value());
    EXPECT_FALSE(fs::exists(stage));
    EXPECT_EQ(entries_of(workspaces), (std::vector<std::string>{".tavrins-removing-fedcba9876543210", "kept"}));
    EXPECT_EQ(entries_of(workspaces / "kept"),
              (std::vector<std::string>{".reclaim-0000000000000001", ".tavrins", "source"}));
    EXPECT_EQ(testing::read_file(outside / "keep.txt"), "not ours");
}

// A reclaim that died between setting its copy aside and marking the row
// archived, planted: the next start marks it archived and removes the copy,
// which comes back whole from the archive.
TEST(InterruptedRemovals, TheNextStartFinishesAReclaimWhoseCopyWasSetAside) {
    testing::TempDir dir;
    const fs::path store = dir.path() / "workspace-store";
    const fs::path root = store / "workspaces" / "doomed";
    std::map<std::string, std::string> before;
    {
        auto built = shell::build_app_runtime(store);
        ASSERT_TRUE(built.has_value());
        const auto source = dir.path() / "home" / "doomed";
        write_file(source / "brief.txt", "Schriftsatz\n");
        write_file(source / "anlagen" / "k1.txt", "Anlage K1\n");
        ASSERT_TRUE(create_managed_workspace(**built, {"doomed", "Akte", source, source, false}).has_value());
        before = tree(root / "source");
        // A whole reclaim, its row put back to active and its copy back under
        // the set-aside name: what a reclaim leaves that dies just after it
        // set the copy aside.
        ASSERT_TRUE(reclaim_workspace(**built, {"doomed", std::nullopt}).has_value());
        ASSERT_TRUE(set_workspace_state_if(**built, "doomed", "archived", "active").has_value());
    }
    for (const auto& [relative, text] : before)
        write_file(root / ".tavrins-removing-00112233aabbccdd-reclaim" / relative, text);

    auto restarted = shell::build_app_runtime(store);
    ASSERT_TRUE(restarted.has_value());
    auto row = runtime::load_workspace_row(**restarted, "doomed");
    ASSERT_TRUE(row.has_value());
    EXPECT_EQ(row->state, "archived");
    EXPECT_EQ(entries_of(root), std::vector<std::string>{".tavrins"});
    auto recovered = recover_workspace(**restarted, "doomed");
    ASSERT_TRUE(recovered.has_value()) << recovered.error().message;
    EXPECT_EQ(tree(root / "source"), before);
}

// A folder under a reclaim's set-aside name beside a workspace whose copy
// is in place finishes no reclaim, whether or not the row stands at a
// reclaim's archive: the workspace stays active and keeps its copy, and the
// folder is left as it is.
TEST(InterruptedRemovals, AReclaimNameBesideALiveCopyFinishesNothing) {
    struct Case {
        const char* name;
        bool pointed_at_a_reclaim;  // as a reclaim leaves it that failed after pointing the row
    };
    for (const Case& c : {Case{"a workspace never reclaimed", false}, Case{"the row at a reclaim's archive", true}}) {
        SCOPED_TRACE(c.name);
        testing::TempDir dir;
        const fs::path store = dir.path() / "workspace-store";
        const fs::path root = store / "workspaces" / "live";
        std::map<std::string, std::string> copy;
        {
            auto built = shell::build_app_runtime(store);
            ASSERT_TRUE(built.has_value());
            const auto source = dir.path() / "home" / "live";
            write_file(source / "brief.txt", "Schriftsatz\n");
            ASSERT_TRUE(create_managed_workspace(**built, {"live", "Akte", source, source, false}).has_value());
            copy = tree(root / "source");
            if (c.pointed_at_a_reclaim) {
                ASSERT_TRUE(reclaim_workspace(**built, {"live", std::nullopt}).has_value());
                ASSERT_TRUE(set_workspace_state_if(**built, "live", "archived", "active").has_value());
                for (const auto& [relative, text] : copy) write_file(root / "source" / relative, text);
            }
        }
        const fs::path planted = root / ".tavrins-removing-00112233aabbccdd-reclaim";
        write_file(planted / "brief.txt", "a copy put here by hand\n");

        auto restarted = shell::build_app_runtime(store);
        ASSERT_TRUE(restarted.has_value());
        EXPECT_EQ(stored_workspace_state(**restarted, "live").value(), "active");
        EXPECT_EQ(tree(root / "source"), copy);
        EXPECT_EQ(testing::read_file(planted / "brief.txt"), "a copy put here by hand\n");
    }
}

}  // namespace
}  // namespace tavrins::app::workspace
