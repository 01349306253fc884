/*
 * Checks the file tree layer from the hash of a folder to its stored snapshot. A tree's reference
 * is computed from its file paths, in a fixed order, and their bytes. fingerprint_source_tree
 * delivers it for the managed source, and take_snapshot uses it as the folder name under
 * file_trees, with a number added when that name is taken by other files. The other tests cover
 * what this rests on: path order and text, copying, comparing and cutting excerpts.
 */
#include "tavrins/versioning/file_tree.hpp"

#include <sys/stat.h>

#include <algorithm>

#include <gtest/gtest.h>

#include "test_support.hpp"

namespace tavrins::versioning {
namespace {
namespace fs = std::filesystem;
using testing::TempDir;
using testing::write_file;

// A failed hash is reported and gives an empty string; the message is evaluated just on failure,
// when error() exists.
std::string ref_of(const fs::path& root) {
    auto ref = file_tree_ref(root);
    EXPECT_TRUE(ref.has_value()) << ref.error().message();
    return ref.value_or("");
}

std::string prefixed(std::string_view digest) { return std::string(kFileTreeRefPrefix) + std::string(digest); }

TEST(FileTreeRef, DigestVectors) {
    TempDir empty;
    fs::create_directories(empty.path() / "only" / "folders");
    write_file(empty.path() / ".tavrins" / "imports" / "x.json", "{}");
    write_file(empty.path() / "deep" / ".tavrins", "a file named so");
    fs::create_symlink("/etc/hostname", empty.path() / "link");
    // Folders without files, a symlink and entries named ".tavrins", be it the folder at the root
    // or the file deeper down, add nothing, so this tree has the reference of an empty one.
    EXPECT_EQ(ref_of(empty.path()), prefixed("da39a3ee5e6b4b0d3255bfef95601890afd80709"));

    TempDir one;
    write_file(one.path() / "a.txt", "abc");
    EXPECT_EQ(ref_of(one.path()), prefixed("db4ddb159a0aff9c527d6b8d2feda69faa122fcd"));

    // Path order puts the folder "a" before "a.txt", although "\" > ".".
    write_file(one.path() / "a" / "b", "");
    // Compared as hash text, "a\b" would come after "a.txt", as "\" is 0x5C and "." is 0x2E. By
    // components "a" is a prefix of "a.txt" and comes first, and the digest depends on that order.
    EXPECT_EQ(ref_of(one.path()), prefixed("2ef5ae048bde2d85f8a2bf10cf53e4c97f3fd63f"));
}

TEST(FileTreeRef, SeesNamesAndBytesOnly) {
    TempDir tmp;
    write_file(tmp.path() / "docs" / "a.txt", "hello");
    write_file(tmp.path() / "b.bin", std::string(20000, 'x'));
    const std::string base = ref_of(tmp.path());

    // None of the steps up to the next comparison changes the name or bytes of a counted file.
    // "b.bin" stays readable by its owner because it still has to be hashed.
    fs::create_directories(tmp.path() / "empty" / "nested");
    fs::create_symlink(tmp.path() / "docs", tmp.path() / "folder-link");
    fs::create_symlink(tmp.path() / "b.bin", tmp.path() / "docs" / "file-link");
    fs::last_write_time(tmp.path() / "b.bin", fs::file_time_type::clock::now() - std::chrono::hours(5));
    fs::permissions(tmp.path() / "b.bin", fs::perms::owner_read);
    write_file(tmp.path() / "docs" / ".tavrins" / "x", "ignored");
    EXPECT_EQ(ref_of(tmp.path()), base);

    write_file(tmp.path() / "docs" / ".Tavrins", "not ignored");
    EXPECT_NE(ref_of(tmp.path()), base);
    // Each change is undone before the next one, so that a mismatch has a single cause.
    fs::remove(tmp.path() / "docs" / ".Tavrins");

    fs::rename(tmp.path() / "docs" / "a.txt", tmp.path() / "docs" / "A.txt");
    EXPECT_NE(ref_of(tmp.path()), base);
    fs::rename(tmp.path() / "docs" / "A.txt", tmp.path() / "docs" / "a.txt");
    write_file(tmp.path() / "docs" / "a.txt", "hellp");
    EXPECT_NE(ref_of(tmp.path()), base);
}

TEST(ListTreeFiles, ListsFilesOnlyRelativeToTheBase) {
    TempDir tmp;
    write_file(tmp.path() / "x" / "y" / "z.txt", "1");
    write_file(tmp.path() / "top", "2");
    fs::create_symlink("top", tmp.path() / "x" / "link");
    fs::create_directories(tmp.path() / "x" / "empty");
    write_file(tmp.path() / "x" / ".tavrins" / "hidden", "3");
    std::vector<fs::path> files;
    ASSERT_TRUE(list_tree_files(tmp.path(), tmp.path(), files).has_value());
    sort_tree_paths(files);
    EXPECT_EQ(files, (std::vector<fs::path>{"top", "x/y/z.txt"}));

    auto missing = list_tree_files(tmp.path(), tmp.path() / "none", files);
    ASSERT_FALSE(missing.has_value());
    EXPECT_EQ(missing.error().kind(), VersioningError::Kind::Io);

    // The first argument is the base that paths are made relative to, the second the folder to
    // walk. Here the walk starts above the base, so "top" has no relative path below it and the
    // call fails.
    auto outside = list_tree_files(tmp.path() / "x", tmp.path(), files);
    ASSERT_FALSE(outside.has_value());
    EXPECT_EQ(outside.error().message(), "invalid versioning layout: prefix not found");
}

TEST(PathOrder, ComparesComponentByComponentAndByUnsignedBytes) {
    // "a//c" counts as the components "a" and "c" and so follows "a/b.txt". Within one component
    // the bytes decide: "-" is 0x2D, "." is 0x2E, "b" is 0x62. The byte 0xC3 must be compared as
    // 195; as a signed char it would be -61 and sort before "B".
    std::vector<fs::path> paths = {"a.txt", "a-b.txt", "a/b.txt", "B",     "a",   "\xC3\x84",
                                   "a/b",   "b",       "ab",      "a/a/z", "a//c"};
    sort_tree_paths(paths);
    EXPECT_EQ(paths, (std::vector<fs::path>{"B", "a", "a/a/z", "a/b", "a/b.txt", "a//c", "a-b.txt", "a.txt", "ab", "b",
                                            "\xC3\x84"}));
    // The hashed text has "\" between components where the path has "/", and an invalid byte
    // becomes U+FFFD, so the text cannot be turned back into the exact name.
    EXPECT_EQ(tree_path_hash_text("docs/sub/a.txt"), "docs\\sub\\a.txt");
    EXPECT_EQ(tree_path_hash_text("bad\xFFname"), "bad\xEF\xBF\xBDname");
}

TEST(CopyFileTree, CopiesExactlyTheTreeAndKeepsItsReference) {
    TempDir tmp;
    const fs::path src = tmp.path() / "src";
    write_file(src / "a.txt", "abc");
    write_file(src / "deep" / "er" / "b.bin", std::string(100000, '\x01'));
    write_file(src / ".tavrins" / "imports" / "rec.json", "{}");
    fs::create_directories(src / "empty");
    fs::create_symlink("/etc/passwd", src / "passwd-link");
    fs::create_directory_symlink(src / "deep", src / "deep-link");
    fs::permissions(src / "a.txt", fs::perms::owner_read | fs::perms::owner_exec);

    const fs::path dst = tmp.path() / "new" / "dst";
    ASSERT_TRUE(copy_file_tree(src, dst).has_value());
    EXPECT_EQ(testing::tree_contents(dst), (std::vector<std::pair<std::string, std::string>>{
                                               {"a.txt", "abc"}, {"deep/er/b.bin", std::string(100000, '\x01')}}));
    EXPECT_TRUE(fs::is_directory(dst / "empty"));
    EXPECT_FALSE(fs::exists(dst / ".tavrins"));
    // exists() follows links and returns false for a dangling one, so is_symlink is asked as well.
    EXPECT_FALSE(fs::is_symlink(dst / "passwd-link") || fs::exists(dst / "passwd-link"));
    EXPECT_FALSE(fs::exists(dst / "deep-link"));
    EXPECT_EQ(fs::status(dst / "a.txt").permissions(), fs::perms::owner_read | fs::perms::owner_exec);
    EXPECT_EQ(ref_of(dst), ref_of(src));

    // A second copy over the first replaces the files.
    write_file(src / "a.txt", "changed");
    // The first copy left "a.txt" in the destination without write permission, so this also covers
    // replacing a read-only file.
    ASSERT_TRUE(copy_file_tree(src, dst).has_value());
    EXPECT_EQ(testing::read_file(dst / "a.txt"), "changed");
}

class SnapshotTest : public testing::StoreTest {
protected:
    // Once overridden, the base SetUp does not run by itself, so it is called before the source is
    // filled.
    void SetUp() override {
        StoreTest::SetUp();
        write_file(source / "a.txt", "abc");
        write_file(source / "d" / "b.txt", "bbb");
    }
};

TEST_F(SnapshotTest, SameTreeSharesOneSnapshotAndIsCopiedOnce) {
    auto fingerprint = fingerprint_source_tree(store, source);
    ASSERT_TRUE(fingerprint.has_value());
    auto first = take_snapshot(store, source, *fingerprint, std::nullopt);
    ASSERT_TRUE(first.has_value()) << first.error().message();
    EXPECT_EQ(*first, layout_of(store).file_trees / fingerprint->ref);
    EXPECT_EQ(ref_of(*first), fingerprint->ref);
    struct stat before {};
    ::stat((*first / "a.txt").c_str(), &before);

    auto second = take_snapshot(store, source, *fingerprint, std::nullopt);
    ASSERT_TRUE(second.has_value());
    struct stat after {};
    ::stat((*second / "a.txt").c_str(), &after);
    // A repeated copy would normally bring new files with other inode numbers even though the
    // contents match, so equal numbers show that the snapshot was not copied again.
    EXPECT_EQ(before.st_ino, after.st_ino);
    // Only the snapshot and its digest manifest: no temporary copy is left beside them.
    std::vector<std::string> beside;
    for (const auto& e : fs::directory_iterator(layout_of(store).file_trees)) beside.push_back(e.path().filename());
    std::ranges::sort(beside);
    EXPECT_EQ(beside, (std::vector<std::string>{fingerprint->ref, fingerprint->ref + ".files"}));
}

TEST_F(SnapshotTest, ASnapshotOfOtherFilesUnderTheReferenceIsKeptApart) {
    auto fingerprint = fingerprint_source_tree(store, source);
    ASSERT_TRUE(fingerprint.has_value());
    const std::string ref = fingerprint->ref;
    // The folder is filled by hand before a snapshot is taken. Its "a.txt" has 14 bytes against 3
    // in the source, so the name matches but the tree does not.
    const fs::path snapshot = layout_of(store).file_trees / ref;
    // What another tree of the same reference would look like: same name, other files.
    write_file(snapshot / "a.txt", "abc-but-longer");
    write_file(snapshot / "d" / "b.txt", "bbb");
    const auto other = testing::tree_contents(snapshot);

    auto kept = take_snapshot(store, source, *fingerprint, std::nullopt);
    ASSERT_TRUE(kept.has_value()) << kept.error().message();
    EXPECT_EQ(*kept, layout_of(store).file_trees / (ref + "-2"));
    EXPECT_EQ(testing::tree_contents(*kept), testing::tree_contents(source));
    EXPECT_EQ(testing::tree_contents(snapshot), other);
    // The tree is found again under its own name, and copied no second time.
    EXPECT_EQ(fingerprint_source_tree(store, source)->ref, ref + "-2");
    // The fingerprint still names the plain reference, so take_snapshot has to find the numbered
    // folder by itself and not go on to a further number.
    auto again = take_snapshot(store, source, *fingerprint, std::nullopt);
    ASSERT_TRUE(again.has_value());
    EXPECT_EQ(*again, *kept);
}

TEST(TreeRefOfSnapshot, DropsOnlyTheNumberThatNamesATreeApart) {
    const std::string ref = prefixed("da39a3ee5e6b4b0d3255bfef95601890afd80709");
    // A suffix is dropped when it is a decimal number from 2 up without a leading zero and what
    // precedes it is the prefix and a lower-case digest. Numbers start at 2, so "-1" stays part of
    // the name, as do "-02" and "-2x".
    const std::pair<std::string, std::string> cases[] = {
        {ref, ref},
        {ref + "-2", ref},
        {ref + "-17", ref},
        {ref + "-1", ref + "-1"},
        {ref + "-02", ref + "-02"},
        {ref + "-", ref + "-"},
        {ref + "-2x", ref + "-2x"},
        {prefixed("DA39A3EE5E6B4B0D3255BFEF95601890AFD80709") + "-2",
         prefixed("DA39A3EE5E6B4B0D3255BFEF95601890AFD80709") + "-2"},
        {"other-2", "other-2"},
    };
    for (const auto& [name, ref_named] : cases) EXPECT_EQ(tree_ref_of_snapshot(name), ref_named) << name;
}

TEST_F(SnapshotTest, AFailedCopyLeavesNoSnapshot) {
    auto fingerprint = fingerprint_source_tree(store, source);
    ASSERT_TRUE(fingerprint.has_value());
    // The source goes away between hashing and copying.
    fs::remove_all(source);
    auto taken = take_snapshot(store, source, *fingerprint, std::nullopt);
    ASSERT_FALSE(taken.has_value());
    EXPECT_EQ(taken.error().kind(), VersioningError::Kind::Io);
    // The folder has to be empty, so neither a partial copy nor a temporary one nor a manifest may
    // remain.
    EXPECT_TRUE(fs::is_empty(layout_of(store).file_trees));
}

TEST(ValidateFileTreeRef, RefusesWhatIsNoSingleFolderName) {
    // The reference is appended to file_trees as one folder name. ".." would lead out of it, and
    // an absolute path would replace it altogether when joined.
    for (const std::string_view bad : {"", ".", "..", "a/b", "a\\b", "/abs"}) {
        auto r = validate_file_tree_ref(bad);
        ASSERT_FALSE(r.has_value()) << bad;
        EXPECT_EQ(r.error().message(), "invalid versioning layout: invalid file tree ref: " + std::string(bad));
    }
    EXPECT_TRUE(validate_file_tree_ref(prefixed("da39a3ee5e6b4b0d3255bfef95601890afd80709")).has_value());
}

// A "\" is a character of a name, never a separator: "docs\a.txt" is one
// file, and "..\a.txt" a name that leaves nothing.
TEST(TreeEntryPathText, UsesForwardSlashesAndTextAndRefusesEscapes) {
    const std::pair<std::string_view, std::string_view> good[] = {{"docs\\a.txt", "docs\\a.txt"},
                                                                  {"..\\a.txt", "..\\a.txt"},
                                                                  {"docs/a.txt", "docs/a.txt"},
                                                                  {"./a", "./a"},
                                                                  {"caf\xE9", "caf\xEF\xBF\xBD"}};
    for (const auto& [in, out] : good) {
        auto r = tree_entry_path_text(fs::path(in));
        ASSERT_TRUE(r.has_value()) << in;
        EXPECT_EQ(*r, out);
    }
    // A ".." component is refused wherever it stands, even in "a/../b", which would resolve to "b"
    // inside the tree.
    const std::pair<std::string_view, std::string_view> bad[] = {
        {"../a.txt", "invalid workspace-relative path in file tree: ../a.txt"},
        {"a/../b", "invalid workspace-relative path in file tree: a/../b"},
        {"/etc", "invalid workspace-relative path in file tree: /etc"},
    };
    for (const auto& [in, message] : bad) {
        auto r = tree_entry_path_text(fs::path(in));
        ASSERT_FALSE(r.has_value()) << in;
        EXPECT_EQ(r.error().message(), "invalid versioning layout: " + std::string(message));
    }
}

TEST(FilesEqual, ComparesWholeContents) {
    TempDir tmp;
    const std::string block(8192, 'q');
    struct Case {
        std::string a, b;
        bool equal;
    };
    // The pair ending in "x" and "y" is 8193 bytes long on both sides and differs in the last
    // byte, so neither the sizes nor the first 8192 bytes tell the files apart.
    const Case cases[] = {
        {"", "", true},
        {"abc", "abc", true},
        {"abc", "abcd", false},
        {block, block + "x", false},
        {block + "x", block + "y", false},
        {block + block, block + block, true},
    };
    for (const Case& c : cases) {
        write_file(tmp.path() / "a", c.a);
        write_file(tmp.path() / "b", c.b);
        auto r = files_equal(tmp.path() / "a", tmp.path() / "b");
        ASSERT_TRUE(r.has_value());
        EXPECT_EQ(*r, c.equal) << c.a.size() << " vs " << c.b.size();
    }
    auto missing = files_equal(tmp.path() / "a", tmp.path() / "none");
    ASSERT_FALSE(missing.has_value());
    EXPECT_EQ(missing.error().kind(), VersioningError::Kind::Io);
}

TEST(ReadFileHead, FillsAtMostTheFirst64KiBOfAPresentNonEmptyFile) {
    TempDir tmp;
    write_file(tmp.path() / "big", std::string(70000, 'z'));
    // The probe is filled in by hand: no bytes yet, a size of 70000, present. Reading stops at
    // 65536 bytes.
    SnapshotFileProbe probe{{}, 70000, true};
    ASSERT_TRUE(read_file_head(tmp.path() / "big", probe).has_value());
    EXPECT_EQ(probe.bytes, std::string(kExcerptBytes, 'z'));

    // The probe decides whether the file is read. Marked absent, or already holding bytes, it
    // succeeds unchanged; marked present without bytes, it needs the file, and a path that does
    // not exist is an error.
    SnapshotFileProbe absent{{}, 0, false};
    ASSERT_TRUE(read_file_head(tmp.path() / "none", absent).has_value());
    EXPECT_TRUE(absent.bytes.empty());
    SnapshotFileProbe filled{"kept", 5, true};
    ASSERT_TRUE(read_file_head(tmp.path() / "big", filled).has_value());
    EXPECT_EQ(filled.bytes, "kept");
    SnapshotFileProbe gone{{}, 5, true};
    EXPECT_FALSE(read_file_head(tmp.path() / "none", gone).has_value());
}

TEST(LossyExcerpt, CutsAt64KiBAndReplacesInvalidSequences) {
    EXPECT_EQ(lossy_excerpt("ok \xC3\x84"), "ok \xC3\x84");
    // The literal is split because a hex escape takes in the hex digits that follow it, and
    // "\xFFb" would be read as one escape.
    EXPECT_EQ(lossy_excerpt("a\xFF"
                            "b"),
              "a\xEF\xBF\xBD"
              "b");
    // A three-byte character cut at the boundary becomes one U+FFFD.
    const std::string text = std::string(kExcerptBytes - 1, 'a') + "\xE2\x82\xAC";
    // One of the three bytes fits within the limit, so the result is 65535 + 3 = 65538 bytes long.
    EXPECT_EQ(lossy_excerpt(text), std::string(kExcerptBytes - 1, 'a') + "\xEF\xBF\xBD");
}

}  // namespace
}  // namespace tavrins::versioning
