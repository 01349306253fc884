// What a power cut may not undo once a call has answered. Every writer of
// the program's own files, called on this thread under a write recorder,
// leaves none of its writes unflushed when it answers; and when any one of
// the flushes it made fails, it refuses, naming that path. A full database
// or disk is told with the file it filled.
#include <sys/stat.h>

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "harness/run_records.hpp"
#include "ra_micro_import/batch_record.hpp"
#include "review_packet/discard_intent.hpp"
#include "review_packet/targets_before.hpp"
#include "shell/startup.hpp"
#include "tavrins/platform/data_folder.hpp"
#include "tavrins/platform/durable_changes.hpp"
#include "tavrins/store/shown_path.hpp"
#include "tavrins/store/workspace_store.hpp"
#include "tavrins/testing/write_order.hpp"
#include "tavrins/writeback/writeback.hpp"
#include "workspace/claim.hpp"
#include "workspace/create.hpp"
#include "workspace/lifecycle.hpp"
#include "workspace/quick_start.hpp"
#include "workspace_fixture.hpp"

namespace tavrins::app {
namespace {

namespace fs = std::filesystem;
using Event = platform::WriteRecorder::Event;
using testing::shown;
using testing::unflushed;
using testing::write_file;

// A data folder and its runtime, built as the program builds them, in a
// fresh temporary folder; `base` is that folder as the runtime names it.
struct World {
    testing::TempDir dir;
    fs::path base = fs::canonical(dir.path());
    std::shared_ptr<runtime::AppRuntime> runtime = [this] {
        auto built = shell::build_app_runtime(base / "data" / "workspace-store");
        EXPECT_TRUE(built.has_value()) << built.error().debug_form();
        return built ? *built : nullptr;
    }();

    [[nodiscard]] fs::path store_root() const { return runtime->store_root; }
    [[nodiscard]] fs::path managed(std::string_view id) const { return store_root() / "workspaces" / id / "source"; }
    // A folder of the person's own, outside the data folder.
    [[nodiscard]] fs::path home(std::string_view name) const {
        fs::create_directories(base / "home" / name);
        return base / "home" / name;
    }
};

// A path as every run of the same call names it: relative to its world,
// with the random and the time-stamped parts of names (runs of eight or
// more hex digits) as "*".
std::string shape(const World& world, const fs::path& path) {
    static const std::regex random_part("[0-9a-f]{8,}");
    return std::regex_replace(path.lexically_relative(world.base).string(), random_part, "*");
}

std::string refusal_text(const wire::IpcErrorDto& error) { return error.debug_form(); }
std::string refusal_text(const writeback::ReviewError& error) { return error.display(); }
std::string refusal_text(const harness::RunStoreError& error) { return error.text(); }
std::string refusal_text(const platform::DiskError& error) { return store::shown_disk_error(error); }
std::string refusal_text(const platform::PrivateFolderError& error) { return error.text(); }
std::string refusal_text(const store::StoreError& error) { return error.text(); }

// Nothing when the call answered; its refusal's text when it refused.
template <class T, class E>
std::optional<std::string> refusal(const std::expected<T, E>& answer) {
    if (answer) return std::nullopt;
    return refusal_text(answer.error());
}

using Call = std::function<std::optional<std::string>()>;

struct Writer {
    const char* name;
    // Makes in `world` what the call needs, unrecorded, and gives the call.
    std::function<Call(World&)> prepare;
    // The writer's own file or folder, as shape() gives it: its write must
    // be among those the recorder saw.
    std::string own;
};

const writeback::WritebackIdentity kIdentity{"pkt", "pre-1", "apply-pkt-pre-1"};
const std::vector<writeback::WritebackItem> kItems{{"notes.txt", "new notes"}, {"new/deep/file.txt", "fresh"}};

Call new_workspace_then(World& world, std::function<std::optional<std::string>(runtime::AppRuntime&)> call) {
    const fs::path source = world.home("matter");
    write_file(source / "brief.txt", "first draft\n");
    const auto created = workspace::create_managed_workspace(
        *world.runtime, workspace::NewManagedWorkspace{"w1", "Matter", source, source, false, {}});
    EXPECT_TRUE(created.has_value()) << created.error().debug_form();
    return [&world, call] { return call(*world.runtime); };
}

const Writer kWriters[] = {
    {"a writeback",
     [](World& world) -> Call {
         const fs::path source = world.managed("w1");
         write_file(source / "notes.txt", "old notes");
         return [source] { return refusal(writeback::apply_writeback({{}, source}, kIdentity, kItems)); };
     },
     "data/workspace-store/workspaces/w1/source/new/deep/file.txt"},
    {"a pending apply's note, begun and ended",
     [](World& world) -> Call {
         const fs::path source = world.managed("w1");
         fs::create_directories(source);
         return [source]() -> std::optional<std::string> {
             auto begun = writeback::begin_pending_apply(source, kIdentity, "base-1");
             if (!begun) return refusal(begun);
             return refusal(writeback::end_pending_apply(*begun));
         };
     },
     "data/workspace-store/workspaces/w1/.tavrins/versioning/writeback_tokens/*.pending"},
    {"a workspace root's claim",
     [](World& world) -> Call {
         fs::create_directories(world.store_root() / "workspaces");
         return [&world]() -> std::optional<std::string> {
             auto claimed = workspace::claim_workspace_root(world.store_root() / "workspaces" / "w1");
             if (!claimed) return refusal(claimed);
             // The marker's removal answers for nothing (see finish).
             platform::WriteRecorder unseen;
             const platform::RecordingScope aside(unseen);
             claimed->finish();
             return std::nullopt;
         };
     },
     "data/workspace-store/workspaces/.tavrins-draft-*/.tavrins-claim"},
    {"a reclaim",
     [](World& world) {
         return new_workspace_then(world, [](runtime::AppRuntime& runtime) {
             return refusal(workspace::reclaim_workspace(runtime, {"w1", std::nullopt}));
         });
     },
     "data/workspace-store/workspaces/w1/.tavrins-removing-*-reclaim"},
    {"a quick start",
     [](World& world) -> Call {
         const fs::path parent = world.home("projects");
         return [&world, parent] {
             return refusal(workspace::create_quick_start_workspace(
                 *world.runtime, {"q1", "Akte", parent, workspace::WorkspaceQuickStartTemplateDto::Empty}));
         };
     },
     "home/projects/Akte/.tavrin/settings.toml"},
    {"a discard intent, recorded and ended",
     [](World& world) -> Call {
         const fs::path source = world.managed("w1");
         fs::create_directories(source);
         return [source]() -> std::optional<std::string> {
             auto intent = review_packet::record_discard_intent(source, {"pkt", "pre-1", "post-1"});
             if (!intent) return refusal(intent);
             return refusal(review_packet::end_discard_intent(*intent));
         };
     },
     "data/workspace-store/workspaces/w1/.tavrins/versioning/writeback_tokens/discard-*.json"},
    {"a run record",
     [](World& world) -> Call {
         harness::WorkerRunDto run;
         run.workspace_id = "w1";
         run.run_id = "run-1";
         return [&world, run] { return refusal(harness::save_run_record(world.store_root(), run)); };
     },
     "data/workspace-store/harness-runs/w1/run-1.json"},
    {"an import's batch record",
     [](World& world) -> Call {
         const fs::path source = world.managed("w1");
         fs::create_directories(source);
         const runtime::WorkspaceRecord record{
             "w1", "Akte", "active", source, "w1-initial-import", "w1-initial-import"};
         return [record, from = world.home("export")] {
             return refusal(ra_micro_import::write_import_metadata(
                 record, from, ra_micro_import::RaMicroImportSourceKindDto::Folder, "w1-ra-micro-import", {}));
         };
     },
     "data/workspace-store/workspaces/w1/.tavrins/imports/w1-ra-micro-import.json"},
    {"an apply's targets put back in place",
     [](World& world) -> Call {
         const fs::path source = world.managed("w1");
         write_file(source / "notes.txt", "old notes");
         auto before = review_packet::TargetsBefore::read(source, kItems);
         EXPECT_TRUE(before.has_value());
         EXPECT_TRUE(writeback::apply_writeback({{}, source}, kIdentity, kItems).has_value());
         return [before] { return refusal(before->put_back()); };
     },
     "data/workspace-store/workspaces/w1/source/notes.txt"},
    {"the data folder, made at a first start",
     [](World& world) -> Call {
         return [&world] { return refusal(platform::keep_private(world.base / "share" / "com.tavrins.matterdesk")); };
     },
     "share/com.tavrins.matterdesk"},
    {"the store root, made at the store's first opening",
     [](World& world) -> Call {
         return [&world] {
             return refusal(store::open_workspace_store(world.base / "share" / "app" / "workspace-store"));
         };
     },
     "share/app/workspace-store"},
};

// The call's recorded events, or its refusal.
struct Recorded {
    std::optional<std::string> refused;
    std::vector<Event> events;
};

Recorded record(const Call& call, platform::WriteRecorder& recorder) {
    const platform::RecordingScope scope(recorder);
    std::optional<std::string> refused = call();
    return {std::move(refused), recorder.events()};
}

TEST(WriteOrder, EveryWriterFlushesEachOfItsWritesBeforeItAnswers) {
    for (const Writer& writer : kWriters) {
        SCOPED_TRACE(writer.name);
        World world;
        const Call call = writer.prepare(world);
        platform::WriteRecorder recorder;
        const Recorded done = record(call, recorder);
        ASSERT_FALSE(done.refused) << *done.refused;
        EXPECT_EQ(unflushed(done.events), "") << shown(done.events);
        const bool seen = std::ranges::any_of(done.events, [&](const Event& e) {
            return e.kind == Event::Kind::Wrote && shape(world, e.path) == writer.own;
        });
        EXPECT_TRUE(seen) << writer.own << " is not among the writes:\n" << shown(done.events);
    }
}

TEST(WriteOrder, AFailedFlushOfAnyPathMakesTheCallRefuseNamingIt) {
    for (const Writer& writer : kWriters) {
        SCOPED_TRACE(writer.name);
        std::set<std::string> flushed;
        {
            World world;
            const Call call = writer.prepare(world);
            platform::WriteRecorder recorder;
            for (const Event& e : record(call, recorder).events) {
                if (e.kind == Event::Kind::Flushed) flushed.insert(shape(world, e.path));
            }
        }
        ASSERT_FALSE(flushed.empty());
        for (const std::string& failing : flushed) {
            World world;
            const Call call = writer.prepare(world);
            std::mutex mutex;
            std::optional<fs::path> failed;
            platform::WriteRecorder recorder;
            recorder.fail_flush = [&](const fs::path& path) -> std::error_code {
                if (shape(world, path) != failing) return {};
                const std::lock_guard lock(mutex);
                if (!failed) failed = path;
                return std::make_error_code(std::errc::io_error);
            };
            const Recorded done = record(call, recorder);
            ASSERT_TRUE(failed.has_value()) << failing << " was not flushed again";
            ASSERT_TRUE(done.refused.has_value()) << "answered although " << failing << " was not flushed";
            EXPECT_NE(done.refused->find(store::shown_path(*failed)), std::string::npos)
                << *done.refused << "\ndoes not name " << store::shown_path(*failed);
        }
    }
}

class FullStore : public testing::WorkspaceFixture {};

TEST_F(FullStore, AFullDatabaseOrDiskIsToldWithTheFileItFilled) {
    // A database at the most pages it may have, and a row that needs more:
    // SQLite's own "full" as a disk without room gives it.
    for (const char* statement : {"CREATE TABLE filler (bytes BLOB)",
                                  "CREATE TRIGGER fill BEFORE INSERT ON workspaces "
                                  "BEGIN INSERT INTO filler VALUES (zeroblob(1048576)); END",
                                  "PRAGMA max_page_count = 1"}) {
        ASSERT_TRUE(runtime_->store_database.execute(statement).has_value()) << statement;
    }
    const fs::path source = folder("matter");
    write_file(source / "brief.txt", "first draft\n");
    const std::string full_database =
        "store error: database error 13: database or disk is full: workspace-store/workspace-store.sqlite3";
    const fs::path managed = workspace_root("w9") / "source";
    fs::create_directories(managed);
    const auto message = [](const testing::Outcome& out) {
        return out.resolved ? std::string("answered") : out.value.find("message")->as_string();
    };
    const struct {
        const char* name;
        std::function<std::string()> refusal;
        std::string starts;
        std::string ends;
    } cases[] = {
        {"a create",
         [&] {
             return message(
                 call("workspace_create", fmt::format(R"({{"req":["w1","Matter","{}"]}})", source.string())));
         },
         full_database, ".sqlite3"},
        {"an import",
         [&] {
             return message(call("workspace_import_ra_micro_track_a",
                                 fmt::format(R"({{"req":{{"workspaceId":"w2","displayName":"Akte","sourcePath":"{}",)"
                                             R"("sourceKind":"folder"}}}})",
                                             source.string())));
         },
         full_database, ".sqlite3"},
        {"a discard intent on a full disk",
         [&] {
             platform::WriteRecorder recorder;
             recorder.fail_flush = [](const fs::path& path) {
                 return path.extension() == ".tmp" ? std::make_error_code(std::errc::no_space_on_device)
                                                   : std::error_code{};
             };
             const platform::RecordingScope scope(recorder);
             auto recorded = review_packet::record_discard_intent(managed, {"pkt", "pre-1", "post-1"});
             return recorded ? std::string("answered") : recorded.error().message;
         },
         "record discard intent: No space left on device: "
         "workspace-store/workspaces/w9/.tavrins/versioning/writeback_tokens/discard-",
         ".json.tmp"},
    };
    for (const auto& c : cases) {
        const std::string refusal = c.refusal();
        EXPECT_TRUE(refusal.starts_with(c.starts) && refusal.ends_with(c.ends)) << c.name << ": " << refusal;
    }
    EXPECT_EQ(row_count(), 0);
}

}  // namespace
}  // namespace tavrins::app
