#include "tavrins/platform/durable_changes.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <fstream>
#include <thread>

#include <gtest/gtest.h>

#include "tavrins/testing/files.hpp"
#include "tavrins/testing/temp_dir.hpp"

namespace tavrins::platform {
namespace {

namespace fs = std::filesystem;
using Event = WriteRecorder::Event;
using testing::read_file;

bool flushed(const std::vector<Event>& events, const fs::path& path) {
    return std::any_of(events.begin(), events.end(),
                       [&](const Event& e) { return e.kind == Event::Kind::Flushed && e.path == path; });
}

TEST(DurableChanges, ReplacesAFileWholeAndFlushesItsFolderWithTheStep) {
    testing::TempDir dir;
    const fs::path target = dir.path() / "state.json";
    std::ofstream(target) << "old";
    WriteRecorder recorder;
    const RecordingScope scope(recorder);
    DurableChanges changes;
    ASSERT_TRUE(changes.write_file(target, dir.path() / "state.json.tmp", "new content").has_value());
    EXPECT_EQ(read_file(target), "new content");
    EXPECT_FALSE(fs::exists(dir.path() / "state.json.tmp"));
    EXPECT_TRUE(changes.pending());
    EXPECT_FALSE(flushed(recorder.events(), dir.path()));
    ASSERT_TRUE(changes.flush().has_value());
    EXPECT_FALSE(changes.pending());
    EXPECT_TRUE(flushed(recorder.events(), dir.path()));
}

TEST(DurableChanges, AWholeReplacementWithOrWithoutAFlushLeavesNoTemporary) {
    struct Case {
        const char* what;
        std::expected<void, DiskError> (*replace)(const fs::path&, const fs::path&, std::string_view);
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
        EXPECT_EQ(flushed(recorder.events(), dir.path()), c.flushed) << c.what;
    }
}

TEST(DurableChanges, EveryChangeNotesTheFoldersWhoseEntriesItChanged) {
    testing::TempDir dir;
    WriteRecorder recorder;
    const RecordingScope scope(recorder);
    DurableChanges changes;
    const fs::path deep = dir.path() / "a" / "b";
    ASSERT_TRUE(changes.make_folders(deep).has_value());
    std::ofstream(dir.path() / "f") << "x";
    ASSERT_TRUE(changes.link(dir.path() / "f", deep / "g").has_value());
    ASSERT_TRUE(changes.rename(dir.path() / "f", dir.path() / "a" / "h").has_value());
    ASSERT_TRUE(changes.remove(deep / "g").has_value());
    ASSERT_TRUE(changes.remove(deep / "g").has_value()) << "one already gone is no error";
    // A worker thread's notes count as the caller's.
    std::thread([&] {
        std::ofstream(deep / "w") << "y";
        changes.wrote_file(deep / "w");
        changes.changed_folder(deep);
    }).join();
    ASSERT_TRUE(changes.flush().has_value());
    const std::vector<Event> events = recorder.events();
    for (const fs::path& folder : {dir.path(), dir.path() / "a", deep}) {
        EXPECT_TRUE(flushed(events, folder)) << folder;
    }
    EXPECT_TRUE(flushed(events, deep / "w"));
}

TEST(DurableChanges, AFailedChangeOrFlushNamesItsPath) {
    testing::TempDir dir;
    const fs::path target = dir.path() / "state.json";
    std::ofstream(target) << "old";
    struct Case {
        const char* what;
        std::function<std::expected<void, DiskError>(DurableChanges&)> change;
        DiskError::Action action;
        fs::path path;
    };
    const Case cases[] = {
        {"a temporary in a missing folder",
         [&](DurableChanges& c) { return c.write_file(target, dir.path() / "missing" / "x.tmp", "new"); },
         DiskError::Action::Write, dir.path() / "missing" / "x.tmp"},
        {"a folder in the target's place",
         [&](DurableChanges& c) {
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
        DurableChanges changes;
        auto done = c.change(changes);
        ASSERT_FALSE(done.has_value()) << c.what;
        EXPECT_EQ(done.error().action, c.action) << c.what;
        EXPECT_EQ(done.error().path, c.path) << c.what;
        EXPECT_NE(done.error().message({}).find(c.path.filename().string()), std::string::npos) << c.what;
    }
    EXPECT_EQ(read_file(target), "old");
    EXPECT_FALSE(fs::exists(dir.path() / "taken.tmp"));

    // A flush that fails fails the step, names the path, and keeps the
    // step's changes noted for a retry.
    WriteRecorder recorder;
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
        std::ofstream(files.back()) << i;
        changes.wrote_file(files.back());
    }
    changes.changed_folder(dir.path());
    ASSERT_TRUE(changes.flush().has_value());
    const std::vector<Event> events = recorder.events();
    for (const fs::path& file : files) ASSERT_TRUE(flushed(events, file)) << file;
    EXPECT_TRUE(flushed(events, dir.path()));
}

TEST(DurableChanges, EachNotedPathIsFlushedOnceAndOnlyInItsStep) {
    testing::TempDir dir;
    WriteRecorder recorder;
    const RecordingScope scope(recorder);
    DurableChanges changes;
    const std::vector<fs::path> files{dir.path() / "a" / "x.txt", dir.path() / "b" / "x.txt", dir.path() / "a" / "y"};
    for (const fs::path& file : files) {
        fs::create_directories(file.parent_path());
        std::ofstream(file) << file.string();
        // Noted twice, as a step that writes a file and then notes its whole tree does.
        changes.wrote_file(file);
        changes.wrote_file(file);
        changes.changed_folder(file.parent_path());
    }
    ASSERT_TRUE(changes.flush().has_value());
    EXPECT_FALSE(changes.pending());
    const auto times_flushed = [&](const fs::path& path) {
        const std::vector<Event> events = recorder.events();
        return std::count_if(events.begin(), events.end(),
                             [&](const Event& e) { return e.kind == Event::Kind::Flushed && e.path == path; });
    };
    for (const fs::path& file : files) EXPECT_EQ(times_flushed(file), 1) << file;
    EXPECT_EQ(times_flushed(dir.path() / "a"), 1);
    EXPECT_EQ(times_flushed(dir.path() / "b"), 1);
    // What the next step notes is its own.
    changes.wrote_file(files[0]);
    ASSERT_TRUE(changes.flush().has_value());
    EXPECT_EQ(times_flushed(files[0]), 2);
    EXPECT_EQ(times_flushed(files[1]), 1);
}

TEST(DurableChanges, AFileNotedButGoneFailsTheFlush) {
    testing::TempDir dir;
    DurableChanges changes;
    changes.wrote_file(dir.path() / "never-written");
    auto flush = changes.flush();
    ASSERT_FALSE(flush.has_value());
    EXPECT_EQ(flush.error().code, std::make_error_code(std::errc::no_such_file_or_directory));
    EXPECT_EQ(flush.error().path, dir.path() / "never-written");
}

}  // namespace
}  // namespace tavrins::platform
