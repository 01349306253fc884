// Kill -9 in the middle of the discard of an applied 200-file packet, at
// each point where what the discard leaves on disk changes and at random
// moments, then a restart: the packet's status, the workspace row's current
// checkpoint and the tree agree, and a retried discard completes.
//
// The discard runs in a child process, this same test binary started again
// with only the child test selected. TAVRINS_CRASH_RUNS sets the number of
// randomly timed kills (default 4).
#include <signal.h>
#include <sys/wait.h>

#include <cstdlib>
#include <map>
#include <random>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "packet_matter.hpp"
#include "review_packet/apply.hpp"
#include "review_packet/apply_inputs.hpp"
#include "review_packet/discard.hpp"
#include "review_packet/loading.hpp"
#include "runtime/app_runtime.hpp"
#include "runtime/workspace_rows.hpp"
#include "shell/startup.hpp"
#include "tavrins/testing/child_test.hpp"
#include "tavrins/testing/crash_runs.hpp"
#include "tavrins/testing/seed.hpp"
#include "workspace_fixture.hpp"

namespace tavrins::app::review_packet {
namespace {

namespace fs = std::filesystem;
using testing::write_file;
const auto tree = testing::tree_snapshot;

constexpr std::string_view kVariable = "TAVRINS_DISCARD_CRASH";
constexpr std::string_view kChild = "DiscardCrashChild.RunsOneDiscard";
constexpr int kEdited = 120;  // files the packet changes
constexpr int kCreated = 80;  // files it adds

std::string old_text(int i) { return fmt::format("{:03} old {}", i, std::string(2000, 'o')); }
std::string new_text(int i) { return fmt::format("{:03} new {}", i, std::string(2000, 'n')); }
std::string file_name(int i) {
    return i < kEdited ? fmt::format("doc-{:03}.txt", i) : fmt::format("new/doc-{:03}.txt", i);
}

// The child: "<kill point>|<store root>", the point empty for a kill from
// outside. It opens the store as a start does (nothing is left over to
// recover), arms the point, marks that the discard begins and runs it.
TEST(DiscardCrashChild, RunsOneDiscard) {
    const char* spec = std::getenv(kVariable.data());
    if (spec == nullptr) GTEST_SKIP() << "only run as the crash test's child";
    const std::string text(spec);
    const std::string point = text.substr(0, text.find('|'));
    const fs::path store = text.substr(text.find('|') + 1);
    auto runtime = runtime::initialize_app_runtime(store);
    if (!runtime) std::_Exit(2);
    if (!point.empty() && !(*runtime)->apply_failure_injection.with([&](auto& slot) { slot = point; })) std::_Exit(2);
    write_file(store.parent_path() / "child-started", "");
    auto discarded = discard_review_packet(**runtime, "packet-1");
    std::_Exit(discarded ? 0 : 3);
}

// A workspace with the packet applied: the tree and both checkpoints of
// each side of the discard.
struct Matter : PacketMatter {
    std::string pre;
    std::string post;
};

Matter prepare_applied(const fs::path& store_root) {
    Matter m{
        prepare_packet_matter(
            store_root,
            {.edited = kEdited, .created = kCreated, .name = file_name, .old_text = old_text, .new_text = new_text}),
        {},
        {}};
    EXPECT_TRUE(apply_review_packet(*m.runtime, "packet-1", {}).has_value());
    EXPECT_EQ(tree(m.source), m.after);
    auto loaded = load_review_packet(*m.runtime, "packet-1", ReadinessGate::Off);
    EXPECT_TRUE(loaded.has_value() && loaded->payload.last_apply && loaded->payload.last_apply->post_checkpoint_id);
    if (loaded && loaded->payload.last_apply) {
        m.pre = loaded->payload.last_apply->pre_checkpoint_id;
        m.post = loaded->payload.last_apply->post_checkpoint_id.value_or("");
    }
    return m;
}

std::string child_spec(const Matter& m, std::string_view point) {
    return fmt::format("{}|{}", point, m.store_root.string());
}

std::string packet_status(const runtime::AppRuntime& runtime) {
    auto row =
        runtime.store_database.fetch_optional("SELECT status FROM review_packets WHERE review_packet_id = 'packet-1'");
    return row && *row ? (*row)->text(0).value_or("?") : "?";
}

std::string current_checkpoint(const runtime::AppRuntime& runtime) {
    auto record = runtime::load_workspace_row(runtime, "ws-1");
    return record ? record->current_checkpoint_id : "?";
}

std::vector<fs::path> intents_left(const Matter& m) {
    std::vector<fs::path> found;
    std::error_code ec;
    const fs::path tokens = m.source.parent_path() / ".tavrins" / "versioning" / "writeback_tokens";
    for (fs::directory_iterator it(tokens, ec), end; !ec && it != end; it.increment(ec)) {
        if (it->path().filename().string().starts_with("discard-")) found.push_back(it->path());
    }
    return found;
}

// The three that must agree, read after a restart: discarded with the row
// and the tree at the pre-apply checkpoint, or applied with both at the
// post-apply one. Then a retried discard completes. Returns the status the
// restart found.
std::string expect_agreement_then_retry(Matter& m, const std::string& label) {
    m.runtime.reset();
    auto restarted = shell::build_app_runtime(m.store_root);
    EXPECT_TRUE(restarted.has_value()) << label;
    if (!restarted) return "?";
    runtime::AppRuntime& runtime = **restarted;
    const std::string status = packet_status(runtime);
    if (status == "discarded") {
        EXPECT_EQ(current_checkpoint(runtime), m.pre) << label;
        EXPECT_TRUE(tree(m.source) == m.before) << label << ": discarded, but the tree is not the pre-apply one";
    } else {
        EXPECT_EQ(status, "applied") << label;
        EXPECT_EQ(current_checkpoint(runtime), m.post) << label;
        EXPECT_TRUE(tree(m.source) == m.after) << label << ": applied, but the tree is not the post-apply one";
    }
    EXPECT_TRUE(intents_left(m).empty()) << label;

    auto retried = discard_review_packet(runtime, "packet-1");
    EXPECT_TRUE(retried.has_value()) << label << ": "
                                     << (retried ? "" : wire::to_compact_json(wire::to_value(retried.error())));
    EXPECT_EQ(packet_status(runtime), "discarded") << label;
    EXPECT_EQ(current_checkpoint(runtime), m.pre) << label;
    EXPECT_TRUE(tree(m.source) == m.before) << label;
    EXPECT_TRUE(intents_left(m).empty()) << label;
    return status;
}

// Runs the child's discard armed to die at `point`; true when it died there.
bool killed_at(const Matter& m, std::string_view point) {
    const pid_t child = testing::start_child_test(kChild, kVariable, child_spec(m, point));
    if (child <= 0) return false;
    int status = 0;
    ::waitpid(child, &status, 0);
    return WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
}

struct KillPoint {
    const char* name;
    std::string_view point;
    const char* status_after_restart;  // what the start-up makes of it

    friend void PrintTo(const KillPoint& kill, std::ostream* out) { *out << kill.name; }
};

class DiscardCrash : public ::testing::TestWithParam<KillPoint> {
protected:
    testing::TempDir dir_;
};

TEST_P(DiscardCrash, TheRestartLeavesPacketRowAndTreeAgreeingAndARetryCompletes) {
    Matter m = prepare_applied(dir_.path() / "workspace-store");
    ASSERT_TRUE(killed_at(m, GetParam().point)) << "the discard never reached " << GetParam().point;
    // What the kill left: the rows not yet moved (or just moved), and the intent.
    EXPECT_EQ(intents_left(m).size(), 1U);
    EXPECT_EQ(expect_agreement_then_retry(m, GetParam().name), GetParam().status_after_restart);
}

INSTANTIATE_TEST_SUITE_P(EachPoint, DiscardCrash,
                         ::testing::Values(
                             // The tree is still the post-apply one: the packet stays applied.
                             KillPoint{"AfterIntent", kKillAfterDiscardIntent, "applied"},
                             // The tree is back, the rows are not: the start-up completes the discard.
                             KillPoint{"AfterRestore", kKillAfterDiscardRestore, "discarded"},
                             // Only the intent was left to remove.
                             KillPoint{"AfterRows", kKillAfterDiscardRows, "discarded"}),
                         [](const auto& info) { return std::string(info.param.name); });

// The same, killed from outside at random moments of the discard, the
// middle of its restore included.
TEST(DiscardCrashTimed, AKillAnywhereLeavesPacketRowAndTreeAgreeing) {
    const auto runs = testing::crash_runs(4);
    ASSERT_TRUE(runs.has_value()) << runs.error();
    std::mt19937 random(tavrins::testing::test_seed());
    std::chrono::microseconds duration{};
    {
        testing::TempDir dir;
        Matter m = prepare_applied(dir.path() / "workspace-store");
        auto timed = testing::time_child_test(kChild, kVariable, child_spec(m, ""), dir.path() / "child-started");
        ASSERT_TRUE(timed.has_value());
        duration = *timed;
        EXPECT_EQ(packet_status(*m.runtime), "discarded");
        EXPECT_TRUE(tree(m.source) == m.before);
    }
    std::uniform_int_distribution<long> delay_us(0, duration.count());
    for (int run = 0; run < *runs; ++run) {
        testing::TempDir dir;
        Matter m = prepare_applied(dir.path() / "workspace-store");
        ASSERT_TRUE(testing::kill_child_test_after(kChild, kVariable, child_spec(m, ""), dir.path() / "child-started",
                                                   std::chrono::microseconds(delay_us(random))));
        (void)expect_agreement_then_retry(m, fmt::format("run {}", run));
    }
}

// A discard cut off after its restore by a program that kept no intent:
// the tree is the pre-apply one while the row and the packet still say
// applied. A retry is not refused as a moved base; it restores again and
// completes.
TEST(DiscardCrashWithoutIntent, ARetryCompletesADiscardCutOffAfterItsRestore) {
    testing::TempDir dir;
    Matter m = prepare_applied(dir.path() / "workspace-store");
    ASSERT_TRUE(killed_at(m, kKillAfterDiscardRestore));
    for (const fs::path& intent : intents_left(m)) fs::remove(intent);
    ASSERT_EQ(packet_status(*m.runtime), "applied");
    ASSERT_EQ(current_checkpoint(*m.runtime), m.post);
    ASSERT_TRUE(tree(m.source) == m.before);

    auto retried = discard_review_packet(*m.runtime, "packet-1");
    ASSERT_TRUE(retried.has_value()) << wire::to_compact_json(wire::to_value(retried.error()));
    EXPECT_EQ(packet_status(*m.runtime), "discarded");
    EXPECT_EQ(current_checkpoint(*m.runtime), m.pre);
    EXPECT_TRUE(tree(m.source) == m.before);
}

}  // namespace
}  // namespace tavrins::app::review_packet
