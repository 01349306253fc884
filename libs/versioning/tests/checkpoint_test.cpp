#include "tavrins/versioning/checkpoint.hpp"

#include <sys/resource.h>

#include <csignal>
#include <random>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "tavrins/versioning/file_tree.hpp"
#include "tavrins/versioning/record_files.hpp"
#include "test_support.hpp"

namespace tavrins::versioning {
namespace {
namespace fs = std::filesystem;
using testing::read_file;
using testing::TempDir;
using testing::write_file;

class CheckpointTest : public testing::StoreTest {
protected:
    void SetUp() override {
        StoreTest::SetUp();
        write_file(source / "a.txt", "abc");
    }

    NewCheckpoint request(std::string id, std::uint64_t sequence, std::string device = "device-local-install") {
        return NewCheckpoint{
            .checkpoint_id = id,
            .oplog_id = id + "-oplog",
            .workspace_id = "ws-1",
            .originating_device = std::move(device),
            .audit_ref = id + "-audit",
            .source_tree = source,
            .structured_state_ref = "structured/initial-import.json",
            .agent_memory_ref = "agent-memory/initial-import.json",
            .thread_context_ref = "threads/initial-import.json",
            .audit_refs = {id + "-audit"},
            .parent = std::nullopt,
            .pre = std::nullopt,
            .device_sequence = sequence,
            .at_unix_millis = 1767225600000,
            .db_event_position = 0,
            .schema_version = 3,
            .kind = OplogKind::Import,
        };
    }

    void append_line(const StoredOplogEntry& entry) { ASSERT_TRUE(append_oplog_entry(store, entry).has_value()); }
};

TEST_F(CheckpointTest, FirstCheckpointWritesSnapshotManifestAndLogLine) {
    auto next = next_device_sequence(store, "any-device");
    ASSERT_TRUE(next.has_value());
    EXPECT_EQ(*next, 1U);

    auto created = create_checkpoint(store, request("cp-1", 1));
    ASSERT_TRUE(created.has_value()) << created.error().message();
    const VersioningLayout l = layout_of(store);
    EXPECT_EQ(created->manifest.file_tree_ref, file_tree_ref(source).value_or(""));
    EXPECT_TRUE(fs::is_directory(l.file_trees / created->manifest.file_tree_ref));
    EXPECT_EQ(read_file(l.checkpoints / "cp-1" / "manifest.json"), wire::to_json_pretty(created->manifest));
    EXPECT_FALSE(fs::exists(l.checkpoints / "cp-1" / "manifest.tmp"));
    EXPECT_EQ(read_file(l.oplog),
              R"({"id":"cp-1-oplog","parent":null,"workspace":"ws-1","originating_device":"device-local-install",)"
              R"("device_sequence":1,"kind":"Import","at_unix_millis":1767225600000,"pre":null,"post":"cp-1",)"
              R"("audit_ref":"cp-1-audit"})"
              "\n");
    EXPECT_EQ(created->oplog_entry.post, "cp-1");

    auto back = read_checkpoint_manifest(store, "cp-1");
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(*back, created->manifest);
    EXPECT_EQ(next_device_sequence(store, "device-local-install").value_or(0), 2U);
}

TEST_F(CheckpointTest, SequenceMustBeTheDevicesNext) {
    ASSERT_TRUE(create_checkpoint(store, request("cp-1", 1)).has_value());
    for (const std::uint64_t wrong : {3U, 1U}) {
        auto r = create_checkpoint(store, request("cp-x", wrong));
        ASSERT_FALSE(r.has_value());
        EXPECT_EQ(
            r.error().message(),
            "invalid versioning layout: device sequence must increase for device-local-install: expected 2, found " +
                std::to_string(wrong));
    }
    EXPECT_FALSE(fs::exists(layout_of(store).checkpoints / "cp-x"));
}

TEST_F(CheckpointTest, OtherDevicesAndUntidyLinesDoNotDisturbTheCount) {
    const std::string other =
        wire::to_json(StoredOplogEntry{"o", {}, "w", "device-other", 40, "Import", 1, {}, "p", "a"});
    const std::string mine =
        wire::to_json(StoredOplogEntry{"o", {}, "w", "device-local-install", 4, "Whatever", 1, {}, "p", "a"});
    write_file(layout_of(store).oplog, other + "\n\n   \r\n" + mine);  // no final line feed
    EXPECT_EQ(next_device_sequence(store, "device-local-install").value_or(0), 5U);
    EXPECT_EQ(next_device_sequence(store, "device-new").value_or(0), 1U);

    auto blank = next_device_sequence(store, "  ");
    ASSERT_FALSE(blank.has_value());
    EXPECT_EQ(blank.error().message(), "invalid versioning layout: checkpoint missing originating device");

    ASSERT_TRUE(create_checkpoint(store, request("cp-5", 5)).has_value());
    auto entries = read_oplog(store);
    ASSERT_TRUE(entries.has_value());
    EXPECT_EQ(entries->size(), 3U);
    EXPECT_EQ(entries->back().post, "cp-5");
}

// What a power loss during an append leaves: the last line cut short, with
// no line feed. It is no entry; the next append drops it, keeps every other
// line and says so.
TEST_F(CheckpointTest, ATornLastLogLineIsDroppedByTheNextAppend) {
    ASSERT_TRUE(create_checkpoint(store, request("cp-1", 1)).has_value());
    const fs::path oplog = layout_of(store).oplog;
    const std::string first_line = read_file(oplog);
    ASSERT_TRUE(create_checkpoint(store, request("cp-2", 2)).has_value());
    const std::string whole = read_file(oplog);
    write_file(oplog, whole.substr(0, whole.size() - 10));

    ASSERT_EQ(read_oplog(store).value().size(), 1U);
    EXPECT_EQ(next_device_sequence(store, "device-local-install").value_or(0), 2U);
    ::testing::internal::CaptureStderr();
    auto again = create_checkpoint(store, request("cp-2b", 2));
    const std::string said = ::testing::internal::GetCapturedStderr();
    ASSERT_TRUE(again.has_value()) << again.error().message();
    EXPECT_NE(said.find("dropped the torn last line of " + oplog.string()), std::string::npos) << said;
    const std::string log = read_file(oplog);
    EXPECT_TRUE(log.starts_with(first_line)) << log;
    EXPECT_EQ(log.substr(first_line.size()), wire::to_json(into_stored(again->oplog_entry)) + "\n");
    EXPECT_EQ(next_device_sequence(store, "device-local-install").value_or(0), 3U);
}

// Any other line that does not read fails the read, and every checkpoint
// after it, naming the log and the line; nothing is written. Bytes that are
// no UTF-8 are named so too, with the system's text for them.
TEST_F(CheckpointTest, AMalformedLogLineFailsNamingTheLog) {
    const std::string good =
        wire::to_json(StoredOplogEntry{"o", {}, "w", "device-local-install", 1, "Import", 1, {}, "p", "a"});
    // 200 bytes of noise from a fixed seed, as a damaged disk or a stray
    // write might leave them.
    std::mt19937 noise(69);
    std::string random_bytes(200, '\0');
    for (char& byte : random_bytes) byte = static_cast<char>(noise() & 0xFF);
    const struct {
        std::string text;
        std::size_t line;
        std::string_view kind;
    } cases[] = {
        {good + "\n{\"id\":\n" + good + "\n", 2, "json"},          // in the middle
        {"garbage\n" + good, 1, "json"},                           // before a last line that reads
        {good + "\n{\"id\":\n", 2, "json"},                        // last, but with its line feed
        {good + "\n{\"id\": 3}\n", 2, "json"},                     // JSON, but no entry
        {good + "\n" + random_bytes + "\n", 2, "io"},              // noise appended
        {good + "\n\n" + good + "\xC3\n" + good + "\n", 3, "io"},  // a character cut short
    };
    const fs::path oplog = layout_of(store).oplog;
    for (const auto& c : cases) {
        write_file(oplog, c.text);
        // A line that does not read names the log and the line before the
        // reader's text; bytes that are no text name them after the system's.
        const std::string prefix =
            c.kind == "json"
                ? fmt::format("versioning json error: {} line {}: ", oplog.string(), c.line)
                : fmt::format("versioning io error: {}: {} line {}",
                              std::make_error_code(std::errc::illegal_byte_sequence).message(), oplog.string(), c.line);
        auto read = read_oplog(store);
        ASSERT_FALSE(read.has_value()) << c.text;
        EXPECT_TRUE(read.error().message().starts_with(prefix)) << read.error().message();
        auto made = create_checkpoint(store, request("cp-2", 2));
        ASSERT_FALSE(made.has_value()) << c.text;
        EXPECT_EQ(made.error(), read.error());
        EXPECT_EQ(read_file(oplog), c.text);
    }
}

TEST_F(CheckpointTest, SourceThatIsNoFolderCreatesNothing) {
    write_file(tmp.path() / "file", "x");
    auto r = create_checkpoint(store, [&] {
        auto c = request("cp-1", 1);
        c.source_tree = tmp.path() / "file";
        return c;
    }());
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().message(),
              "invalid versioning layout: source tree does not exist: " + (tmp.path() / "file").string());
    EXPECT_TRUE(fs::is_empty(layout_of(store).file_trees));
    EXPECT_FALSE(fs::exists(layout_of(store).oplog));
}

TEST_F(CheckpointTest, UnchangedTreeSharesTheSnapshot) {
    auto first = create_checkpoint(store, request("cp-1", 1));
    auto second = create_checkpoint(store, request("cp-2", 2));
    ASSERT_TRUE(first.has_value() && second.has_value());
    EXPECT_EQ(first->manifest.file_tree_ref, second->manifest.file_tree_ref);
    // One snapshot folder (and its digest manifest beside it).
    std::size_t folders = 0;
    for (const auto& e : fs::directory_iterator(layout_of(store).file_trees)) folders += e.is_directory() ? 1 : 0;
    EXPECT_EQ(folders, 1u);
}

// An id that cannot be one folder name is refused by name; one with a NUL
// (at which the system would end the path, at the folder of a checkpoint
// that exists) or too long for any folder is read as an unknown one, as is
// an id that could name a folder but names none. None is made under any.
TEST_F(CheckpointTest, ManifestIdsMustBeOneFolderName) {
    ASSERT_TRUE(create_checkpoint(store, request("cp-1", 1)).has_value());
    // An unknown id names the manifest it looked for; one that could not be
    // a folder's name names only the folder of checkpoints, repeating nothing
    // of the id.
    const std::string unknown = "versioning io error: No such file or directory: ";
    const fs::path checkpoints = layout_of(store).checkpoints;
    const auto unknown_at = [&](const fs::path& path) { return unknown + path.string(); };
    const std::pair<std::string, std::string> cases[] = {
        {"", "invalid versioning layout: invalid checkpoint id: "},
        {".", "invalid versioning layout: invalid checkpoint id: ."},
        {"..", "invalid versioning layout: invalid checkpoint id: .."},
        {"a/b", "invalid versioning layout: invalid checkpoint id: a/b"},
        {"a\\b", "invalid versioning layout: invalid checkpoint id: a\\b"},
        {"../..", "invalid versioning layout: invalid checkpoint id: ../.."},
        {"cp-1/", "invalid versioning layout: invalid checkpoint id: cp-1/"},
        {std::string("cp-1\0x", 6), unknown_at(checkpoints)},
        {std::string(256, 'a'), unknown_at(checkpoints)},
        {"unknown", unknown_at(checkpoints / "unknown" / "manifest.json")},
        {"cp-1 ", unknown_at(checkpoints / "cp-1 " / "manifest.json")},
    };
    for (const auto& [id, message] : cases) {
        auto r = read_checkpoint_manifest(store, id);
        ASSERT_FALSE(r.has_value()) << id;
        EXPECT_EQ(r.error().message(), message) << id;
        EXPECT_EQ(r.error().kind(),
                  message.starts_with(unknown) ? VersioningError::Kind::Io : VersioningError::Kind::InvalidLayout)
            << id;
    }
    EXPECT_EQ(read_checkpoint_manifest(store, "cp-1").value().id, "cp-1");
    const std::string ids[] = {"", ".", "..", "a/b", "a\\b", "../..", std::string("cp-1\0x", 6), std::string(256, 'a')};
    for (const auto& id : ids) {
        auto made = create_checkpoint(store, request(id, 2));
        ASSERT_FALSE(made.has_value()) << id;
        EXPECT_EQ(made.error().message(), "invalid versioning layout: invalid checkpoint id: " + id);
    }
    EXPECT_EQ(next_device_sequence(store, "device-local-install").value(), 2U);
}

TEST(ValidateCheckpointComposite, ReportsTheFirstGapInOrder) {
    const CheckpointManifest whole{"c", "d", 1, "r", "s", "a", "t", 0, 3, {"x"}};
    EXPECT_TRUE(validate_checkpoint_composite(whole).has_value());
    struct Case {
        void (*change)(CheckpointManifest&);
        std::string message;
    };
    const Case cases[] = {
        {[](auto& m) { m.originating_device = " \t", m.device_sequence = 0; },
         "checkpoint c missing originating device"},
        {[](auto& m) { m.device_sequence = 0; }, "checkpoint c missing device sequence"},
        {[](auto& m) { m.file_tree_ref = ""; }, "checkpoint c missing composite file tree ref"},
        {[](auto& m) { m.structured_state_ref = ""; }, "checkpoint c missing composite structured state ref"},
        {[](auto& m) { m.agent_memory_ref = "\xE3\x80\x80"; }, "checkpoint c missing composite agent memory ref"},
        {[](auto& m) { m.thread_context_ref = " "; }, "checkpoint c missing composite thread context ref"},
        {[](auto& m) { m.schema_version = 0; }, "checkpoint c missing composite schema version"},
        {[](auto& m) { m.audit_refs.clear(); }, "checkpoint c missing composite audit refs"},
    };
    for (const Case& c : cases) {
        auto m = whole;
        c.change(m);
        auto r = validate_checkpoint_composite(m);
        ASSERT_FALSE(r.has_value()) << c.message;
        EXPECT_EQ(r.error().message(), "invalid versioning layout: " + c.message);
    }
}

// The file-size limit makes the kernel cut the log line short, as a full
// disk would; it works for root too.
TEST_F(CheckpointTest, AShortLogWriteIsCutBackSoTheNextCheckpointSucceeds) {
    ASSERT_TRUE(create_checkpoint(store, request("cp-1", 1)).has_value());
    const fs::path oplog = layout_of(store).oplog;
    write_file(oplog, read_file(oplog) + std::string(4096, '\n'));
    const std::string before = read_file(oplog);

    rlimit original{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &original), 0);
    auto* previous = std::signal(SIGXFSZ, SIG_IGN);
    rlimit limited = original;
    limited.rlim_cur = before.size() + 10;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limited), 0);
    auto failed = create_checkpoint(store, request("cp-2", 2));
    ::setrlimit(RLIMIT_FSIZE, &original);
    std::signal(SIGXFSZ, previous);

    ASSERT_FALSE(failed.has_value());
    EXPECT_EQ(failed.error().kind(), VersioningError::Kind::Io);
    EXPECT_EQ(read_file(oplog), before);
    // The manifest exists without a log line, so the same request goes again.
    auto retried = create_checkpoint(store, request("cp-2", 2));
    ASSERT_TRUE(retried.has_value()) << retried.error().message();
    EXPECT_EQ(next_device_sequence(store, "device-local-install").value_or(0), 3U);
}

}  // namespace
}  // namespace tavrins::versioning
