// Kill -9 in the middle of a restore or of the background removal of the
// tree it replaced, many times over, and show that the target always holds
// either the tree it had or the restored one (the restored one once the
// restore returned), that the start's sweep removes what the removal left
// and the stage the kill cut short, and that the next restore clears
// whatever else the kill left.
//
// The restore runs in a child process, this same test binary started again
// with only the child test selected. TAVRINS_CRASH_RUNS sets the number of
// runs (default 8).
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <optional>
#include <random>
#include <thread>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "tavrins/testing/child_test.hpp"
#include "tavrins/testing/crash_runs.hpp"
#include "tavrins/testing/seed.hpp"
#include "tavrins/versioning/checkpoint.hpp"
#include "tavrins/versioning/file_tree.hpp"
#include "tavrins/versioning/local_checkpoint.hpp"
#include "tavrins/versioning/restore.hpp"
#include "test_support.hpp"

namespace tavrins::versioning {
namespace {
namespace fs = std::filesystem;
using testing::read_file;
using testing::TempDir;
using testing::tree_contents;
using testing::write_file;

constexpr std::string_view kRootVariable = "TAVRINS_RESTORE_CRASH_ROOT";
constexpr int kFiles = 400;

// The child: one restore of the checkpoint the parent named, then the
// removal of the tree it replaced, then exit.
TEST(RestoreCrashChild, RunsOneRestore) {
    const char* root = std::getenv(kRootVariable.data());
    if (root == nullptr) GTEST_SKIP() << "only run as the crash test's child";
    auto store = open_versioning_store(fs::path(root) / "ws");
    if (!store) std::_Exit(2);
    const std::string id = read_file(fs::path(root) / "checkpoint-id");
    write_file(fs::path(root) / "child-started", "");
    TreeRemoval removal;
    auto restored = restore_checkpoint(*store, id, fs::path(root) / "ws" / "source", removal);
    if (!restored) std::_Exit(3);
    write_file(fs::path(root) / "child-restored", "");
    removal.wait_idle();
    std::_Exit(0);
}

struct Matter {
    VersioningStore store;
    fs::path target;
    std::vector<std::pair<std::string, std::string>> before;
    std::vector<std::pair<std::string, std::string>> restored;
};

std::string checkpoint(const VersioningStore& store, const fs::path& target, const char* base) {
    const WorkspaceCheckpointContext ws{"ws", target, "ws-initial", "ws-initial"};
    const UnixMillisClock clock = []() -> std::expected<std::int64_t, platform::PlatformError> { return 1; };
    auto made = create_local_checkpoint(store, ws, base, clock);
    EXPECT_TRUE(made.has_value());
    return made ? made->manifest.id : "";
}

// A checkpoint to restore, and a later tree (checkpointed, so that most of
// the restore links) in its place.
Matter prepare(const fs::path& root) {
    Matter m;
    m.store = open_versioning_store(root / "ws").value();
    m.target = root / "ws" / "source";
    for (int i = 0; i < kFiles; ++i) {
        write_file(m.target / fmt::format("d{}", i / 40) / fmt::format("f{:03}.txt", i),
                   std::string(8000, 'a' + i % 26));
    }
    write_file(root / "checkpoint-id", checkpoint(m.store, m.target, "restored"));
    for (int i = 0; i < kFiles; i += 3)
        write_file(m.target / fmt::format("d{}", i / 40) / fmt::format("f{:03}.txt", i), "edited");
    fs::remove_all(m.target / "d9");
    write_file(m.target / "added" / "new.txt", "added later");
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    (void)checkpoint(m.store, m.target, "before");
    write_file(m.target / ".tavrins" / "imports" / "batch.json", "{}");
    m.before = tree_contents(m.target);
    return m;
}

constexpr std::string_view kChild = "RestoreCrashChild.RunsOneRestore";

pid_t start_child(const fs::path& root) {
    return tavrins::testing::start_child_test(kChild, kRootVariable, root.string());
}

void wait_for_start(const fs::path& dir) { tavrins::testing::wait_for_marker(dir / "child-started"); }

TEST(RestoreCrash, AKilledRestoreLeavesTheOldTreeOrTheNewOne) {
    const auto runs = tavrins::testing::crash_runs(8);
    ASSERT_TRUE(runs.has_value()) << runs.error();
    std::mt19937 random(tavrins::testing::test_seed());
    // One run without a kill gives the restored tree and how long a
    // child's restore takes; the kills then land anywhere in that span.
    std::vector<std::pair<std::string, std::string>> restored;
    auto child_duration = std::chrono::microseconds(0);
    {
        TempDir dir;
        Matter m = prepare(dir.path());
        const auto timed =
            tavrins::testing::time_child_test(kChild, kRootVariable, dir.path().string(), dir.path() / "child-started");
        ASSERT_TRUE(timed.has_value()) << "the child's restore failed";
        child_duration = *timed;
        restored = tree_contents(m.target);
        ASSERT_NE(restored, m.before);
    }
    std::uniform_int_distribution<long> delay_us(0, child_duration.count());
    TreeRemoval removal;
    for (int run = 0; run < *runs; ++run) {
        SCOPED_TRACE(fmt::format("run {}", run));
        TempDir dir;
        Matter m = prepare(dir.path());
        const pid_t child = start_child(dir.path());
        ASSERT_GT(child, 0);
        wait_for_start(dir.path());
        // Every other run is killed as soon as the restore has returned,
        // while the replaced tree is being removed.
        if (run % 2 == 0) {
            tavrins::testing::wait_for_marker(dir.path() / "child-restored");
        } else {
            std::this_thread::sleep_for(std::chrono::microseconds(delay_us(random)));
        }
        ::kill(child, SIGKILL);
        int status = 0;
        ::waitpid(child, &status, 0);

        const auto left = tree_contents(m.target);
        if (fs::exists(dir.path() / "child-restored")) {
            EXPECT_EQ(left, restored);
        } else {
            EXPECT_TRUE(left == m.before || left == restored);
        }
        // The start: what the removal left goes, and so does a stage the
        // kill cut short; the managed copy stays as it was.
        sweep_replaced_trees(m.store, removal);
        sweep_interrupted_restores(m.store, m.target, removal);
        removal.wait_idle();
        EXPECT_TRUE(testing::replaced_trees(m.store).empty());
        EXPECT_FALSE(fs::exists(m.store.versioning_root / "restore-stage"));
        EXPECT_EQ(tree_contents(m.target), left);
        auto again = restore_checkpoint(m.store, read_file(dir.path() / "checkpoint-id"), m.target, removal);
        ASSERT_TRUE(again.has_value()) << again.error().message();
        EXPECT_EQ(tree_contents(m.target), restored);
        EXPECT_FALSE(fs::exists(m.store.versioning_root / "restore-stage"));
        EXPECT_FALSE(fs::exists(m.store.versioning_root / "restore-backup"));
        removal.wait_idle();
        EXPECT_TRUE(testing::replaced_trees(m.store).empty());
        for (const auto& entry : fs::directory_iterator(layout_of(m.store).file_trees)) {
            if (!entry.is_directory() || entry.path().filename().string().starts_with(".")) continue;
            EXPECT_EQ(file_tree_ref(entry.path()).value(), entry.path().filename().string());
        }
    }
}

// The count every crash test reads, checked here once: unset gives the
// test's default, a plain decimal from 1 to the bound gives itself, and
// anything else is refused with the variable and the value it held, so that
// no crash test can run without a kill and pass.
TEST(CrashRuns, AreTheDefaultOrAWholePositiveNumberAndAnythingElseIsRefusedNamingIt) {
    struct Case {
        const char* configured;
        std::optional<int> runs;  // none: refused
    };
    const std::string huge = std::to_string(tavrins::testing::kMostCrashRuns + 1);
    const Case cases[] = {
        {nullptr, 8},
        {"8", 8},
        {"1", 1},
        {"100000", 100000},
        {"0", std::nullopt},
        {"-1", std::nullopt},
        {"", std::nullopt},
        {"3x", std::nullopt},
        {" 3", std::nullopt},
        {"3 ", std::nullopt},
        {"+3", std::nullopt},
        {"0x10", std::nullopt},
        {huge.c_str(), std::nullopt},
        {"99999999999999999999999", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.configured == nullptr ? "unset" : fmt::format("\"{}\"", c.configured));
        const auto got = tavrins::testing::crash_runs_from(c.configured, 8);
        if (c.runs) {
            EXPECT_EQ(got, *c.runs);
        } else {
            ASSERT_FALSE(got.has_value()) << *got;
            EXPECT_TRUE(got.error().starts_with(fmt::format("TAVRINS_CRASH_RUNS=\"{}\" is no count", c.configured)))
                << got.error();
        }
    }
}

}  // namespace
}  // namespace tavrins::versioning
