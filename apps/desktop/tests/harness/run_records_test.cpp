/*
 * Checks how run records are kept on disk and brought back after a restart. A save turns the
 * workspace and run ids into path components and writes pretty JSON to
 * harness-runs/<workspace>/<run>.json. A load reads the files at that depth, passes over what is
 * not a record and marks unfinished runs as interrupted, without touching the files. Restoring
 * then puts the loaded runs into the runtime's registry by run id. Apart from the last, the tests
 * that touch the disk work in a temporary folder of their own.
 */
#include "harness/run_records.hpp"

#include <algorithm>
#include <array>
#include <latch>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "harness/harness_runtime.hpp"
#include "harness_test_controller.hpp"
#include "tavrins/platform/durable_changes.hpp"
#include "tavrins/testing/files.hpp"
#include "tavrins/testing/write_order.hpp"

namespace tavrins::app::harness {
namespace {

namespace fs = std::filesystem;
using testing::read_file;
using testing::TempDir;
using testing::write_file;

// The two ids decide where the record is saved; state and active decide what a load makes of it.
// Fields not set here keep their defaults.
WorkerRunDto record(std::string workspace, std::string run, RunStateDto state, bool active) {
    WorkerRunDto r;
    r.workspace_id = std::move(workspace);
    r.run_id = std::move(run);
    r.state = state;
    r.active = active;
    r.title = "T";
    return r;
}

TEST(SanitizePathComponent, ReplacesEachOtherCharacterOnce) {
    // One underscore stands for one character, not one byte: the two bytes C3 A4 give "_", and the
    // four-byte character between x and y gives "x_y". An empty name, "." and ".." cannot name a
    // file of their own, so they become "_" as well, while "..." is an ordinary name.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"run-1700000000000-2", "run-1700000000000-2"},
        {"a.b_C-9", "a.b_C-9"},
        {"a b/c", "a_b_c"},
        {"\xC3\xA4", "_"},
        {"x\xF0\x9F\x98\x80y", "x_y"},
        {"ws:1", "ws_1"},
        {"", "_"},
        {".", "_"},
        {"..", "_"},
        {"...", "..."},
    };
    for (const auto& [in, want] : cases) EXPECT_EQ(sanitize_path_component(in), want) << in;
}

TEST(SaveRunRecord, WritesThePrettyRecordOneLevelBelowItsWorkspace) {
    TempDir dir;
    // Both ids hold a character that gets replaced. Only the path changes; the record inside keeps
    // the ids as they were given.
    const auto run = record("ws/1", "run:1", RunStateDto::InProgress, true);
    ASSERT_TRUE(save_run_record(dir.path(), run));
    const auto path = dir.path() / "harness-runs" / "ws_1" / "run_1.json";
    EXPECT_EQ(run_record_path(dir.path(), run), path);
    EXPECT_EQ(read_file(path), wire::to_json_pretty(run));
    // Only the record is left behind: the temporary file was renamed.
    EXPECT_EQ(std::distance(fs::directory_iterator(path.parent_path()), fs::directory_iterator()), 1);

    // Ids that sanitise alike share the file; the later save wins.
    auto twin = record("ws/1", "run_1", RunStateDto::Completed, false);
    ASSERT_TRUE(save_run_record(dir.path(), twin));
    EXPECT_EQ(read_file(path), wire::to_json_pretty(twin));
}

TEST(SaveRunRecord, TwoSavesAtOnceIntoANewWorkspaceFolderBothFlushTheFoldersThatNameThem) {
    // Whichever save makes the folders, each answers only once their entries
    // are on the disk: the other's flush may not have happened yet.
    TempDir dir;
    const fs::path runs = dir.path() / "harness-runs";
    // Both threads wait here until the other has arrived, so the saves start together and may race
    // to create the same folders.
    std::latch start(2);
    // Each thread writes only to its own index, so these arrays need no lock.
    std::array<std::vector<platform::WriteRecorder::Event>, 2> events;
    std::array<bool, 2> saved{};
    {
        // The threads join when this block ends. The results may be read only after that, which is
        // why the block is there.
        std::array<std::jthread, 2> savers;
        for (std::size_t i = 0; i < savers.size(); ++i) {
            savers[i] = std::jthread([&, i] {
                platform::WriteRecorder recorder;
                const platform::RecordingScope scope(recorder);
                start.arrive_and_wait();
                saved[i] = save_run_record(dir.path(),
                                           record("ws-new", fmt::format("run-{}", i), RunStateDto::InProgress, true))
                               .has_value();
                events[i] = recorder.events();
            });
        }
    }
    for (std::size_t i = 0; i < events.size(); ++i) {
        ASSERT_TRUE(saved[i]) << i;
        // Each folder's entry lies in the folder above it.
        for (const fs::path& folder : {runs, runs / "ws-new"}) {
            // Looks for a flush of the parent: the temporary folder for harness-runs, and
            // harness-runs for ws-new. Each save is judged by its own recorder, so a flush by the
            // other one does not count for it.
            const bool entry_flushed = std::ranges::any_of(events[i], [&](const platform::WriteRecorder::Event& e) {
                return e.kind == platform::WriteRecorder::Event::Kind::Flushed && e.path == folder.parent_path();
            });
            EXPECT_TRUE(entry_flushed) << "save " << i << " answered before the entry of " << folder
                                       << " was flushed:\n"
                                       << testing::shown(events[i]);
        }
        EXPECT_EQ(testing::unflushed(events[i]), "");
    }
}

TEST(SaveRunRecord, ReportsAFolderThatCannotBeCreated) {
    TempDir dir;
    // A plain file with the folder's name makes creating the folder fail, whatever rights the test
    // runs with.
    write_file(dir.path() / "harness-runs", "a file where the folder belongs");
    auto saved = save_run_record(dir.path(), record("w", "r", RunStateDto::Completed, false));
    ASSERT_FALSE(saved);
    EXPECT_EQ(saved.error().step, RunStoreError::Step::CreateFolder);
    EXPECT_TRUE(saved.error().text().starts_with("create run record folder: "));
}

TEST(LoadRunRecords, NormalisesAndSkipsWhatIsNotARecord) {
    TempDir dir;
    EXPECT_TRUE(load_run_records(dir.path()).empty());  // no harness-runs folder yet

    struct Case {
        RunStateDto saved_state;
        bool saved_active;
        RunStateDto loaded_state;
    };
    // A finished state is kept only if the record was also inactive. Completed with active still
    // set loads as Interrupted, and so does an unfinished state even when active is false.
    const std::vector<Case> cases = {
        {RunStateDto::InProgress, true, RunStateDto::Interrupted},
        {RunStateDto::Completed, false, RunStateDto::Completed},
        {RunStateDto::Completed, true, RunStateDto::Interrupted},
        {RunStateDto::WaitingForApproval, false, RunStateDto::Interrupted},
        {RunStateDto::Created, false, RunStateDto::Interrupted},
        {RunStateDto::NoChanges, false, RunStateDto::NoChanges},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        ASSERT_TRUE(save_run_record(
            dir.path(), record("ws", "run-" + std::to_string(i), cases[i].saved_state, cases[i].saved_active)));
    }
    const auto runs_dir = dir.path() / "harness-runs";
    const auto valid = wire::to_json_pretty(record("ws", "extra", RunStateDto::Failed, false));
    // From here to latin1.json nothing may load: wrong endings, a name with nothing before the
    // ending, a file one level too high, a folder, a text cut short and one with a second value
    // after it.
    write_file(runs_dir / "ws" / "left.json.tmp", valid);
    write_file(runs_dir / "ws" / "upper.JSON", valid);
    write_file(runs_dir / "ws" / ".json", valid);
    write_file(runs_dir / "plain.json", valid);
    fs::create_directories(runs_dir / "ws" / "folder.json");
    write_file(runs_dir / "ws" / "broken.json", "{\"workspaceId\":");
    write_file(runs_dir / "ws" / "trailing.json", valid + "\n{}");
    // Cutting two characters drops the line break and closing brace of the pretty text, so a key
    // can be added. Unknown keys are skipped, so what rules this file out is the lone byte E4,
    // which is not valid UTF-8.
    write_file(runs_dir / "ws" / "latin1.json", valid.substr(0, valid.size() - 2) + ",\"x\":\"\xE4\"}");
    write_file(runs_dir / "ws" / "spaces.json", valid + "\n \r\n");
    const auto before = read_file(runs_dir / "ws" / "run-0.json");

    const auto loaded = load_run_records(dir.path());
    ASSERT_EQ(loaded.size(), cases.size() + 1);  // the six saved plus "spaces.json"
    for (const auto& run : loaded) {
        EXPECT_FALSE(run.active);
        if (run.run_id == "extra") continue;
        // "run-3" gives "3" and so index 3 of the cases. "extra" has no number and would make
        // stoul throw, hence the skip above.
        const auto index = std::stoul(run.run_id.substr(4));
        EXPECT_EQ(run.state, cases[index].loaded_state) << run.run_id;
    }
    EXPECT_EQ(read_file(runs_dir / "ws" / "run-0.json"), before);  // nothing written back
}

TEST(RestoreRuns, LaterRecordWithTheSameRunIdWins) {
    testing::TestHarness h;
    // The two records differ in workspace but share a run id. The registry goes by run id alone,
    // so one entry is left, and the order of the list decides which.
    auto first = record("ws-a", "run-1", RunStateDto::Completed, false);
    auto second = record("ws-b", "run-1", RunStateDto::Failed, false);
    ASSERT_TRUE(harness::restore_runs(*h.runtime, {first, second}));
    auto restored = h.runtime->restored_run_registry.with([](auto& m) { return m; });
    ASSERT_EQ(restored->size(), 1u);
    EXPECT_EQ(restored->at("run-1").workspace_id, "ws-b");
}

}  // namespace
}  // namespace tavrins::app::harness
