// Kill -9 in the middle of an apply, many times over, and show that no run
// leaves the matter half-applied: after the next apply on the workspace the
// tree is either exactly as before (and the rows say so) or exactly as the
// packet makes it (and the rows say applied).
//
// The apply runs in a child process, this same test binary started again
// with only the child test selected. TAVRINS_CRASH_RUNS sets the number of
// runs (default 8); set it high to use this as a reliability bench.
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <optional>
#include <random>
#include <string_view>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "packet_matter.hpp"
#include "review_packet/apply.hpp"
#include "review_packet/apply_inputs.hpp"
#include "runtime/app_runtime.hpp"
#include "shell/startup.hpp"
#include "tavrins/testing/child_test.hpp"
#include "tavrins/testing/crash_runs.hpp"
#include "tavrins/testing/seed.hpp"
#include "workspace/interrupted_apply.hpp"
#include "workspace_fixture.hpp"

namespace tavrins::app::review_packet {
namespace {

namespace fs = std::filesystem;
constexpr std::string_view kStoreVariable = "TAVRINS_APPLY_CRASH_STORE";
constexpr int kFiles = 40;

using testing::write_file;
const auto tree = testing::tree_snapshot;
std::string old_text(int i) { return fmt::format("{:04} old {}\n", i, std::string(4000, 'o')); }
std::string new_text(int i) { return fmt::format("{:04} new {}\n", i, std::string(4000, 'n')); }

// The child: one apply against the store the parent prepared, then exit.
TEST(ApplyCrashChild, RunsOneApply) {
    const char* store = std::getenv(kStoreVariable.data());
    if (store == nullptr) GTEST_SKIP() << "only run as the crash test's child";
    auto runtime = runtime::initialize_app_runtime(store);
    if (!runtime) std::_Exit(2);
    // Tells the parent that the apply itself starts now.
    write_file(fs::path(store).parent_path() / "child-started", "");
    auto applied = apply_review_packet(**runtime, "packet-1", {});
    std::_Exit(applied ? 0 : 3);
}

std::string file_name(int i) { return fmt::format("doc-{:02}.txt", i); }

PacketMatter prepare(const fs::path& store_root) {
    return prepare_packet_matter(store_root,
                                 {.edited = kFiles, .name = file_name, .old_text = old_text, .new_text = new_text});
}

constexpr std::string_view kChild = "ApplyCrashChild.RunsOneApply";

// Runs a child's apply on `store_root` (its start marked in `dir`) to its
// end; how long it ran past its start, or nothing when it failed.
std::optional<std::chrono::microseconds> time_apply(const fs::path& dir, const fs::path& store_root) {
    return testing::time_child_test(kChild, kStoreVariable, store_root.string(), dir / "child-started");
}

// Starts a child's apply on `store_root` (its start marked in `dir`), lets
// it run for `delay` past its start and kills it; false when no child started.
bool kill_apply_after(const fs::path& dir, const fs::path& store_root, std::chrono::microseconds delay) {
    return testing::kill_child_test_after(kChild, kStoreVariable, store_root.string(), dir / "child-started", delay);
}

std::string packet_status(const runtime::AppRuntime& runtime) {
    auto row =
        runtime.store_database.fetch_optional("SELECT status FROM review_packets WHERE review_packet_id = 'packet-1'");
    return row && *row ? (*row)->text(0).value_or("?") : "?";
}

TEST(ApplyCrash, AKilledApplyIsNeverLeftHalfDone) {
    const auto runs = testing::crash_runs(8);
    ASSERT_TRUE(runs.has_value()) << runs.error();
    std::mt19937 random(tavrins::testing::test_seed());
    // One run without a kill measures how long a child's apply takes; the
    // kills then land anywhere in that span.
    auto child_duration = std::chrono::microseconds(0);
    {
        testing::TempDir dir;
        PacketMatter m = prepare(dir.path() / "workspace-store");
        const auto timed = time_apply(dir.path(), m.runtime->store_root);
        ASSERT_TRUE(timed.has_value()) << "the child's apply failed";
        child_duration = *timed;
        ASSERT_EQ(tree(m.source), m.after);
    }
    std::uniform_int_distribution<long> delay_us(0, child_duration.count());
    int bad_runs = 0;
    int undone_runs = 0;
    for (int run = 0; run < *runs; ++run) {
        testing::TempDir dir;
        const fs::path store_root = dir.path() / "workspace-store";
        PacketMatter m = prepare(store_root);
        ASSERT_TRUE(kill_apply_after(dir.path(), m.runtime->store_root, std::chrono::microseconds(delay_us(random))));

        // The next apply under the lock repairs whatever the kill left.
        auto next = apply_review_packet(*m.runtime, "packet-1", {});
        if (!next && next.error().message == workspace::kInterruptedApplyUndone) {
            ++undone_runs;
            const bool clean = tree(m.source) == m.before && packet_status(*m.runtime) == "ready_for_review";
            if (!clean) ++bad_runs;
            next = apply_review_packet(*m.runtime, "packet-1", {});
        }
        const bool child_finished = !next && next.error().kind == wire::IpcErrorDto::Kind::GateBlocked;
        const bool applied =
            (next.has_value() || child_finished) && tree(m.source) == m.after && packet_status(*m.runtime) == "applied";
        // A kill while the workspace's versioning store was first being made
        // leaves no half-made repository: it is made under a name of its own
        // and renamed into place whole, so the next apply opens the store.
        if (!applied) {
            ++bad_runs;
            ADD_FAILURE() << "run " << run << ": "
                          << (next ? "applied" : wire::to_compact_json(wire::to_value(next.error()))) << ", status "
                          << packet_status(*m.runtime);
        }
    }
    std::cout << fmt::format("{} runs, {} interrupted mid-apply and undone, {} with lost or half-applied data\n", *runs,
                             undone_runs, bad_runs);
    EXPECT_EQ(bad_runs, 0);
}

// The same kills, followed by a restart instead of an apply: the start-up
// leaves the tree before or fully after the packet, never half, and an edit
// made after the restart survives the next apply.
TEST(ApplyCrash, ARestartAfterAKillLeavesNoHalfApplyAndKeepsLaterEdits) {
    // Half the kills of the test above: each is followed by a whole start.
    const auto configured = testing::crash_runs(8);
    ASSERT_TRUE(configured.has_value()) << configured.error();
    const int runs = std::max(1, *configured / 2);
    std::mt19937 random(tavrins::testing::test_seed());
    std::uniform_int_distribution<long> delay_us(0, 60000);
    for (int run = 0; run < runs; ++run) {
        testing::TempDir dir;
        const fs::path store_root = dir.path() / "workspace-store";
        PacketMatter m = prepare(store_root);
        ASSERT_TRUE(kill_apply_after(dir.path(), store_root, std::chrono::microseconds(delay_us(random))));

        m.runtime.reset();
        auto restarted = shell::build_app_runtime(store_root);
        ASSERT_TRUE(restarted.has_value());
        const auto now = tree(m.source);
        EXPECT_TRUE(now == m.before || now == m.after) << "run " << run << " left the tree half-applied";
        write_file(m.source / "mine.txt", "typed after the restart");
        (void)apply_review_packet(**restarted, "packet-1", {});
        EXPECT_EQ(testing::read_file(m.source / "mine.txt"), "typed after the restart") << "run " << run;
    }
}

}  // namespace
}  // namespace tavrins::app::review_packet
