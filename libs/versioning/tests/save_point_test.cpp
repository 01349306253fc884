/*
 * Tests the rule for save point names and the records kept under them, from writing to reading
 * back. The fixture puts two checkpoints, cp-1 and cp-2, into the store first, because a save
 * point naming a checkpoint the store lacks is refused. The tests then save through
 * create_save_point and look at the result twice: as a record through read_save_point, and as raw
 * bytes in the save_points folder, which shows what a refused call left on disk.
 */
#include "tavrins/versioning/save_point.hpp"

#include <gtest/gtest.h>

#include "tavrins/versioning/checkpoint.hpp"
#include "test_support.hpp"

namespace tavrins::versioning {
namespace {
namespace fs = std::filesystem;
using testing::read_file;
using testing::TempDir;
using testing::write_file;

TEST(SavePointName, Rule) {
    const std::string_view good[] = {"Draft", "a", "Before restore 08cf0b07b5709128", "a b", "\xC3\x84nderung"};
    for (const auto name : good) EXPECT_TRUE(validate_save_point_name(name).has_value()) << name;
    EXPECT_TRUE(validate_save_point_name(std::string(80, 'x')).has_value());
    // 26 three-byte characters are 78 bytes; 27 are 81.
    std::string euros;
    for (int i = 0; i < 26; ++i) euros += "\xE2\x82\xAC";
    EXPECT_TRUE(validate_save_point_name(euros).has_value());

    // The limit is 80 bytes, not characters: 27 euro signs are few characters but 81 bytes. White
    // space is refused at either end even outside ASCII, as with the no-break space C2 A0 and the
    // ideographic space E3 80 80, while the inner space of "a b" passes above. The NUL is appended
    // as a string of its own, since a plain literal would end at it when converted. The array
    // holds std::string because some entries are built from temporaries that a string_view would
    // outlive.
    const std::string bad[] = {"",
                               std::string(81, 'x'),
                               euros + "\xE2\x82\xAC",
                               ".",
                               "..",
                               "a/b",
                               "a\\b",
                               " lead",
                               "trail ",
                               "\xC2\xA0nbsp",
                               "ideo\xE3\x80\x80",
                               "tab\tin",
                               "del\x7Fin",
                               "nel\xC2\x85in",
                               "nul" + std::string(1, '\0')};
    for (const std::string& name : bad) {
        auto r = validate_save_point_name(name);
        ASSERT_FALSE(r.has_value()) << name;
        // The message ends with the refused name unchanged, so the control characters come back
        // too; std::string compares by length, which keeps the trailing NUL in the comparison.
        EXPECT_EQ(r.error().message(), "invalid versioning layout: invalid save point name: " + name);
    }
}

class SavePointTest : public testing::StoreTest {
protected:
    // The base SetUp runs first because the lines after it use the inherited source and store. The
    // two checkpoints share one source tree and differ in their ids and device sequence, 1 and 2.
    void SetUp() override {
        StoreTest::SetUp();
        write_file(source / "a.txt", "abc");
        for (std::uint64_t i = 1; i <= 2; ++i) {
            const std::string id = "cp-" + std::to_string(i);
            NewCheckpoint c{.checkpoint_id = id,
                            .oplog_id = id + "-oplog",
                            .workspace_id = "ws",
                            .originating_device = "dev",
                            .audit_ref = "a",
                            .source_tree = source,
                            .structured_state_ref = "s",
                            .agent_memory_ref = "m",
                            .thread_context_ref = "t",
                            .audit_refs = {"a"},
                            .device_sequence = i,
                            .schema_version = 3};
            ASSERT_TRUE(create_checkpoint(store, std::move(c)).has_value());
        }
    }
    // `at` fills both the oplog id and the time, so 9 gives "op-9" and 9; two records with
    // different `at` therefore differ in more than one field. The values stand in the field order
    // of SavePointRecord.
    SavePointRecord record(std::string name, std::string checkpoint, std::int64_t at = 1) {
        return {std::move(name), std::move(checkpoint), "ws", "op-" + std::to_string(at), OplogKind::ManualEdit, at,
                "audit"};
    }
    fs::path file_of(std::string_view name) { return layout_of(store).save_points / record_file_name(name); }
};

// "D" is byte 44 and "d" is byte 64 in hex, so the two file names differ in a digit and stay apart
// even on a file system that ignores case.
TEST_F(SavePointTest, NamesDifferingInCaseAreDifferentFiles) {
    auto upper = create_save_point(store, record("Draft", "cp-1"));
    auto lower = create_save_point(store, record("draft", "cp-2"));
    ASSERT_TRUE(upper.has_value() && lower.has_value());
    EXPECT_EQ(*upper, layout_of(store).save_points / "4472616674.json");
    EXPECT_EQ(*lower, layout_of(store).save_points / "6472616674.json");
    // Pins the exact bytes: key order, two-space indent, the kind as a word and no line feed at
    // the end. It is read after "draft" was saved, so it also shows that the second save left the
    // first alone.
    EXPECT_EQ(read_file(*upper),
              "{\n  \"name\": \"Draft\",\n  \"checkpoint_id\": \"cp-1\",\n  \"workspace_id\": \"ws\",\n"
              "  \"oplog_id\": \"op-1\",\n  \"kind\": \"ManualEdit\",\n  \"at_unix_millis\": 1,\n"
              "  \"audit_ref\": \"audit\"\n}");
    EXPECT_FALSE(fs::exists(layout_of(store).save_points / "4472616674.tmp"));
    EXPECT_EQ(read_save_point(store, "draft").value().checkpoint_id, "cp-2");
}

// A name stays bound to its checkpoint. Saving it again for cp-1 replaces oplog id, kind and time;
// saving it for cp-2 is refused and leaves the file as it was, byte for byte.
TEST_F(SavePointTest, SavingAgainKeepsTheCheckpointAndRewritesTheRest) {
    ASSERT_TRUE(create_save_point(store, record("Draft", "cp-1", 1)).has_value());
    auto again = record("Draft", "cp-1", 9);
    again.kind = OplogKind::Restore;
    ASSERT_TRUE(create_save_point(store, again).has_value());
    EXPECT_EQ(read_save_point(store, "Draft").value(), again);

    const std::string before = read_file(file_of("Draft"));
    auto moved = create_save_point(store, record("Draft", "cp-2"));
    ASSERT_FALSE(moved.has_value());
    EXPECT_EQ(moved.error().message(),
              "invalid versioning layout: save point name already targets a different checkpoint: Draft");
    EXPECT_EQ(read_file(file_of("Draft")), before);
}

TEST_F(SavePointTest, RefusalsWriteNothing) {
    auto no_checkpoint = create_save_point(store, record("Ghost", "cp-none"));
    ASSERT_FALSE(no_checkpoint.has_value());
    EXPECT_EQ(no_checkpoint.error().kind(), VersioningError::Kind::Io);
    EXPECT_FALSE(fs::exists(file_of("Ghost")));

    EXPECT_FALSE(create_save_point(store, record(" Draft", "cp-1")).has_value());
    // Covers both refusals above, and a leftover temporary file would fail it as well. It has to
    // come before the broken record is planted in the same folder.
    EXPECT_TRUE(fs::is_empty(layout_of(store).save_points));

    // cp-1 exists and the name is valid, so the refusal can only come from the record already
    // there: it is parsed before it is replaced, and one that can't be parsed is kept rather than
    // overwritten.
    write_file(file_of("Broken"), "{not json");
    auto broken = create_save_point(store, record("Broken", "cp-1"));
    ASSERT_FALSE(broken.has_value());
    EXPECT_EQ(broken.error().kind(), VersioningError::Kind::Json);
    EXPECT_EQ(read_file(file_of("Broken")), "{not json");
}

TEST_F(SavePointTest, ReadingFailures) {
    auto never = read_save_point(store, "Never");
    ASSERT_FALSE(never.has_value());
    EXPECT_EQ(never.error().kind(), VersioningError::Kind::Io);
    EXPECT_EQ(never.error().io_code(), std::errc::no_such_file_or_directory);

    // Well-formed JSON with all seven keys, so only the unknown kind can be at fault; it is
    // reported as an invalid layout, not as a JSON error.
    write_file(file_of("Odd"), R"({"name":"Odd","checkpoint_id":"cp-1","workspace_id":"ws","oplog_id":"o",)"
                               R"("kind":"Teleport","at_unix_millis":1,"audit_ref":"a"})");
    auto odd = read_save_point(store, "Odd");
    ASSERT_FALSE(odd.has_value());
    EXPECT_EQ(odd.error().message(), "invalid versioning layout: unknown oplog operation kind: Teleport");
}

}  // namespace
}  // namespace tavrins::versioning
