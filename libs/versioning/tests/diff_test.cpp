/*
 * Checks how two recorded checkpoints are compared and how the digest manifest beside a snapshot
 * is decoded. A test writes a list of files into the managed source, records it as a checkpoint,
 * does the same with a second list, and passes both ids to diff_checkpoints. The source then holds
 * just the second list, so the old side has to come from the store. Damage is done directly to
 * files in the store, after the checkpoints exist.
 */
#include "tavrins/versioning/diff.hpp"

#include <gtest/gtest.h>

#include "tavrins/versioning/checkpoint.hpp"
#include "tavrins/versioning/local_checkpoint.hpp"
#include "tavrins/versioning/tree_digests.hpp"
#include "test_support.hpp"

namespace tavrins::versioning {
namespace {
namespace fs = std::filesystem;
using testing::append_field;
using testing::manifest_file;
using testing::manifest_file_entries;
using testing::read_file;
using testing::write_file;
using Tree = std::vector<std::pair<std::string, std::string>>;

// Turns literal file lists into checkpoint ids, so that a test states both trees in full and a
// path left out of the second list counts as deleted.
class DiffTest : public testing::StoreTest {
protected:
    // Replaces the managed source by `files` and records it.
    std::string checkpoint_of(const Tree& files) {
        // Without the removal, files of the previous list would stay and be recorded again;
        // "gone.txt" would then not show as deleted. The folder is created anew so that an empty
        // list still leaves a source to record.
        fs::remove_all(source);
        fs::create_directories(source);
        for (const auto& [path, bytes] : files) write_file(source / path, bytes);
        const WorkspaceCheckpointContext ws{"ws", source, "ws-initial", "ws-initial"};
        const UnixMillisClock clock = []() -> std::expected<std::int64_t, platform::PlatformError> { return 5; };
        auto created = create_local_checkpoint(store, ws, "diff", clock);
        EXPECT_TRUE(created.has_value());
        // ASSERT macros return from a void function and cannot be used here, so a failed creation
        // is reported by the EXPECT above and yields an empty id.
        return created ? created->manifest.id : "";
    }

    // The folder is found through the checkpoint's manifest, so checkpoints with the same tree
    // reference resolve to the same folder.
    fs::path snapshot_of(const std::string& id) {
        return layout_of(store).file_trees / read_checkpoint_manifest(store, id).value().file_tree_ref;
    }
};

TEST_F(DiffTest, ListsChangedPathsInPathOrderWithBothSides) {
    const std::string old_id = checkpoint_of({
        {"a-b.txt", "same"},
        {"a/b.txt", "one\ntwo\n"},
        {"gone.txt", "bye"},
        {"kept.txt", "unchanged"},
        {"node", "a file that becomes a folder"},
        {"size.txt", "abcd"},
    });
    const std::string new_id = checkpoint_of({
        {"a-b.txt", "same"},
        {"a/b.txt", "one\nthree\n"},
        {"empty.txt", ""},
        {"kept.txt", "unchanged"},
        {"node/inner.txt", "inside"},
        {"size.txt", "abce"},
    });
    auto entries = diff_checkpoints(store, old_id, new_id);
    ASSERT_TRUE(entries.has_value()) << entries.error().message();
    // Both texts of "empty.txt" are empty, so the two presence flags alone show that it was added.
    // "node" changes from a file to a folder and gives two entries, one removal and one addition.
    // "size.txt" stays four bytes long, so its change shows in the contents and not in the size.
    const std::vector<CheckpointDiffEntry> expected{
        {"a/b.txt", "one\ntwo\n", "one\nthree\n", true, true},  // the component "a" sorts before "a-b.txt"
        {"empty.txt", "", "", false, true},
        {"gone.txt", "bye", "", true, false},
        {"node", "a file that becomes a folder", "", true, false},
        {"node/inner.txt", "", "inside", false, true},
        {"size.txt", "abcd", "abce", true, true},
    };
    EXPECT_EQ(*entries, expected);
}

TEST_F(DiffTest, SameTreeReferenceIsEmptyWithoutLookingAtTheSnapshotFiles) {
    const std::string first = checkpoint_of({{"a.txt", "x"}});
    const std::string second = checkpoint_of({{"a.txt", "x"}});
    // Equal ids would compare a checkpoint with itself, and the tree reference shared by two
    // checkpoints would go untested.
    ASSERT_NE(first, second);
    // A file slipped into the shared snapshot would show up in any walk of it.
    write_file(snapshot_of(first) / "intruder.txt", "never listed");
    auto entries = diff_checkpoints(store, first, second);
    ASSERT_TRUE(entries.has_value()) << entries.error().message();
    EXPECT_TRUE(entries->empty());
}

TEST_F(DiffTest, ExcerptsAreTheFirst64KiBAsLossyUtf8) {
    const std::string big(100000, 'x');
    // 65535 + 2 bytes are one more than 65536, so the read ends after 0xC3. That lone lead byte
    // becomes the three-byte U+FFFD, which makes the excerpt 65538 bytes long, more than was read.
    const std::string split = std::string(65535, 'y') + "\xc3\xa4";  // the last character is cut by the read
    const std::string old_id = checkpoint_of({{"big.txt", "small"}, {"bin", "ok"}, {"split.txt", "s"}});
    const std::string new_id = checkpoint_of({{"big.txt", big}, {"bin", "a\xff"}, {"split.txt", split}});
    auto entries = diff_checkpoints(store, old_id, new_id);
    ASSERT_TRUE(entries.has_value()) << entries.error().message();
    ASSERT_EQ(entries->size(), 3U);
    EXPECT_EQ((*entries)[0].new_text, std::string(65536, 'x'));
    EXPECT_EQ((*entries)[1].new_text, "a\xef\xbf\xbd");
    EXPECT_EQ((*entries)[2].new_text, std::string(65535, 'y') + "\xef\xbf\xbd");
}

TEST_F(DiffTest, UnreadableSidesAreVersioningErrors) {
    const std::string old_id = checkpoint_of({{"a.txt", "1"}});
    const std::string new_id = checkpoint_of({{"a.txt", "2"}});

    auto missing = diff_checkpoints(store, "no-such-checkpoint", new_id);
    ASSERT_FALSE(missing.has_value());
    EXPECT_EQ(missing.error().kind(), VersioningError::Kind::Io);

    const fs::path snapshot = snapshot_of(new_id);
    fs::remove_all(snapshot);
    // The two trees differ and so do their references, so the diff cannot end early as it does for
    // equal ones and has to reach the removed folder.
    auto removed = diff_checkpoints(store, old_id, new_id);
    ASSERT_FALSE(removed.has_value());
    EXPECT_EQ(removed.error(), VersioningError::invalid_layout("missing file tree snapshot: " + snapshot.string()));
}

// A manifest that is damaged inside, where only its decoding can tell, is
// no manifest: the diff reads the files instead and says the same. Ones in
// the earlier forms, which record no folders or no folder modes, still read.
TEST_F(DiffTest, ADigestManifestThatDoesNotDecodeIsNoManifest) {
    const std::string old_id = checkpoint_of({{"a.txt", "1"}, {"b/c.txt", "same"}});
    const std::string new_id = checkpoint_of({{"a.txt", "2"}, {"b/c.txt", "same"}});
    // This result is taken while the manifests are intact; each damaged case below must reproduce
    // it.
    const auto expected = diff_checkpoints(store, old_id, new_id);
    ASSERT_TRUE(expected.has_value());
    const std::string ref = read_checkpoint_manifest(store, old_id).value().file_tree_ref;
    const TreeDigests files = read_tree_digests(store, ref).value();
    // The entries as written, with space to damage them.
    const auto raw_of = [&](std::uint64_t count, std::size_t cut, std::string_view after) {
        // The body is a 64-bit entry count and then the entries. The three parameters damage it
        // independently: a false count, bytes cut from the end, or bytes added after it.
        std::string raw;
        append_field(raw, count);
        raw += manifest_file_entries(files);
        raw.resize(raw.size() - cut);
        return raw + std::string(after);
    };
    // The folders' count and the one folder, "b".
    std::string folders;
    append_field(folders, std::uint64_t{1});
    append_field(folders, std::uint32_t{1});
    folders += "b";
    // Then the root's mode and the mode of "b".
    const FolderModes modes = read_recorded_tree(store, ref).value().folder_modes.value();
    ASSERT_EQ(modes.below.size(), 1U);
    std::string folder_modes;
    append_field(folder_modes, modes.root);
    append_field(folder_modes, modes.below[0]);
    constexpr std::string_view kWithFolders = "tavrins-file-digests-2\n";
    // Both magic lines are 23 bytes long, so the 31 bytes compared below are the line and eight
    // bytes of size.
    constexpr std::string_view kWithFolderModes = "tavrins-file-digests-3\n";
    // The same as the manifest written: the magic line and the size of the
    // entries, folders and modes.
    ASSERT_EQ(manifest_file(raw_of(files.size(), 0, folders + folder_modes), kWithFolderModes).substr(0, 31),
              read_file(tree_digests_path(store, ref)).substr(0, 31));
    ASSERT_EQ(read_recorded_tree(store, ref).value().folders, (std::vector<fs::path>{"b"}));

    const struct {
        const char* damage;
        std::string file;
    } cases[] = {
        {"one entry more counted than written", manifest_file(raw_of(files.size() + 1, 0, ""))},
        {"one entry fewer counted than written", manifest_file(raw_of(files.size() - 1, 0, ""))},
        {"a byte after the last entry", manifest_file(raw_of(files.size(), 0, "x"))},
        {"the last path cut short", manifest_file(raw_of(files.size(), 1, ""))},
        {"no folders after the entries", manifest_file(raw_of(files.size(), 0, ""), kWithFolders)},
        {"a folder cut short",
         manifest_file(raw_of(files.size(), 0, folders.substr(0, folders.size() - 1)), kWithFolders)},
        {"a byte after the last folder", manifest_file(raw_of(files.size(), 0, folders + "x"), kWithFolders)},
        {"no modes after the folders", manifest_file(raw_of(files.size(), 0, folders), kWithFolderModes)},
        {"a mode cut short",
         manifest_file(raw_of(files.size(), 0, folders + folder_modes.substr(0, folder_modes.size() - 1)),
                       kWithFolderModes)},
        {"a byte after the last mode",
         manifest_file(raw_of(files.size(), 0, folders + folder_modes + "x"), kWithFolderModes)},
    };
    for (const auto& c : cases) {
        // The manifest is that of the old tree alone, and each case overwrites the one before, so
        // the damage does not add up.
        write_file(tree_digests_path(store, ref), c.file);
        EXPECT_FALSE(read_tree_digests(store, ref).has_value()) << c.damage;
        const auto diffed = diff_checkpoints(store, old_id, new_id);
        ASSERT_TRUE(diffed.has_value()) << c.damage;
        EXPECT_EQ(*diffed, *expected) << c.damage;
    }
    // Undamaged bodies in the earlier forms are read. Folders that were not recorded come back as
    // no value, which differs from an empty list of folders.
    write_file(tree_digests_path(store, ref), manifest_file(raw_of(files.size(), 0, "")));
    EXPECT_EQ(read_tree_digests(store, ref).value(), files);
    EXPECT_FALSE(read_recorded_tree(store, ref).value().folders.has_value());
    write_file(tree_digests_path(store, ref), manifest_file(raw_of(files.size(), 0, folders), kWithFolders));
    const RecordedTree without_modes = read_recorded_tree(store, ref).value();
    EXPECT_EQ(without_modes.files, files);
    EXPECT_EQ(without_modes.folders, (std::vector<fs::path>{"b"}));
    EXPECT_FALSE(without_modes.folder_modes.has_value());
}

TEST(ProbeSnapshotFile, RegularFilesArePresentWithTheirSize) {
    testing::TempDir tmp;
    write_file(tmp.path() / "f", "12345");
    fs::create_directories(tmp.path() / "d");
    // The probe leaves the bytes empty and reports size 5 for "12345". A folder and a path that
    // does not exist both give the default probe and no error.
    EXPECT_EQ(probe_snapshot_file(tmp.path() / "f").value(), (SnapshotFileProbe{"", 5, true}));
    EXPECT_EQ(probe_snapshot_file(tmp.path() / "d").value(), SnapshotFileProbe{});
    EXPECT_EQ(probe_snapshot_file(tmp.path() / "none").value(), SnapshotFileProbe{});
}

}  // namespace
}  // namespace tavrins::versioning
