/*
 * Tests opening a store on real temporary folders: what a first opening creates, that a second one
 * changes nothing, and which states of the `git` entry are refused instead of repaired. The last
 * two tests pin the file name derived from a record's name and the text of each error kind.
 * libgit2 is called directly only to build a foreign repository around a store.
 */
#include "tavrins/versioning/store.hpp"

#include <git2.h>

#include <gtest/gtest.h>

#include "test_support.hpp"

namespace tavrins::versioning {
namespace {
namespace fs = std::filesystem;
using testing::TempDir;

TEST(OpenVersioningStore, CreatesEveryFolderAndABareRepositoryUnderAMissingRoot) {
    TempDir tmp;
    const fs::path root = tmp.path() / "not" / "yet";
    auto store = open_versioning_store(root);
    ASSERT_TRUE(store.has_value()) << store.error().message();
    EXPECT_EQ(store->root, root);
    EXPECT_EQ(store->versioning_root, root / ".tavrins" / "versioning");

    const VersioningLayout l = layout_of(*store);
    for (const fs::path& folder :
         {l.lanes / "main", l.checkpoints, l.save_points, l.workspace_archives, l.file_trees, l.conflicts, l.git}) {
        EXPECT_TRUE(fs::is_directory(folder)) << folder;
    }
    EXPECT_EQ(l.oplog, store->versioning_root / "oplog.jsonl");
    // Opening only settles the path of the oplog; the file itself is not created yet.
    EXPECT_FALSE(fs::exists(l.oplog));
    EXPECT_EQ(testing::read_file(l.git / "HEAD"), "ref: refs/heads/main\n");
    // A bare repository keeps HEAD directly in its own folder; one with a working tree would have
    // put it into a `.git` below.
    EXPECT_FALSE(fs::exists(l.git / ".git"));
    EXPECT_NE(testing::read_file(l.git / "config").find("bare = true"), std::string::npos);
}

// The whole tree is compared, so a second opening that rewrote a file with other content or left a
// temporary one behind would fail here.
TEST(OpenVersioningStore, SecondOpeningSucceedsAndChangesNothing) {
    TempDir tmp;
    ASSERT_TRUE(open_versioning_store(tmp.path()).has_value());
    const auto before = testing::tree_contents(tmp.path());
    auto again = open_versioning_store(tmp.path());
    ASSERT_TRUE(again.has_value()) << again.error().message();
    EXPECT_EQ(testing::tree_contents(tmp.path()), before);
}

TEST(OpenVersioningStore, ARepositoryCreationCutOffEarlierLeavesNothingInTheWay) {
    TempDir tmp;
    // What a creation killed half-way leaves: a partial repository beside `git`.
    const fs::path versioning = tmp.path() / ".tavrins" / "versioning";
    fs::create_directories(versioning / ".git-init-0123456789abcdef" / "objects");
    auto store = open_versioning_store(tmp.path());
    ASSERT_TRUE(store.has_value()) << store.error().message();
    EXPECT_EQ(testing::read_file(versioning / "git" / "HEAD"), "ref: refs/heads/main\n");
    // The leftover may stay, but the new creation must not leave a partial repository of its own:
    // a second entry with this prefix fails the name check.
    for (const auto& entry : fs::directory_iterator(versioning)) {
        const auto name = entry.path().filename().string();
        if (name.starts_with(".git-init-")) {
            EXPECT_EQ(name, ".git-init-0123456789abcdef");  // only the old leftover
        }
    }
}

TEST(OpenVersioningStore, GitEntryThatIsNoRepositoryIsNeverRepaired) {
    struct Case {
        const char* what;
        bool as_file;
    };
    for (const Case c : {Case{"regular file", true}, Case{"empty folder", false}}) {
        TempDir tmp;
        const fs::path git = tmp.path() / ".tavrins" / "versioning" / "git";
        if (c.as_file) {
            testing::write_file(git, "not a repository");
        } else {
            fs::create_directories(git);
        }
        auto store = open_versioning_store(tmp.path());
        ASSERT_FALSE(store.has_value()) << c.what;
        EXPECT_EQ(store.error().kind(), VersioningError::Kind::RepositoryOpen) << c.what;
        EXPECT_TRUE(store.error().message().starts_with("libgit2 open error: ")) << store.error().message();
        // Holds for both cases: the file must still be a file, and the folder must not have become
        // one.
        EXPECT_EQ(c.as_file, fs::is_regular_file(git)) << c.what;
        // The short circuit limits the emptiness check to the folder case, where it shows that no
        // repository was built inside.
        EXPECT_TRUE(c.as_file || fs::is_empty(git)) << c.what;
    }
}

// Git's usual lookup climbs to parent folders. The store's `git` folder is empty here, so such a
// lookup would find the outer repository and open that; the opening has to fail instead.
TEST(OpenVersioningStore, AnEnclosingRepositoryIsNeverTakenForTheStore) {
    TempDir tmp;
    // libgit2 must be initialised before any other call to it. The init is counted and paired with
    // the shutdown below, which comes after the repository is freed.
    git_libgit2_init();
    git_repository* outer = nullptr;
    ASSERT_EQ(git_repository_init(&outer, tmp.path().c_str(), 0), 0);
    git_repository_free(outer);
    git_libgit2_shutdown();

    fs::create_directories(tmp.path() / "ws" / ".tavrins" / "versioning" / "git");
    auto store = open_versioning_store(tmp.path() / "ws");
    ASSERT_FALSE(store.has_value());
    EXPECT_EQ(store.error().kind(), VersioningError::Kind::RepositoryOpen);
}

// Each byte becomes two lower-case hex digits, with a leading zero where needed: "ab" is 61 62, a
// line feed is 0a, and the two bytes of one non-ASCII letter give c384. No byte of a name reaches
// the file system as it is.
TEST(RecordFileName, IsTheHexOfTheUtf8BytesFollowedByJson) {
    const std::pair<std::string_view, std::string_view> cases[] = {
        {"ab", "6162.json"},
        {"\xC3\x84", "c384.json"},
        {"\n", "0a.json"},
        {"Imported original source", "496d706f72746564206f726967696e616c20736f75726365.json"},
        {"Draft", "4472616674.json"},
        {"draft", "6472616674.json"},
    };
    for (const auto& [name, file] : cases) EXPECT_EQ(record_file_name(name), file) << name;
    // Only the extension changes, so the temporary file lies in the same folder as its record.
    EXPECT_EQ(temporary_record_path("a/6162.json"), fs::path("a/6162.tmp"));
}

// Each kind puts its own fixed prefix before the detail. For io the detail is the system's text
// for the error code; for hash it is only the digest, added to a fixed sentence.
TEST(VersioningError, TextForms) {
    EXPECT_EQ(VersioningError::io(std::make_error_code(std::errc::no_such_file_or_directory)).message(),
              "versioning io error: No such file or directory");
    EXPECT_EQ(VersioningError::json("missing field `id` at line 1 column 2").message(),
              "versioning json error: missing field `id` at line 1 column 2");
    EXPECT_EQ(VersioningError::repository_init("x").message(), "libgit2 init error: x");
    EXPECT_EQ(VersioningError::repository_open("y").message(), "libgit2 open error: y");
    EXPECT_EQ(VersioningError::hash("00ff").message(),
              "libgit2 hash error: Detected SHA-1 collision attack with digest 00ff");
    EXPECT_EQ(VersioningError::invalid_layout("prefix not found").message(),
              "invalid versioning layout: prefix not found");
}

}  // namespace
}  // namespace tavrins::versioning
