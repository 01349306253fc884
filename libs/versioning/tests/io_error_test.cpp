// A file-system failure of the store says which file it concerns: after the
// system's text, so that a caller matching that text still finds it, and
// from the data folder on, so that no home folder is spelled out.
#include <expected>
#include <filesystem>
#include <functional>
#include <iostream>
#include <string>

#include <gtest/gtest.h>

#include "tavrins/versioning/checkpoint.hpp"
#include "tavrins/versioning/record_files.hpp"
#include "tavrins/versioning/store.hpp"
#include "test_support.hpp"

namespace tavrins::versioning {
namespace {
namespace fs = std::filesystem;
using testing::TempDir;
using testing::write_file;

// The cases compare the whole message, so the wording, its order and the point where the path is
// cut are all held. They share one store and run in array order: the last one turns the operation
// log into a link to /dev/full, so a case that needs a working log must stand before it.
TEST(VersioningIoError, NamesTheFileFromTheDataFolderOnAfterTheSystemsText) {
    TempDir tmp;
    // The expected paths begin at "workspace-store", so the temporary folder in front of it must
    // not show up in a message.
    const fs::path root = tmp.path() / "workspace-store" / "workspaces" / "w1";
    auto opened = open_versioning_store(root);
    ASSERT_TRUE(opened.has_value()) << opened.error().message();
    const VersioningStore store = *opened;
    write_file(root / "source" / "a.txt", "abc");
    // Requests differ in their id, the log id made from it and the device sequence: "cp-2" with 2
    // gives "op-2" and follows on "cp-1" with 1.
    const auto request = [&](std::string id, std::uint64_t sequence) {
        return NewCheckpoint{.checkpoint_id = id,
                             .oplog_id = "op-" + id,
                             .workspace_id = "w1",
                             .originating_device = "dev",
                             .audit_ref = "a",
                             .source_tree = root / "source",
                             .structured_state_ref = "s",
                             .agent_memory_ref = "m",
                             .thread_context_ref = "t",
                             .audit_refs = {"a"},
                             .device_sequence = sequence,
                             .schema_version = 3};
    };
    // A plain success first shows that such a request is accepted, so a later refusal comes from
    // the obstacle its case puts in the way.
    ASSERT_TRUE(create_checkpoint(store, request("cp-1", 1)).has_value());
    // On Linux a write to this device fails with "No space left on device"; other systems may not
    // have it.
    const bool have_full_device = fs::exists("/dev/full");

    using Act = std::function<std::expected<void, VersioningError>()>;
    // What failed, without what a success would have given.
    const auto failure_of = [](auto&& result) -> std::expected<void, VersioningError> {
        // The calls return different value types while `Act` has one signature, so a success loses
        // its value and an error is passed on.
        if (!result) return std::unexpected(result.error());
        return {};
    };
    struct Case {
        const char* name;
        Act act;
        std::string expected;
    };
    // Ends with a slash, so that a case appends its file: "oplog.jsonl" gives
    // "workspace-store/workspaces/w1/.tavrins/versioning/oplog.jsonl".
    const std::string shown = "workspace-store/workspaces/w1/.tavrins/versioning/";
    const Case cases[] = {
        {"a missing checkpoint", [&] { return failure_of(read_checkpoint_manifest(store, "cp-gone")); },
         "versioning io error: No such file or directory: " + shown + "checkpoints/cp-gone/manifest.json"},
        {"a refused rename: a folder stands where the manifest goes",
         [&] {
             // A file cannot be renamed onto a folder. The message must name the manifest's final
             // place, not the temporary file that was to be renamed.
             fs::create_directories(layout_of(store).checkpoints / "cp-2" / "manifest.json" / "kept");
             return failure_of(create_checkpoint(store, request("cp-2", 2)));
         },
         "versioning io error: Is a directory: " + shown + "checkpoints/cp-2/manifest.json"},
        {"a full disk under the operation log",
         [&]() -> std::expected<void, VersioningError> {
             // The log has to go first, because a link cannot be made where a file already stands.
             // The message then names the link's own path, not the device behind it.
             fs::remove(layout_of(store).oplog);
             fs::create_symlink("/dev/full", layout_of(store).oplog);
             return append_oplog_entry(store, StoredOplogEntry{.id = "op-3",
                                                               .workspace = "w1",
                                                               .originating_device = "dev",
                                                               .device_sequence = 3,
                                                               .kind = "ManualEdit",
                                                               .post = "cp-3",
                                                               .audit_ref = "a"});
         },
         "versioning io error: No space left on device: " + shown + "oplog.jsonl"},
    };
    for (const Case& c : cases) {
        // The disk case is known by the end of its expected text. It is passed over with
        // `continue`, since GTEST_SKIP would leave the whole test and the cases after it.
        if (c.expected.ends_with("oplog.jsonl") && !have_full_device) {
            std::cout << "skipped " << c.name << ": this machine has no /dev/full\n";
            continue;
        }
        const auto failed = c.act();
        ASSERT_FALSE(failed.has_value()) << c.name;
        EXPECT_EQ(failed.error().kind(), VersioningError::Kind::Io) << c.name;
        EXPECT_EQ(failed.error().message(), c.expected) << c.name;
    }
}

// These messages are built from an error code and a path alone, so the paths need not exist.
TEST(VersioningIoError, NamesAPathOutsideTheDataFolderAsGivenAndNoneWhereNoFileIsConcerned) {
    const auto missing = std::make_error_code(std::errc::no_such_file_or_directory);
    EXPECT_EQ(VersioningError::io(missing, "/srv/export/a.txt").message(),
              "versioning io error: No such file or directory: /srv/export/a.txt");
    // The third argument follows the path after one space. A log's file name alone does not
    // shorten the path in front of it.
    EXPECT_EQ(VersioningError::io(missing, "/srv/oplog.jsonl", "line 3").message(),
              "versioning io error: No such file or directory: /srv/oplog.jsonl line 3");
    // Here the cut falls at "import-staging", which drops the home folder and the folders under
    // it.
    EXPECT_EQ(VersioningError::io(missing, "/home/u/.local/share/app/import-staging/s-1/a.pdf").message(),
              "versioning io error: No such file or directory: import-staging/s-1/a.pdf");
    // Without a path the message ends with the system's text, with no colon left hanging.
    EXPECT_EQ(VersioningError::io(std::make_error_code(std::errc::not_enough_memory)).message(),
              "versioning io error: Cannot allocate memory");
}

}  // namespace
}  // namespace tavrins::versioning
