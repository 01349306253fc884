/*
 * Holds the exact text in which records are stored and the rules by which it is read back. A typed
 * record goes through `into_stored` to `wire::to_json` or `wire::to_json_pretty`; the way back is
 * `decode_record`, which checks form and number ranges, and then `from_stored`, which checks names
 * and turns kind, reason and state texts into enums. A text with an unknown kind can therefore
 * decode and still be refused one step later. The reader tests are tables run by `expect_reads`,
 * and the last tests take the same forms through files and the operation log.
 */
#include "tavrins/versioning/records.hpp"

#include <gtest/gtest.h>

#include "tavrins/versioning/record_files.hpp"
#include "test_support.hpp"

namespace tavrins::versioning {
namespace {
namespace fs = std::filesystem;
using testing::TempDir;

// The values are given by position, in the same order in which the keys are written.
StoredCheckpointManifest sample_manifest() {
    return {"ws-1-initial",
            "device-local-install",
            1,
            "openssl-sha1-da39a3ee5e6b4b0d3255bfef95601890afd80709",
            "structured/initial-import.json",
            "agent-memory/initial-import.json",
            "threads/initial-import.json",
            0,
            3,
            {"ws-1-audit"}};
}

TEST(RecordForms, ManifestIsPrettyWithTwoSpacesAndNoFinalLineBreak) {
    // The whole text is compared, so a change of key order, indentation or line end fails here.
    EXPECT_EQ(wire::to_json_pretty(sample_manifest()),
              "{\n"
              "  \"id\": \"ws-1-initial\",\n"
              "  \"originating_device\": \"device-local-install\",\n"
              "  \"device_sequence\": 1,\n"
              "  \"file_tree_ref\": \"openssl-sha1-da39a3ee5e6b4b0d3255bfef95601890afd80709\",\n"
              "  \"structured_state_ref\": \"structured/initial-import.json\",\n"
              "  \"agent_memory_ref\": \"agent-memory/initial-import.json\",\n"
              "  \"thread_context_ref\": \"threads/initial-import.json\",\n"
              "  \"db_event_position\": 0,\n"
              "  \"schema_version\": 3,\n"
              "  \"audit_refs\": [\n"
              "    \"ws-1-audit\"\n"
              "  ]\n"
              "}");
    // An empty list stays on its line as "[]" instead of being opened over several lines.
    auto empty_refs = sample_manifest();
    empty_refs.audit_refs.clear();
    EXPECT_NE(wire::to_json_pretty(empty_refs).find("\"audit_refs\": []\n}"), std::string::npos);
}

TEST(RecordForms, OplogLineIsCompactWithNullsWritten) {
    // The texts hold what needs care in JSON: quotes, a backslash, a control character and a
    // letter outside ASCII. Both optional fields are empty.
    const StoredOplogEntry entry{"op-1", std::nullopt, "ws/\"1\"",       "dev", 2, "Import",
                                 -5,     std::nullopt, "cp\x01\xC3\x84", "a\\b"};
    EXPECT_EQ(wire::to_json(entry),
              R"({"id":"op-1","parent":null,"workspace":"ws/\"1\"","originating_device":"dev","device_sequence":2,)"
              R"("kind":"Import","at_unix_millis":-5,"pre":null,"post":"cp\u0001)"
              "\xC3\x84"
              R"(","audit_ref":"a\\b"})");
}

TEST(RecordForms, NewArchiveRecordEndsWithTwoNullRecoveredFields) {
    const WorkspaceArchiveRecord record{"ws-1-archive",
                                        "ws-1",
                                        "cp",
                                        "op",
                                        7,
                                        "audit",
                                        WorkspaceArchiveReason::CloseOut,
                                        "Closed",
                                        WorkspaceArchiveState::Archived,
                                        std::nullopt,
                                        std::nullopt};
    // The two empty optionals are written as null rather than left out, and they close the record.
    const std::string text = wire::to_json_pretty(into_stored(record));
    EXPECT_TRUE(
        text.ends_with("  \"state\": \"Archived\",\n  \"recovered_at_unix_millis\": null,\n"
                       "  \"recovered_audit_ref\": null\n}"))
        << text;
    EXPECT_NE(text.find("\"reason\": \"CloseOut\""), std::string::npos);
}

TEST(RecordForms, SavePointKeysComeInFieldOrder) {
    // The typed kind goes out as its name, the time as a bare number.
    const SavePointRecord record{"Draft", "cp", "ws", "op", OplogKind::ManualEdit, 9, "audit"};
    EXPECT_EQ(wire::to_json(into_stored(record)),
              R"({"name":"Draft","checkpoint_id":"cp","workspace_id":"ws","oplog_id":"op","kind":"ManualEdit",)"
              R"("at_unix_millis":9,"audit_ref":"audit"})");
}

// Written without spaces, since `manifest_with` looks for exact pieces of this text.
constexpr std::string_view kManifestJson =
    R"({"id":"c","originating_device":"d","device_sequence":1,"file_tree_ref":"r","structured_state_ref":"s",)"
    R"("agent_memory_ref":"a","thread_context_ref":"t","db_event_position":0,"schema_version":3,"audit_refs":["x"]})";

// Changes the first place where `from` occurs, and `from` must occur: otherwise `find` gives npos
// and `replace` throws. Replacing "{" by "{" and a further id field, for example, puts a second id
// in front of the first.
std::string manifest_with(std::string_view from, std::string_view to) {
    std::string text(kManifestJson);
    text.replace(text.find(from), from.size(), to);
    return text;
}

// `ok`: the text decodes. Otherwise it is refused as `Json` whose message
// starts with "versioning json error: " and `error`.
struct ReadCase {
    std::string name;
    std::string text;
    bool ok;
    // Left empty where the exact wording does not matter; then the common start of the message is
    // all that is compared.
    std::string error = {};
};

// `Stored` appears in no parameter, so the caller has to name it. A failed ASSERT ends the table
// at that case, and the cases after it are not run.
template <class Stored>
void expect_reads(const std::vector<ReadCase>& cases) {
    for (const ReadCase& c : cases) {
        auto r = decode_record<Stored>(c.text);
        if (c.ok) {
            EXPECT_TRUE(r.has_value()) << c.name << ": " << r.error().message();
            continue;
        }
        ASSERT_FALSE(r.has_value()) << c.name;
        EXPECT_EQ(r.error().kind(), VersioningError::Kind::Json) << c.name;
        EXPECT_TRUE(r.error().message().starts_with("versioning json error: " + c.error))
            << c.name << ": " << r.error().message();
    }
}

TEST(RecordReader, Manifest) {
    // Takes out two fields, the tree reference and the audit references at the end. The error must
    // name the one that comes first in field order.
    std::string without_tree_and_audit = manifest_with(R"("file_tree_ref":"r",)", "");
    // The second cut is made by hand because `manifest_with` starts from the unchanged constant
    // each time.
    without_tree_and_audit = without_tree_and_audit.replace(without_tree_and_audit.find(R"(,"audit_refs":["x"])"),
                                                            std::string_view(R"(,"audit_refs":["x"])").size(), "");
    // Keys the record does not know may even repeat, while a known key may not. 4294967295 is the
    // largest u32, so one more is refused. An integer must also be written as one: 1.0 is refused
    // although its value is whole. White space around the record is accepted, any other character
    // after it is not.
    expect_reads<StoredCheckpointManifest>({
        {"plain", std::string(kManifestJson), true},
        {"unknown keys are skipped, also repeated", manifest_with("{", R"({"zz":[1,{"q":2}],"zz":null,)"), true},
        {"missing db_event_position", manifest_with(R"("db_event_position":0,)", ""), false,
         "missing field `db_event_position`"},
        {"first missing field in field order", without_tree_and_audit, false, "missing field `file_tree_ref`"},
        {"duplicate known key", manifest_with("{", R"({"id":"c",)"), false, "duplicate field `id`"},
        {"schema version at u32 max", manifest_with(R"("schema_version":3)", R"("schema_version":4294967295)"), true},
        {"schema version above u32", manifest_with(R"("schema_version":3)", R"("schema_version":4294967296)"), false},
        {"fraction is no integer", manifest_with(R"("device_sequence":1)", R"("device_sequence":1.0)"), false},
        {"exponent is no integer", manifest_with(R"("device_sequence":1)", R"("device_sequence":1e2)"), false},
        {"audit refs must be strings", manifest_with(R"(["x"])", "[1]"), false, "invalid type"},
        {"trailing LF", std::string(kManifestJson) + "\n", true},
        {"white space before, CR LF after", " \t\n" + std::string(kManifestJson) + "\r\n", true},
        {"trailing characters", std::string(kManifestJson) + "x", false},
        {"not a record", "42", false, "invalid type"},
        {"empty input", "", false},
    });
}

TEST(RecordReader, OplogEntry) {
    // Leaves out `parent` and gives `pre` as null. The kind "x" is no known operation, yet it
    // decodes, because at this stage it is just text.
    const std::string base =
        R"({"id":"o","workspace":"w","originating_device":"d","device_sequence":1,"kind":"x","at_unix_millis":-1,)"
        R"("pre":null,"post":"p","audit_ref":"a"})";
    // Works like `manifest_with`, on a fresh copy of `base` for each call.
    auto with = [&](std::string_view from, std::string_view to) {
        std::string t = base;
        t.replace(t.find(from), from.size(), to);
        return t;
    };
    // Both bounds are exact: 18446744073709551615 is the largest u64, and -9223372036854775809
    // lies one below the smallest i64.
    expect_reads<StoredOplogEntry>({
        {"parent absent, negative time, unknown kind text", base, true},
        {"negative device sequence", with(R"("device_sequence":1)", R"("device_sequence":-1)"), false},
        {"device sequence at u64 max", with(R"("device_sequence":1)", R"("device_sequence":18446744073709551615)"),
         true},
        {"time below i64", with(R"("at_unix_millis":-1)", R"("at_unix_millis":-9223372036854775809)"), false},
    });
    // A missing `parent` and a null one must give the same entry, both without a value.
    auto absent = decode_record<StoredOplogEntry>(base);
    auto null = decode_record<StoredOplogEntry>(with("{", R"({"parent":null,)"));
    ASSERT_TRUE(absent.has_value() && null.has_value());
    EXPECT_EQ(*absent, *null);
    EXPECT_FALSE(absent->parent.has_value());
}

TEST(RecordReader, SavePointArraysAndDuplicates) {
    // A record may also come as an array, its values taken by position. Then the count must be
    // exactly seven: six and eight are both refused, and so is a comma after the last value.
    expect_reads<StoredSavePointRecord>({
        {"array of seven in field order", R"(["n","c","w","o","ManualEdit",5,"a"])", true},
        {"array of six", R"(["n","c","w","o","ManualEdit",5])", false,
         "invalid length 6, expected struct StoredSavePointRecord with 7 elements"},
        {"array of eight", R"(["n","c","w","o","ManualEdit",5,"a","x"])", false},
        {"trailing comma", R"(["n","c","w","o","ManualEdit",5,"a",])", false},
        {"kind twice",
         R"({"name":"n","checkpoint_id":"c","workspace_id":"w","oplog_id":"o","kind":"Import","kind":"Import",)"
         R"("at_unix_millis":5,"audit_ref":"a"})",
         false, "duplicate field `kind`"},
    });
    // The object has its keys in another order than the fields. Keys decide there and positions in
    // the array, and both give the same record.
    auto array = decode_record<StoredSavePointRecord>(R"(["n","c","w","o","ManualEdit",5,"a"])");
    auto object = decode_record<StoredSavePointRecord>(
        R"({"audit_ref":"a","name":"n","checkpoint_id":"c","workspace_id":"w","oplog_id":"o","kind":"ManualEdit",)"
        R"("at_unix_millis":5})");
    ASSERT_TRUE(array.has_value() && object.has_value());
    EXPECT_EQ(*array, *object);
}

TEST(RecordReader, ArchiveRecordOfElevenValues) {
    // In the array form the two nulls count as values, so dropping the last one leaves ten and the
    // record is refused.
    expect_reads<StoredWorkspaceArchiveRecord>({
        {"eleven", R"(["i","w","c","o",1,"a","CloseOut","l","Archived",null,null])", true},
        {"ten", R"(["i","w","c","o",1,"a","CloseOut","l","Archived",null])", false,
         "invalid length 10, expected struct StoredWorkspaceArchiveRecord with 11 elements"},
    });
}

TEST(FromStored, SavePointChecksNameThenKind) {
    const StoredSavePointRecord good{"Draft", "c", "w", "o", "ManualEdit", 1, "a"};
    ASSERT_TRUE(from_stored(good).has_value());
    EXPECT_EQ(from_stored(good)->kind, OplogKind::ManualEdit);

    struct Case {
        StoredSavePointRecord record;
        std::string message;
    };
    // Kinds are compared with their case: "manualedit" is not "ManualEdit".
    auto lower = good;
    lower.kind = "manualedit";
    auto import = good;
    import.kind = "import";
    // Name and kind are both wrong here, and the message is about the name, which shows that it is
    // checked first.
    auto both = import;
    both.name = " Draft";
    // The third message has two blanks before "Draft": one belongs to the message, the other is
    // the leading blank that makes the name invalid.
    for (const Case& c : {Case{lower, "invalid versioning layout: unknown oplog operation kind: manualedit"},
                          Case{import, "invalid versioning layout: unknown oplog operation kind: import"},
                          Case{both, "invalid versioning layout: invalid save point name:  Draft"}}) {
        auto r = from_stored(c.record);
        ASSERT_FALSE(r.has_value()) << c.message;
        EXPECT_EQ(r.error().message(), c.message);
    }
}

TEST(FromStored, ArchiveChecksIdLabelReasonStateInOrder) {
    const StoredWorkspaceArchiveRecord good{"ws-1-archive",  "w",     "c",         "o", 1,  "a",
                                            "ManualArchive", "Label", "Recovered", 5,   "r"};
    auto typed = from_stored(good);
    ASSERT_TRUE(typed.has_value());
    EXPECT_EQ(typed->state, WorkspaceArchiveState::Recovered);
    // Going to the typed record and back loses nothing, the two recovered fields included.
    EXPECT_EQ(into_stored(*typed), good);

    struct Case {
        // A plain function pointer is enough, as the lambdas below capture nothing.
        void (*change)(StoredWorkspaceArchiveRecord&);
        std::string message;
    };
    // Two cases carry two faults to show the order: with a bad reason and a bad id the id is
    // reported, with a bad label and a bad state the label. States, like kinds, are compared with
    // their case.
    const Case cases[] = {
        {[](auto& r) { r.reason = "Manual"; }, "unknown workspace archive reason: Manual"},
        {[](auto& r) { r.reason = "Manual", r.archive_id = "a/b"; }, "invalid workspace archive id: a/b"},
        {[](auto& r) { r.archive_id = ".."; }, "invalid workspace archive id: .."},
        {[](auto& r) { r.label = std::string(121, 'x'), r.state = "x"; },
         "invalid workspace archive label: " + std::string(121, 'x')},
        {[](auto& r) { r.state = "archived"; }, "unknown workspace archive state: archived"},
    };
    for (const Case& c : cases) {
        // A fresh copy for each case, so that one change does not reach the next.
        auto record = good;
        c.change(record);
        auto r = from_stored(record);
        ASSERT_FALSE(r.has_value()) << c.message;
        EXPECT_EQ(r.error().message(), "invalid versioning layout: " + c.message);
    }
}

TEST(RecordFiles, PrettyRecordIsRenamedIntoPlaceAndReadsBack) {
    TempDir tmp;
    // The folder "save_points" does not exist yet; writing the record has to make it.
    const fs::path target = tmp.path() / "save_points" / record_file_name("Draft");
    const StoredSavePointRecord record{"Draft", "c", "w", "o", "Import", 1, "a"};
    platform::DurableChanges changes;
    ASSERT_TRUE(write_pretty_record(changes, target, record).has_value());
    // Checked before the flush: the rename is already done when the write returns, so no temporary
    // file is left even then.
    EXPECT_FALSE(fs::exists(temporary_record_path(target)));
    EXPECT_TRUE(changes.flush().has_value());
    // The file holds the JSON text and nothing more, not even a final line break.
    EXPECT_EQ(testing::read_file(target), wire::to_json_pretty(record));
    auto back = read_record_file<StoredSavePointRecord>(target);
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(*back, record);

    // A file that is not there is an `Io` failure, as opposed to the `Json` one for a text that
    // does not decode.
    auto missing = read_record_file<StoredSavePointRecord>(tmp.path() / "none.json");
    ASSERT_FALSE(missing.has_value());
    EXPECT_EQ(missing.error().kind(), VersioningError::Kind::Io);
}

TEST(RecordFiles, ReadingAnArchiveRecordChecksTheIdBeforeAnyFile) {
    TempDir tmp;
    // Built by hand without opening a store, so none of its folders exist.
    const VersioningStore store{tmp.path(), tmp.path() / ".tavrins" / "versioning"};
    auto bad = read_workspace_archive(store, "../x");
    // With no files in place a lookup would end in an `Io` error. Getting the message about the id
    // instead shows that the id was checked first.
    ASSERT_FALSE(bad.has_value());
    EXPECT_EQ(bad.error().message(), "invalid versioning layout: invalid workspace archive id: ../x");
    // The file name is the id's bytes in hexadecimal: "a" is 61 and "b" is 62, which gives
    // "6162.json".
    auto path = workspace_archive_record_path(store, "ab");
    ASSERT_TRUE(path.has_value());
    EXPECT_EQ(*path, store.versioning_root / "workspace_archives" / "6162.json");
}

TEST(OplogScan, ToleratesLineEndsAndBlankLinesButNotABrokenLine) {
    TempDir tmp;
    // Both roots are the same folder, so the log lies directly in the temporary folder.
    const VersioningStore store{tmp.path(), tmp.path()};
    // The kind "Nope" is no known operation, but reading the log gives stored entries and does not
    // check it.
    const std::string line = wire::to_json(StoredOplogEntry{"o", {}, "w", "d", 1, "Nope", 1, {}, "p", "a"});
    // One line ends with CR LF, then come an empty line and one of blanks, and the last line has
    // no line end at all. Two entries must come out.
    testing::write_file(tmp.path() / "oplog.jsonl", line + "\r\n\n   \r\n" + line);
    auto entries = read_oplog(store);
    ASSERT_TRUE(entries.has_value()) << entries.error().message();
    EXPECT_EQ(entries->size(), 2U);

    // One broken line between two good ones fails the whole read; the good ones are not returned
    // without it.
    testing::write_file(tmp.path() / "oplog.jsonl", line + "\n{\n" + line + "\n");
    auto broken = read_oplog(store);
    ASSERT_FALSE(broken.has_value());
    EXPECT_EQ(broken.error().kind(), VersioningError::Kind::Json);

    // The byte FF cannot occur in UTF-8. Such a log is reported as `Io`, not as `Json`, so a
    // caller can tell the two failures apart by their kind.
    testing::write_file(tmp.path() / "oplog.jsonl", line + "\n\xFF\n");
    auto not_utf8 = read_oplog(store);
    ASSERT_FALSE(not_utf8.has_value());
    EXPECT_EQ(not_utf8.error().kind(), VersioningError::Kind::Io);
}

}  // namespace
}  // namespace tavrins::versioning
