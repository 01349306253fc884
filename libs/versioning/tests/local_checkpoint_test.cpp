/*
 * Runs `create_local_checkpoint` with clocks the tests control and checks the identifiers it
 * builds, the device sequence it takes and what is left after a failure. The sequence comes from
 * the operation log, which the fixture can fill with lines of its own, and the clock is asked
 * after that log was read. Several tests lean on this order: one starts a second writer from
 * inside the clock, another breaks log and clock together to see which error wins. The fixture
 * puts one file in the managed folder, as a checkpoint needs a source tree.
 */
#include "tavrins/versioning/local_checkpoint.hpp"

#include <chrono>
#include <future>

#include <gtest/gtest.h>

#include "tavrins/platform/clock.hpp"
#include "tavrins/versioning/record_files.hpp"
#include "test_support.hpp"

namespace tavrins::versioning {
namespace {
namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::TempDir;

// Gives the same time on each call. `ms` is captured by value, so the clock stays valid after this
// function has returned.
UnixMillisClock fixed_clock(std::int64_t ms) {
    return [ms]() -> std::expected<std::int64_t, platform::PlatformError> { return ms; };
}

class LocalCheckpointTest : public testing::StoreTest {
protected:
    void SetUp() override {
        StoreTest::SetUp();
        testing::write_file(workspace.managed_path / "a.txt", "abc");
    }
    // Adds a bare log line with no checkpoint behind it, to set the sequence a device has reached.
    // A failed ASSERT in here ends this helper, not the test that called it.
    void log_line(std::string device, std::uint64_t sequence) {
        ASSERT_TRUE(
            append_oplog_entry(store, {"o", {}, "ws-42", std::move(device), sequence, "Import", 1, {}, "p", "a"})
                .has_value());
    }
    // The last value, "ws-42-current", is what a new log entry carries as `pre`.
    WorkspaceCheckpointContext workspace{"ws-42", source, "ws-42-initial", "ws-42-current"};
};

TEST_F(LocalCheckpointTest, BuildsEveryIdentifierFromWorkspaceBaseAndStamp) {
    // Sequences are counted per device: the local device stands at 6, so the next is 7, whatever
    // the 99 of the other device.
    log_line("device-local-install", 6);
    log_line("device-elsewhere", 99);
    const std::string base = "save-point-08cf0b07b5709128";
    auto created = create_local_checkpoint(store, workspace, base, fixed_clock(1767225600000));
    ASSERT_TRUE(created.has_value());

    // Workspace, base, clock stamp and device sequence, joined by hyphens; the audit and log ids
    // add their own ending to this.
    const std::string id = "ws-42-save-point-08cf0b07b5709128-1767225600000-7";
    const CheckpointManifest& m = created->manifest;
    EXPECT_EQ(m.id, id);
    EXPECT_EQ(m.originating_device, "device-local-install");
    EXPECT_EQ(m.device_sequence, 7U);
    // The three state references are built from workspace and base, without stamp or sequence.
    EXPECT_EQ(m.structured_state_ref, "structured/ws-42/save-point-08cf0b07b5709128.json");
    EXPECT_EQ(m.agent_memory_ref, "agent-memory/ws-42/save-point-08cf0b07b5709128.json");
    EXPECT_EQ(m.thread_context_ref, "threads/ws-42/save-point-08cf0b07b5709128.json");
    EXPECT_EQ(m.db_event_position, 0U);
    EXPECT_EQ(m.schema_version, 3U);
    EXPECT_EQ(m.audit_refs, std::vector<std::string>{id + "-audit"});

    const OplogEntry& e = created->oplog_entry;
    EXPECT_EQ(e.id, id + "-oplog");
    EXPECT_EQ(e.audit_ref, id + "-audit");
    EXPECT_EQ(e.kind, OplogKind::ManualEdit);
    EXPECT_EQ(e.pre, std::optional<std::string>("ws-42-current"));
    // The parent stays empty even though the log already holds two lines.
    EXPECT_FALSE(e.parent.has_value());
    EXPECT_EQ(e.at_unix_millis, 1767225600000);
    EXPECT_EQ(read_checkpoint_manifest(store, id).value(), m);
}

TEST_F(LocalCheckpointTest, SameMillisecondGivesDifferentIdsAndTheFirstIsOne) {
    // A line of another device does not count here, so the first local checkpoint gets 1 and not
    // 51.
    log_line("device-elsewhere", 50);
    auto first = create_local_checkpoint(store, workspace, "b", fixed_clock(5));
    auto second = create_local_checkpoint(store, workspace, "b", fixed_clock(5));
    ASSERT_TRUE(first.has_value() && second.has_value());
    EXPECT_EQ(first->manifest.id, "ws-42-b-5-1");
    EXPECT_EQ(second->manifest.id, "ws-42-b-5-2");
    // Same base, same references: two checkpoints can share them while their ids differ.
    EXPECT_EQ(first->manifest.structured_state_ref, second->manifest.structured_state_ref);
}

// A second writer of the store that starts after the sequence was read (here
// from inside the first one's clock) waits until the first has logged its
// checkpoint, and then takes the next number: neither is refused.
TEST_F(LocalCheckpointTest, AWriterBetweenTheSequenceAndTheLogWaitsForTheNextNumber) {
    std::future<std::expected<CreatedCheckpoint, LocalCheckpointError>> other;
    // Starts as `ready`, so the check for `timeout` below also fails if the clock was never asked.
    std::future_status while_first_ran = std::future_status::ready;
    const UnixMillisClock letting_another_in = [&]() -> std::expected<std::int64_t, platform::PlatformError> {
        // `launch::async` forces a thread of its own; a deferred call would not start until `get`
        // and would prove nothing.
        other = std::async(std::launch::async,
                           [&] { return create_local_checkpoint(store, workspace, "other", fixed_clock(7)); });
        // A bounded wait: the other writer cannot finish before this clock returns, so `get` here
        // would hang both.
        while_first_ran = other.wait_for(200ms);
        return 5;
    };
    auto first = create_local_checkpoint(store, workspace, "first", letting_another_in);
    auto second = other.get();
    EXPECT_EQ(while_first_ran, std::future_status::timeout);
    ASSERT_TRUE(first.has_value() && second.has_value());
    EXPECT_EQ(first->manifest.id, "ws-42-first-5-1");
    EXPECT_EQ(second->manifest.id, "ws-42-other-7-2");
    EXPECT_EQ(next_device_sequence(store, LOCAL_DEVICE_ID).value_or(0), 3u);
}

TEST_F(LocalCheckpointTest, FailuresKeepTheirSourceAndWriteNothing) {
    // A clock set before the epoch fails as the platform's clock does.
    const UnixMillisClock broken = [] { return platform::unix_ms(std::chrono::system_clock::time_point(-1ms)); };
    auto clock_failed = create_local_checkpoint(store, workspace, "b", broken);
    ASSERT_FALSE(clock_failed.has_value());
    // The clock's own error is carried inside the result unchanged.
    EXPECT_EQ(clock_failed.error(), LocalCheckpointError(broken().error()));
    EXPECT_FALSE(fs::exists(layout_of(store).oplog));

    // Gives a text for the other alternative too, so that a wrong kind of error fails the
    // comparison instead of reading a null pointer.
    const auto store_message = [](const LocalCheckpointError& error) {
        const auto* failed = std::get_if<VersioningError>(&error);
        return failed != nullptr ? failed->message() : std::string("not a versioning error");
    };
    testing::write_file(layout_of(store).oplog, "{\n");
    auto log_broken = create_local_checkpoint(store, workspace, "b", broken);
    ASSERT_FALSE(log_broken.has_value());
    // The sequence is read first, so a broken log wins over a broken clock.
    EXPECT_TRUE(store_message(log_broken.error()).starts_with("versioning json error: "))
        << store_message(log_broken.error());
    // The failure came before any file tree was stored.
    EXPECT_TRUE(fs::is_empty(layout_of(store).file_trees));

    // The broken log must go, or its error would again come before the one about the source tree.
    fs::remove(layout_of(store).oplog);
    fs::remove_all(workspace.managed_path);
    auto no_source = create_local_checkpoint(store, workspace, "b", fixed_clock(1));
    ASSERT_FALSE(no_source.has_value());
    EXPECT_EQ(store_message(no_source.error()),
              "invalid versioning layout: source tree does not exist: " + workspace.managed_path.string());
}

}  // namespace
}  // namespace tavrins::versioning
