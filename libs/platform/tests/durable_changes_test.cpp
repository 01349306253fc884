/*
 * Tests the unit that makes changes to files and folders and notes which paths must reach the
 * disk, so that one flush at the end of a step covers them all. Most tests follow one path:
 * install a WriteRecorder through a RecordingScope, make changes, call flush, then search the
 * recorded events for the paths expected there. The scope has to be in place before the first
 * change, or events would be missed. Files are also read back and their modes checked, because the
 * events tell only what was flushed, not what the disk holds. Other tests cover failures, retries
 * and units that note nothing.
 */
#include "tavrins/platform/durable_changes.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <thread>

#include <gtest/gtest.h>

#include "tavrins/testing/files.hpp"
#include "tavrins/testing/temp_dir.hpp"
#include "tavrins/testing/write_order.hpp"

namespace tavrins::platform {
namespace {

namespace fs = std::filesystem;
using Event = WriteRecorder::Event;
using testing::read_file;

// Paths are compared as written, without resolving links or dots, so a test must ask with the same
// spelling the change was given. It tells neither how often nor when the path was flushed.
bool flushed(const std::vector<Event>& events, const fs::path& path) {
    return std::any_of(events.begin(), events.end(),
                       [&](const Event& e) { return e.kind == Event::Kind::Flushed && e.path == path; });
}

TEST(DurableChanges, ReplacesAFileWholeAndFlushesItsFolderWithTheStep) {
    testing::TempDir dir;
    const fs::path target = dir.path() / "state.json";
    std::ofstream(target) << "old";
    // The recorder is declared before its scope, so it is destroyed after it and outlives the
    // recording.
    WriteRecorder recorder;
    const RecordingScope scope(recorder);
    DurableChanges changes;
    ASSERT_TRUE(changes.write_file(target, dir.path() / "state.json.tmp", "new content").has_value());
    EXPECT_EQ(read_file(target), "new content");
    EXPECT_FALSE(fs::exists(dir.path() / "state.json.tmp"));
    // The new content is already readable under the target's name, but the rename changed an entry
    // of the folder, and that waits for flush.
    EXPECT_TRUE(changes.pending());
    EXPECT_FALSE(flushed(recorder.events(), dir.path()));
    ASSERT_TRUE(changes.flush().has_value());
    EXPECT_FALSE(changes.pending());
    EXPECT_TRUE(flushed(recorder.events(), dir.path()));
}

TEST(DurableChanges, AWholeReplacementWithOrWithoutAFlushLeavesNoTemporary) {
    struct Case {
        const char* what;
        // The arguments are target, temporary and bytes. A lambda without captures converts to
        // this pointer type, so both ways fit into one table.
        std::expected<void, DiskError> (*replace)(const fs::path&, const fs::path&, std::string_view);
        // Whether the folder must have been flushed by the time the call returns; there is no
        // separate flush here.
        bool flushed;
    };
    const Case cases[] = {
        {"durably",
         [](const fs::path& t, const fs::path& tmp, std::string_view b) { return write_file_durably(t, tmp, b); },
         true},
        {"unflushed", &replace_file_unflushed, false},
    };
    for (const Case& c : cases) {
        testing::TempDir dir;
        const fs::path target = dir.path() / "state.json";
        std::ofstream(target) << "old";
        WriteRecorder recorder;
        const RecordingScope scope(recorder);
        ASSERT_TRUE(c.replace(target, dir.path() / "state.json.tmp", "new content").has_value()) << c.what;
        EXPECT_EQ(read_file(target), "new content") << c.what;
        EXPECT_FALSE(fs::exists(dir.path() / "state.json.tmp")) << c.what;
        // The unflushed replacement is held to the opposite: a flush of the folder would be a
        // failure too, as it would cost time the caller did not ask for.
        EXPECT_EQ(flushed(recorder.events(), dir.path()), c.flushed) << c.what;
    }
}

// Makes one change of each kind and then expects a flush of every folder in which an entry came,
// went or moved. A rename between folders touches two: moving f to a/h changes both the temporary
// directory and a.
TEST(DurableChanges, EveryChangeNotesTheFoldersWhoseEntriesItChanged) {
    testing::TempDir dir;
    WriteRecorder recorder;
    const RecordingScope scope(recorder);
    DurableChanges changes;
    // Neither a nor b exists, so make_folders adds an entry to the temporary directory and one to
    // a.
    const fs::path deep = dir.path() / "a" / "b";
    ASSERT_TRUE(changes.make_folders(deep).has_value());
    std::ofstream(dir.path() / "f") << "x";
    ASSERT_TRUE(changes.link(dir.path() / "f", deep / "g").has_value());
    ASSERT_TRUE(changes.rename(dir.path() / "f", dir.path() / "a" / "h").has_value());
    ASSERT_TRUE(changes.remove(deep / "g").has_value());
    ASSERT_TRUE(changes.remove(deep / "g").has_value()) << "one already gone is no error";
    ASSERT_TRUE(changes.symlink("h", dir.path() / "a" / "s").has_value());
    // A worker thread's changes count as the caller's, through a descriptor
    // of the folder as through its path.
    std::thread([&] {
        // An O_PATH descriptor can serve as the base for the calls on names inside the folder, but
        // it cannot be synced itself. The folder's path is therefore passed beside it, and it is
        // by that path that the flush is looked for below.
        const Fd folder(::open(deep.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
        auto file = changes.make_file_at(folder.get(), deep, "w", 0644);
        ASSERT_TRUE(file.has_value());
        ASSERT_TRUE(file->write("y").has_value());
        ASSERT_TRUE(file->close().has_value());
        ASSERT_TRUE(changes.make_folder_at(folder.get(), deep, "c").has_value());
        ASSERT_TRUE(changes.link_at(folder.get(), "w", folder.get(), deep, "w2").has_value());
        ASSERT_TRUE(changes.remove_at(folder.get(), deep, "w2").has_value());
    }).join();
    // The worker has been joined by now, so all its changes are noted before the flush begins.
    ASSERT_TRUE(changes.flush().has_value());
    const std::vector<Event> events = recorder.events();
    // A new folder is flushed itself too, though nothing was made in it: the
    // mode it is given later goes to the disk with the step.
    for (const fs::path& folder : {dir.path(), dir.path() / "a", deep, deep / "c"}) {
        EXPECT_TRUE(flushed(events, folder)) << folder;
    }
    // The file made through the descriptor is found under its full path, put together from the
    // folder's path and the bare name "w".
    EXPECT_TRUE(flushed(events, deep / "w"));
    EXPECT_EQ(read_file(deep / "w"), "y");
}

TEST(DurableChanges, AFolderFoundThereAlreadyIsNotedAsANewOneIs) {
    // Another maker may not have flushed its entry yet: a step that counts
    // on the folder flushes it too.
    testing::TempDir dir;
    fs::create_directory(dir.path() / "made-by-another");
    WriteRecorder recorder;
    const RecordingScope scope(recorder);
    DurableChanges changes;
    // The last argument accepts a folder that is already there; without it the same call fails, as
    // AFailedChangeOrFlushNamesItsPath shows.
    ASSERT_TRUE(changes.make_folder(dir.path() / "made-by-another", 0755, true).has_value());
    EXPECT_TRUE(changes.pending());
    ASSERT_TRUE(changes.flush().has_value());
    EXPECT_TRUE(flushed(recorder.events(), dir.path()));
}

// The step notes a, a/b and a/b/f and then removes them all. Flushing a path that is gone fails
// with "no such file", so remove_tree has to drop what was noted below a. What remains is the
// temporary directory, whose entries did change.
TEST(DurableChanges, ATreeMadeAndRemovedInOneStepLeavesNothingToFlush) {
    testing::TempDir dir;
    WriteRecorder recorder;
    const RecordingScope scope(recorder);
    DurableChanges changes;
    ASSERT_TRUE(changes.make_folders(dir.path() / "a" / "b").has_value());
    ASSERT_TRUE(changes.make_file_holding(dir.path() / "a" / "b" / "f", "x", 0644).has_value());
    ASSERT_TRUE(changes.remove_tree(dir.path() / "a").has_value());
    ASSERT_TRUE(changes.flush().has_value());
    EXPECT_TRUE(flushed(recorder.events(), dir.path()));
}

// With Flushing::None the changes are made as usual but nothing is noted: pending stays false,
// flush succeeds with nothing to do, and the recorder sees no event. The content is read at the
// end to show that the work itself was done.
TEST(DurableChanges, ChangesNoStepWaitsForAreNeitherNotedNorRecorded) {
    testing::TempDir dir;
    WriteRecorder recorder;
    const RecordingScope scope(recorder);
    DurableChanges scratch(Flushing::None);
    ASSERT_TRUE(scratch.make_folders(dir.path() / "a").has_value());
    auto file = scratch.make_file(dir.path() / "a" / "f", 0600);
    ASSERT_TRUE(file.has_value());
    ASSERT_TRUE(file->write("bytes").has_value());
    ASSERT_TRUE(file->close().has_value());
    ASSERT_TRUE(scratch.rename(dir.path() / "a" / "f", dir.path() / "g").has_value());
    EXPECT_FALSE(scratch.pending());
    EXPECT_TRUE(scratch.flush().has_value());
    EXPECT_TRUE(recorder.events().empty()) << testing::shown(recorder.events());
    EXPECT_EQ(read_file(dir.path() / "g"), "bytes");
}

// Takes the three answers to a name already in use, one after another on the same file, so each
// part starts from what the one before left: "old" after the refusal, "n" after the change in
// place, and nothing after emptying.
TEST(DurableChanges, AFileMadeWhereOneIsRefusesEmptiesOrKeepsIt) {
    testing::TempDir dir;
    const fs::path path = dir.path() / "taken";
    std::ofstream(path) << "old";
    DurableChanges changes;
    // Refusing is the default: unless told otherwise, make_file never opens a file that is already
    // there.
    auto refused = changes.make_file(path, 0644);
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().action, DiskError::Action::Write);
    EXPECT_EQ(refused.error().code, std::errc::file_exists);
    EXPECT_EQ(read_file(path), "old");
    // Kept as it is, and then changed in place.
    auto kept = changes.make_file(path, 0644, ExistingFile::Keep, FileAccess::ReadWrite);
    ASSERT_TRUE(kept.has_value());
    EXPECT_EQ(read_file(path), "old");
    // Only the first byte is overwritten, so "old" becomes "nld"; truncate(1) then leaves "n".
    // Both are read through the path before close, so neither may wait for the close to take
    // effect.
    ASSERT_TRUE(kept->write_at(0, "n").has_value());
    EXPECT_EQ(read_file(path), "nld");
    ASSERT_TRUE(kept->truncate(1).has_value());
    EXPECT_EQ(read_file(path), "n");
    ASSERT_TRUE(kept->close().has_value());
    auto emptied = changes.make_file(path, 0644, ExistingFile::Empty);
    ASSERT_TRUE(emptied.has_value());
    ASSERT_TRUE(emptied->close().has_value());
    EXPECT_EQ(read_file(path), "");
}

// lstat reports on a link itself instead of what it leads to. The mask drops the file type bits
// and keeps the permissions with the setuid, setgid and sticky bits, so the result compares with a
// plain octal mode.
mode_t mode_of(const fs::path& path) {
    struct stat st {};
    EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
    return st.st_mode & 07777;
}

// fdatasync keeps a file's bytes and the size that reads them, not a mode
// set after them: such a file is flushed whole, and only such a file.
TEST(DurableChanges, AModeSetAfterTheBytesIsFlushedWithThem) {
    struct Case {
        const char* what;
        std::function<std::expected<void, DiskError>(DurableChanges&, const WritableFile&)> set;
        // Whether a mode was set, and so whether the recorded flush must cover the whole inode and
        // not just the data.
        bool whole;
    };
    const Case cases[] = {
        {"through the open file", [](DurableChanges& c, const WritableFile& f) { return c.set_mode(f, 0444); }, true},
        {"by its path", [](DurableChanges& c, const WritableFile& f) { return c.set_mode(f.path(), 0444); }, true},
        {"none set", [](DurableChanges&, const WritableFile&) { return std::expected<void, DiskError>(); }, false},
    };
    for (const Case& c : cases) {
        testing::TempDir dir;
        const fs::path path = dir.path() / "brief.docx";
        WriteRecorder recorder;
        const RecordingScope scope(recorder);
        DurableChanges changes;
        auto file = changes.make_file(path, 0644);
        ASSERT_TRUE(file.has_value()) << c.what;
        ASSERT_TRUE(file->write("bytes").has_value()) << c.what;
        // Runs after the bytes are written and while the file is still open, the order in which a
        // flush of the data alone would miss the mode.
        ASSERT_TRUE(c.set(changes, *file).has_value()) << c.what;
        ASSERT_TRUE(file->close().has_value()) << c.what;
        ASSERT_TRUE(changes.flush().has_value()) << c.what;
        EXPECT_EQ(mode_of(path), c.whole ? 0444 : 0644) << c.what;
        const std::vector<Event> events = recorder.events();
        const auto flushes = std::count_if(events.begin(), events.end(), [&](const Event& e) {
            return e.kind == Event::Kind::Flushed && e.path == path;
        });
        // Exactly one flush: the mode must widen the file's flush, not add a second one.
        EXPECT_EQ(flushes, 1) << c.what << "\n" << testing::shown(events);
        const auto whole = std::any_of(events.begin(), events.end(), [&](const Event& e) {
            return e.kind == Event::Kind::Flushed && e.path == path && e.whole_inode;
        });
        EXPECT_EQ(whole, c.whole) << c.what;
    }
}

TEST(DurableChanges, AFolderWhoseModeIsSetIsFlushed) {
    testing::TempDir dir;
    const fs::path folder = dir.path() / "akte";
    // Made without the unit, so only set_mode can have noted the folder.
    fs::create_directory(folder);
    WriteRecorder recorder;
    const RecordingScope scope(recorder);
    DurableChanges changes;
    ASSERT_TRUE(changes.set_mode(folder, 0700).has_value());
    EXPECT_EQ(mode_of(folder), 0700);
    ASSERT_TRUE(changes.flush().has_value());
    EXPECT_TRUE(flushed(recorder.events(), folder)) << testing::shown(recorder.events());
}

// A replacement keeps the mode a new file gets, or the one an existing
// temporary has, unless it is told the mode exactly.
TEST(DurableChanges, AWholeReplacementGivesTheModeItIsToldExactly) {
    for (const NewMode new_mode : {NewMode::AsMade, NewMode::Exactly}) {
        testing::TempDir dir;
        const fs::path target = dir.path() / "brief.txt";
        const fs::path temporary = dir.path() / "brief.txt.tmp";
        // The temporary is there beforehand with mode 0644, while write_file is asked for 0600.
        // AsMade keeps the 0644 of the existing file and Exactly changes it to 0600, and the
        // rename carries that mode to the target.
        std::ofstream(temporary) << "";
        ASSERT_EQ(::chmod(temporary.c_str(), 0644), 0);
        DurableChanges changes;
        ASSERT_TRUE(changes.write_file(target, temporary, "new", 0600, new_mode).has_value());
        ASSERT_TRUE(changes.flush().has_value());
        EXPECT_EQ(read_file(target), "new");
        EXPECT_EQ(mode_of(target), new_mode == NewMode::Exactly ? 0600 : 0644);
    }
}

TEST(DurableChanges, AFailedChangeOrFlushNamesItsPath) {
    testing::TempDir dir;
    const fs::path target = dir.path() / "state.json";
    std::ofstream(target) << "old";
    struct Case {
        const char* what;
        // Makes the one change that has to fail; some cases first prepare on the disk what stands
        // in its way.
        std::function<std::expected<void, DiskError>(DurableChanges&)> change;
        DiskError::Action action;
        // The path the error must name. For a failed rename it is the destination, not the
        // temporary or the source.
        fs::path path;
    };
    const Case cases[] = {
        {"a temporary in a missing folder",
         [&](DurableChanges& c) { return c.write_file(target, dir.path() / "missing" / "x.tmp", "new"); },
         DiskError::Action::Write, dir.path() / "missing" / "x.tmp"},
        {"a folder in the target's place",
         [&](DurableChanges& c) {
             // The folder is not empty, and a file cannot be renamed over a folder, so the
             // temporary is written and only the last step fails.
             fs::create_directories(dir.path() / "taken" / "inside");
             return c.write_file(dir.path() / "taken", dir.path() / "taken.tmp", "new");
         },
         DiskError::Action::Rename, dir.path() / "taken"},
        {"a folder that exists", [&](DurableChanges& c) { return c.make_folder(dir.path()); },
         DiskError::Action::MakeFolder, dir.path()},
        {"a rename onto a taken name",
         [&](DurableChanges& c) {
             std::ofstream(dir.path() / "other") << "o";
             return c.rename_no_replace(dir.path() / "other", target);
         },
         DiskError::Action::Rename, target},
    };
    for (const Case& c : cases) {
        // A new unit for each case, so nothing noted by one failure reaches the next.
        DurableChanges changes;
        auto done = c.change(changes);
        ASSERT_FALSE(done.has_value()) << c.what;
        EXPECT_EQ(done.error().action, c.action) << c.what;
        EXPECT_EQ(done.error().path, c.path) << c.what;
        EXPECT_NE(done.error().message({}).find(c.path.filename().string()), std::string::npos) << c.what;
    }
    // Two of the cases aimed at this target, and neither may have touched it.
    EXPECT_EQ(read_file(target), "old");
    EXPECT_FALSE(fs::exists(dir.path() / "taken.tmp"));

    // A flush that fails fails the step, names the path, and keeps the
    // step's changes noted for a retry.
    WriteRecorder recorder;
    // Only the folder's flush fails; for other paths an empty error code lets the flush go on.
    recorder.fail_flush = [&](const fs::path& path) {
        return path == dir.path() ? std::make_error_code(std::errc::io_error) : std::error_code{};
    };
    const RecordingScope scope(recorder);
    DurableChanges changes;
    ASSERT_TRUE(changes.write_file(target, dir.path() / "state.json.tmp", "newer").has_value());
    auto flush = changes.flush();
    ASSERT_FALSE(flush.has_value());
    EXPECT_EQ(flush.error().action, DiskError::Action::Flush);
    EXPECT_EQ(flush.error().path, dir.path());
    // Still pending after the failure: the same unit can flush again once the hook is cleared,
    // without any change being made anew.
    EXPECT_TRUE(changes.pending());
    recorder.fail_flush = nullptr;
    EXPECT_TRUE(changes.flush().has_value());
}

TEST(DurableChanges, ManyFilesAreAllFlushed) {
    // Past the count where one flush of the file system may serve: every
    // path is still flushed, whichever way.
    testing::TempDir dir;
    WriteRecorder recorder;
    const RecordingScope scope(recorder);
    DurableChanges changes;
    std::vector<fs::path> files;
    for (int i = 0; i < 700; ++i) {
        files.push_back(dir.path() / std::to_string(i));
        auto file = changes.make_file(files.back(), 0644);
        ASSERT_TRUE(file.has_value());
        ASSERT_TRUE(file->write(std::to_string(i)).has_value());
        ASSERT_TRUE(file->close().has_value());
    }
    ASSERT_TRUE(changes.flush().has_value());
    const std::vector<Event> events = recorder.events();
    // ASSERT stops at the first path not flushed, where EXPECT could print hundreds of failures.
    for (const fs::path& file : files) ASSERT_TRUE(flushed(events, file)) << file;
    EXPECT_TRUE(flushed(events, dir.path()));
}

TEST(DurableChanges, EachNotedPathIsFlushedOnceAndOnlyInItsStep) {
    testing::TempDir dir;
    WriteRecorder recorder;
    const RecordingScope scope(recorder);
    DurableChanges changes;
    // Two files share the name x.txt in different folders, so noted paths must be told apart by
    // the whole path. Two others share the folder a, which is therefore noted more than once.
    const std::vector<fs::path> files{dir.path() / "a" / "x.txt", dir.path() / "b" / "x.txt", dir.path() / "a" / "y"};
    for (const fs::path& file : files) {
        ASSERT_TRUE(changes.make_folders(file.parent_path()).has_value());
        ASSERT_TRUE(changes.make_file_holding(file, file.string(), 0644).has_value());
    }
    // Each noted again, as a step that writes files and then notes their whole tree does.
    ASSERT_TRUE(changes.adopt_tree(dir.path() / "a").has_value());
    ASSERT_TRUE(changes.adopt_tree(dir.path() / "b").has_value());
    ASSERT_TRUE(changes.flush().has_value());
    EXPECT_FALSE(changes.pending());
    // The recorder is never cleared, so this counts over all flushes so far: after the second step
    // files[0] stands at 2, while files[1], untouched since, stays at 1.
    const auto times_flushed = [&](const fs::path& path) {
        const std::vector<Event> events = recorder.events();
        return std::count_if(events.begin(), events.end(),
                             [&](const Event& e) { return e.kind == Event::Kind::Flushed && e.path == path; });
    };
    for (const fs::path& file : files) EXPECT_EQ(times_flushed(file), 1) << file;
    EXPECT_EQ(times_flushed(dir.path() / "a"), 1);
    EXPECT_EQ(times_flushed(dir.path() / "b"), 1);
    // What the next step notes is its own.
    ASSERT_TRUE(changes.make_file_holding(files[0], "again", 0644, ExistingFile::Empty).has_value());
    ASSERT_TRUE(changes.flush().has_value());
    EXPECT_EQ(times_flushed(files[0]), 2);
    EXPECT_EQ(times_flushed(files[1]), 1);
}

TEST(DurableChanges, AFileMadeThenRemovedFailsTheFlushOnlyWhenRemovedBehindItsBack) {
    // One the step removed itself has no bytes left to flush; one someone
    // else removed is a path the step cannot put on the disk.
    struct Case {
        const char* what;
        // True when the file is removed by the unit, which can then forget the path; false when it
        // is removed directly, so that the path stays noted.
        bool through_the_unit;
    };
    for (const Case& c : {Case{"removed in the step", true}, Case{"removed behind its back", false}}) {
        testing::TempDir dir;
        const fs::path path = dir.path() / "gone";
        DurableChanges changes;
        auto file = changes.make_file(path, 0644);
        ASSERT_TRUE(file.has_value()) << c.what;
        ASSERT_TRUE(file->close().has_value()) << c.what;
        if (c.through_the_unit) {
            ASSERT_TRUE(changes.remove(path).has_value()) << c.what;
        } else {
            fs::remove(path);
        }
        auto flush = changes.flush();
        // Success is expected only for the removal the unit knows of. The other must fail with "no
        // such file" and name the path, not pass over it in silence.
        EXPECT_EQ(flush.has_value(), c.through_the_unit) << c.what;
        if (!flush) {
            EXPECT_EQ(flush.error().code, std::make_error_code(std::errc::no_such_file_or_directory));
            EXPECT_EQ(flush.error().path, path);
        }
    }
}

}  // namespace
}  // namespace tavrins::platform
