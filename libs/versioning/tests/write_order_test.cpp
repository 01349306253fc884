// The order in which a call's writes reach the disk: nothing that names a
// snapshot, a checkpoint or a restored tree is written before what it names
// was flushed, and the call answers only after its last write was flushed.
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "tavrins/platform/durable_changes.hpp"
#include "tavrins/testing/write_order.hpp"
#include "tavrins/versioning/checkpoint.hpp"
#include "tavrins/versioning/first_snapshot.hpp"
#include "tavrins/versioning/local_checkpoint.hpp"
#include "tavrins/versioning/restore.hpp"
#include "tavrins/versioning/save_point.hpp"
#include "test_support.hpp"

namespace tavrins::versioning {
namespace {
namespace fs = std::filesystem;
using Event = platform::WriteRecorder::Event;
using tavrins::testing::covers;
using tavrins::testing::shown;
using tavrins::testing::unflushed;
using testing::write_file;

// Empty when every path of each step was flushed after its last write and
// before the next step's first write, and the last step's before the end;
// otherwise what reached the disk too early.
std::string misordered(const std::vector<Event>& events, const std::vector<std::vector<fs::path>>& steps) {
    const auto wrote = [&](const fs::path& path, std::size_t i) {
        return events[i].kind == Event::Kind::Wrote && events[i].path == path;
    };
    for (std::size_t s = 0; s < steps.size(); ++s) {
        std::size_t until = events.size();
        if (s + 1 < steps.size()) {
            for (std::size_t i = 0; i < events.size() && until == events.size(); ++i) {
                for (const fs::path& next : steps[s + 1]) {
                    if (wrote(next, i)) until = i;
                }
            }
        }
        for (const fs::path& path : steps[s]) {
            std::optional<std::size_t> last;
            for (std::size_t i = 0; i < until; ++i) {
                if (wrote(path, i)) last = i;
            }
            if (!last) return fmt::format("{} was not written before the next step", path.string());
            bool flushed = false;
            for (std::size_t k = *last + 1; k < until; ++k) flushed = flushed || covers(events[k], path);
            if (!flushed) {
                return s + 1 < steps.size()
                           ? fmt::format("{} may reach the disk after {}", path.string(), steps[s + 1].front().string())
                           : fmt::format("{} is not flushed before the call answers", path.string());
            }
        }
    }
    return {};
}

// The snapshot build a call wrote its files into (its name is random).
fs::path build_folder(const std::vector<Event>& events) {
    for (const Event& e : events) {
        if (e.kind == Event::Kind::Wrote && e.path.filename().native().starts_with(".snapshot-build-")) return e.path;
    }
    return {};
}

class WriteOrderTest : public testing::StoreTest {
protected:
    // The store, with a fresh recorder installed for the call under test.
    const VersioningStore& recorded() {
        scope.reset();
        recorder = std::make_unique<platform::WriteRecorder>();
        scope.emplace(*recorder);
        return store;
    }

    // A save point as the command makes one: its checkpoint, then its record.
    CreatedCheckpoint save_point(const VersioningStore& at, const std::string& name) {
        auto created = create_local_checkpoint(at, workspace, "save-point", [] {
            return std::expected<std::int64_t, platform::PlatformError>(1767225600000);
        });
        EXPECT_TRUE(created.has_value());
        const OplogEntry& e = created->oplog_entry;
        EXPECT_TRUE(
            create_save_point(at, {name, created->manifest.id, "ws", e.id, e.kind, e.at_unix_millis, e.audit_ref})
                .has_value());
        workspace.current_checkpoint_id = created->manifest.id;
        return std::move(*created);
    }

    // The steps of a checkpoint whose snapshot was built in `build`, and of
    // its save point `name`.
    std::vector<std::vector<fs::path>> checkpoint_steps(std::vector<fs::path> content, const CreatedCheckpoint& made,
                                                        const std::string& name) const {
        const VersioningLayout layout = layout_of(store);
        const std::string& ref = made.manifest.file_tree_ref;
        // The checkpoint's manifest may go with its snapshot's name: nothing
        // on the disk names the checkpoint before the log line does.
        return {
            std::move(content),
            {tree_digests_path(store, ref), layout.file_trees / ref,
             layout.checkpoints / made.manifest.id / "manifest.json"},
            {layout.oplog},
            {save_point_path(store, name).value()},
        };
    }

    std::unique_ptr<platform::WriteRecorder> recorder;
    std::optional<platform::RecordingScope> scope;
    WorkspaceCheckpointContext workspace{"ws", source, "", ""};
};

TEST_F(WriteOrderTest, ASavePointFlushesItsSnapshotThenItsRecordsThenItsLogLine) {
    write_file(source / "a.txt", "alpha");
    write_file(source / "docs" / "b.txt", "beta");
    // The first over a fresh tree copies every file; the second, after an
    // edit, links the unchanged ones from the first (as an apply's
    // post-apply checkpoint does from its pre-apply one).
    const std::function<void()> edits[] = {[] {}, [&] { write_file(source / "a.txt", "alpha, edited"); }};
    int round = 0;
    for (const auto& edit : edits) {
        edit();
        const std::string name = fmt::format("round {}", ++round);
        const VersioningStore at = recorded();
        const CreatedCheckpoint made = save_point(at, name);
        const std::vector<Event> events = recorder->events();
        EXPECT_EQ(misordered(events, checkpoint_steps({build_folder(events)}, made, name)), "") << name << "\n"
                                                                                                << shown(events);
        EXPECT_EQ(unflushed(events), "") << shown(events);
    }
}

TEST_F(WriteOrderTest, ACreatedWorkspaceFlushesItsCopyAndSnapshotBeforeItsFirstCheckpoint) {
    const fs::path origin = tmp.path() / "origin";
    write_file(origin / "a.txt", "alpha");
    write_file(origin / "docs" / "b.txt", "beta");
    const VersioningStore at = recorded();
    ASSERT_TRUE(copy_folder_with_first_snapshot(at, origin, source, {}).has_value());
    const CreatedCheckpoint made = save_point(at, "Imported original source");
    const std::vector<Event> events = recorder->events();
    EXPECT_EQ(misordered(events, checkpoint_steps({source, build_folder(events)}, made, "Imported original source")),
              "")
        << shown(events);
    EXPECT_EQ(unflushed(events), "") << shown(events);
}

TEST_F(WriteOrderTest, ARestoreFlushesItsStageBeforeTheSwapAndBothFoldersAfter) {
    write_file(source / "a.txt", "alpha");
    const CreatedCheckpoint first = save_point(store, "first");
    write_file(source / "a.txt", "alpha, edited");
    write_file(source / "new.txt", "new");

    const VersioningStore at = recorded();
    ASSERT_TRUE(restore_checkpoint(at, first.manifest.id, source, removal).has_value());
    const std::vector<Event> events = recorder->events();
    const fs::path stage = store.versioning_root / "restore-stage";
    EXPECT_EQ(misordered(events, {{stage}, {source}}), "") << shown(events);
    EXPECT_EQ(unflushed(events), "") << shown(events);
    // The swap changed the entries of the stage's folder as well.
    bool stage_folder_flushed = false;
    bool after_swap = false;
    for (const Event& e : events) {
        after_swap = after_swap || (e.kind == Event::Kind::Wrote && e.path == source);
        stage_folder_flushed = stage_folder_flushed || (after_swap && covers(e, stage));
    }
    EXPECT_TRUE(stage_folder_flushed) << shown(events);
    EXPECT_EQ(testing::read_file(source / "a.txt"), "alpha");
}

// Every flush a call makes can fail (a disk gone bad, a network file system
// that lost its server): then the call fails, naming the path, and never
// answers as if what it wrote were kept. Each call is made once to learn the
// paths it flushes, then once more for each of them, on a fresh store, with
// that one flush failing.
TEST(FailedFlushes, EachFailsItsCallNamingThePath) {
    struct Call {
        const char* what;
        // Makes the call on a fresh store at `root` (after what it needs),
        // the part under test run by `recorded`; gives its failure's text.
        std::function<std::optional<std::string>(const fs::path& root,
                                                 const std::function<std::optional<std::string>(
                                                     const std::function<std::optional<std::string>()>&)>& recorded)>
            make;
    };
    const auto clock = [] { return std::expected<std::int64_t, platform::PlatformError>(1767225600000); };
    const auto save_point = [&](const VersioningStore& at, WorkspaceCheckpointContext& workspace,
                                const std::string& name) -> std::optional<std::string> {
        auto created = create_local_checkpoint(at, workspace, "save-point", clock);
        if (!created) {
            return std::visit(
                [](const auto& e) -> std::string {
                    if constexpr (std::is_same_v<std::decay_t<decltype(e)>, VersioningError>)
                        return e.message();
                    else
                        return e.text();
                },
                created.error());
        }
        const OplogEntry& e = created->oplog_entry;
        auto made =
            create_save_point(at, {name, created->manifest.id, "ws", e.id, e.kind, e.at_unix_millis, e.audit_ref});
        if (!made) return made.error().message();
        workspace.current_checkpoint_id = created->manifest.id;
        return std::nullopt;
    };
    const Call calls[] = {
        {"a new store",
         [&](const fs::path& root, const auto& recorded) {
             return recorded([&]() -> std::optional<std::string> {
                 if (auto opened = open_versioning_store(root); !opened) return opened.error().message();
                 return std::nullopt;
             });
         }},
        {"a save point",
         [&](const fs::path& root, const auto& recorded) {
             const VersioningStore store = open_versioning_store(root).value();
             write_file(root / "source" / "a.txt", "alpha");
             write_file(root / "source" / "docs" / "b.txt", "beta");
             WorkspaceCheckpointContext workspace{"ws", root / "source", "", ""};
             return recorded([&] { return save_point(store, workspace, "first"); });
         }},
        {"a new managed copy",
         [&](const fs::path& root, const auto& recorded) {
             const VersioningStore store = open_versioning_store(root).value();
             write_file(root / "origin" / "a.txt", "alpha");
             write_file(root / "origin" / "docs" / "b.txt", "beta");
             return recorded([&]() -> std::optional<std::string> {
                 auto copied = copy_folder_with_first_snapshot(store, root / "origin", root / "source", {});
                 if (!copied) return copied.error().message();
                 return std::nullopt;
             });
         }},
        {"a restore",
         [&](const fs::path& root, const auto& recorded) {
             const VersioningStore store = open_versioning_store(root).value();
             write_file(root / "source" / "a.txt", "alpha");
             WorkspaceCheckpointContext workspace{"ws", root / "source", "", ""};
             if (auto failed = save_point(store, workspace, "first")) return failed;
             const std::string first = workspace.current_checkpoint_id;
             write_file(root / "source" / "a.txt", "alpha, edited");
             TreeRemoval removal;
             return recorded([&]() -> std::optional<std::string> {
                 auto restored = restore_checkpoint(store, first, root / "source", removal);
                 if (!restored) return restored.error().message();
                 return std::nullopt;
             });
         }},
    };
    for (const Call& call : calls) {
        SCOPED_TRACE(call.what);
        // How many flushes a good run makes.
        std::atomic<int> flushes{0};
        {
            testing::TempDir tmp;
            platform::WriteRecorder recorder;
            recorder.fail_flush = [&](const fs::path&) {
                ++flushes;
                return std::error_code{};
            };
            const auto failure = call.make(tmp.path() / "ws", [&](const auto& part) {
                const platform::RecordingScope scope(recorder);
                return part();
            });
            ASSERT_FALSE(failure) << *failure;
            ASSERT_GT(flushes.load(), 0);
        }
        for (int failing = 1; failing <= flushes.load(); ++failing) {
            testing::TempDir tmp;
            platform::WriteRecorder recorder;
            std::atomic<int> seen{0};
            std::mutex mutex;
            fs::path failed;
            recorder.fail_flush = [&](const fs::path& path) {
                if (++seen != failing) return std::error_code{};
                const std::lock_guard lock(mutex);
                failed = path;
                return std::make_error_code(std::errc::io_error);
            };
            const auto failure = call.make(tmp.path() / "ws", [&](const auto& part) {
                const platform::RecordingScope scope(recorder);
                return part();
            });
            const std::lock_guard lock(mutex);
            ASSERT_FALSE(failed.empty()) << "flush " << failing << " was never made";
            ASSERT_TRUE(failure) << "no failure when " << failed << " could not be flushed";
            EXPECT_NE(failure->find("Input/output error"), std::string::npos) << *failure;
            EXPECT_NE(failure->find(failed.filename().string()), std::string::npos) << failed << ": " << *failure;
        }
    }
}

}  // namespace
}  // namespace tavrins::versioning
