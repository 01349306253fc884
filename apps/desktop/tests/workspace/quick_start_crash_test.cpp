// Kill -9 while a quick start runs, many times over: after the next start
// either the quick start had finished (its workspace is there, with the
// starter's files in its folder) or nothing of it is left in the parent
// folder, and the same request then succeeds. And what the next start takes
// back of a cut quick start, planted: only what the starter wrote as it
// wrote it.
//
// The quick start runs in a child process, this same test binary started
// again with only the child test selected. TAVRINS_CRASH_RUNS sets the
// number of kills (default 4).
#include <cstdlib>
#include <iostream>
#include <random>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "runtime/app_runtime.hpp"
#include "runtime/workspace_rows.hpp"
#include "shell/startup.hpp"
#include "tavrins/store/workspace_layout.hpp"
#include "tavrins/testing/child_test.hpp"
#include "tavrins/testing/crash_runs.hpp"
#include "tavrins/testing/seed.hpp"
#include "tavrins/wire/codec.hpp"
#include "workspace/quick_start.hpp"
#include "workspace/quick_start_mark.hpp"
#include "workspace_fixture.hpp"

namespace tavrins::app::workspace {
namespace {

namespace fs = std::filesystem;
using testing::entries_of;
using testing::write_file;
const auto tree = testing::tree_snapshot;

constexpr std::string_view kVariable = "TAVRINS_QUICK_START_CRASH";
constexpr std::string_view kChild = "QuickStartCrashChild.RunsOneQuickStart";
constexpr std::string_view kName = "Neue Akte";

NewQuickStart request(const fs::path& base) {
    return {"q1", std::string(kName), base / "projects", WorkspaceQuickStartTemplateDto::Nextjs};
}

// The starter's files as the quick start writes them.
std::map<std::string, std::string> starter_tree() {
    std::map<std::string, std::string> files;
    for (const StarterFile& file : starter_files(WorkspaceQuickStartTemplateDto::Nextjs))
        files[std::string(file.path)] = starter_text(file, kName);
    return files;
}

// The marks left in the store's `workspaces` folder.
std::vector<std::string> marks_in(const fs::path& store) {
    std::vector<std::string> marks;
    if (!fs::exists(store / "workspaces")) return marks;
    for (const std::string& name : entries_of(store / "workspaces")) {
        if (name.starts_with(store::kQuickStartMarkPrefix)) marks.push_back(name);
    }
    return marks;
}

// The child: the folder to work in. It opens the store as a start does,
// marks that the quick start begins, runs it and exits.
TEST(QuickStartCrashChild, RunsOneQuickStart) {
    const char* base = std::getenv(kVariable.data());
    if (base == nullptr) GTEST_SKIP() << "only run as the crash test's child";
    auto runtime = runtime::initialize_app_runtime(fs::path(base) / "workspace-store");
    if (!runtime) std::_Exit(2);
    write_file(fs::path(base) / "child-started", "");
    const bool done = create_quick_start_workspace(**runtime, request(base)).has_value();
    std::_Exit(done ? 0 : 3);
}

TEST(QuickStartCrash, AfterAQuickStartIsCutTheSameRequestSucceeds) {
    const auto runs = testing::crash_runs(4);
    ASSERT_TRUE(runs.has_value()) << runs.error();
    // One quick start without a kill measures how long it takes; the kills
    // then land anywhere in that span.
    std::chrono::microseconds span{0};
    {
        const testing::TempDir dir;
        fs::create_directories(dir.path() / "projects");
        const auto timed =
            testing::time_child_test(kChild, kVariable, dir.path().string(), dir.path() / "child-started");
        ASSERT_TRUE(timed.has_value()) << "the child's quick start failed";
        span = *timed;
    }
    std::mt19937 random(tavrins::testing::test_seed());
    std::uniform_int_distribution<long> delay_us(0, span.count());
    int finished = 0;
    int cut = 0;
    for (int run = 0; run < *runs; ++run) {
        SCOPED_TRACE(fmt::format("run {}", run));
        const testing::TempDir dir;
        const fs::path base = dir.path();
        const fs::path folder = base / "projects" / kName;
        fs::create_directories(base / "projects");
        ASSERT_TRUE(testing::kill_child_test_after(kChild, kVariable, base.string(), base / "child-started",
                                                   std::chrono::microseconds(delay_us(random))));
        auto restarted = shell::build_app_runtime(base / "workspace-store");
        ASSERT_TRUE(restarted.has_value()) << restarted.error().debug_form();
        EXPECT_EQ(marks_in(base / "workspace-store"), std::vector<std::string>{});
        if (runtime::load_workspace_row(**restarted, "q1")) {
            ++finished;
            EXPECT_EQ(tree(folder), starter_tree());
            continue;
        }
        ++cut;
        EXPECT_EQ(entries_of(base / "projects"), std::vector<std::string>{});
        const auto again = create_quick_start_workspace(**restarted, request(base));
        ASSERT_TRUE(again.has_value()) << again.error().debug_form();
        EXPECT_EQ(tree(folder), starter_tree());
        EXPECT_EQ(tree(again->managed_path), starter_tree());
    }
    std::cout << fmt::format("{} kills: {} quick starts finished before theirs, {} cut and made again\n", *runs,
                             finished, cut);
}

// A cut quick start as it may stand at the next start, planted: its mark,
// and the folder with what it wrote, or changed since. The start takes back
// only the starter's files that hold what it wrote, and the folders that
// leaves empty; the folder itself only when the quick start made it.
TEST(CutQuickStart, TheNextStartTakesBackOnlyWhatTheStarterWroteAsItWroteIt) {
    struct Case {
        const char* name;
        bool made_folder;
        std::map<std::string, std::string> changed;  // beside or over the starter's files
        std::vector<std::string> left;               // the parent folder's entries after the start
        std::map<std::string, std::string> kept;     // the folder's files after the start
    };
    const std::string readme = "# Neue Akte\r\nmit Notizen\r\n";
    const Case cases[] = {
        {"untouched", true, {}, {}, {}},
        {"found empty", false, {}, {std::string(kName)}, {}},
        {"a file changed", true, {{"README.md", readme}}, {std::string(kName)}, {{"README.md", readme}}},
        {"a file added", true, {{"app/notes.txt", "Frist"}}, {std::string(kName)}, {{"app/notes.txt", "Frist"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const testing::TempDir dir;
        const fs::path store = dir.path() / "workspace-store";
        const fs::path folder = dir.path() / "projects" / kName;
        ASSERT_TRUE(shell::build_app_runtime(store).has_value());
        for (const auto& [path, bytes] : starter_tree()) write_file(folder / path, bytes);
        for (const auto& [path, bytes] : c.changed) write_file(folder / path, bytes);
        write_file(store / "workspaces" / ".tavrins-quick-start-0011223344556677.json",
                   wire::to_json(StoredQuickStartMark{"q1", folder.string(), c.made_folder,
                                                      WorkspaceQuickStartTemplateDto::Nextjs, std::string(kName)}));
        ASSERT_TRUE(shell::build_app_runtime(store).has_value());
        EXPECT_EQ(marks_in(store), std::vector<std::string>{});
        EXPECT_EQ(entries_of(dir.path() / "projects"), c.left);
        if (!c.left.empty()) {
            EXPECT_EQ(tree(folder), c.kept);
        }
    }
}

// A mark beside its row is a quick start that finished: only the mark goes.
TEST(CutQuickStart, AMarkBesideItsRowOnlyGoes) {
    const testing::TempDir dir;
    const fs::path store = dir.path() / "workspace-store";
    fs::create_directories(dir.path() / "projects");
    {
        auto built = shell::build_app_runtime(store);
        ASSERT_TRUE(built.has_value());
        ASSERT_TRUE(create_quick_start_workspace(**built, request(dir.path())).has_value());
    }
    const fs::path folder = dir.path() / "projects" / kName;
    write_file(store / "workspaces" / ".tavrins-quick-start-0011223344556677.json",
               wire::to_json(StoredQuickStartMark{"q1", folder.string(), true, WorkspaceQuickStartTemplateDto::Nextjs,
                                                  std::string(kName)}));
    auto restarted = shell::build_app_runtime(store);
    ASSERT_TRUE(restarted.has_value());
    EXPECT_EQ(marks_in(store), std::vector<std::string>{});
    EXPECT_EQ(tree(folder), starter_tree());
    EXPECT_TRUE(runtime::load_workspace_row(**restarted, "q1").has_value());
}

}  // namespace
}  // namespace tavrins::app::workspace
