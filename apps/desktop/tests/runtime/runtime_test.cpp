/*
 * Builds application runtimes on temporary folders and checks what a start leaves behind: the
 * store database, the versioning repository and the state of the areas. It then breaks the folders
 * to see which start-up step is named in the error. The Guarded tests need no files; they show
 * that an exception thrown while a member is locked disables that member for good and leaves the
 * others usable. The last test reads and updates a workspace row through a runtime that the shared
 * fixture has set up.
 */
#include "runtime/app_runtime.hpp"

#include <stdexcept>

#include <gtest/gtest.h>

#include "harness/harness_runtime.hpp"
#include "runtime/apply_lock.hpp"
#include "runtime/workspace_rows.hpp"
#include "shell/startup.hpp"
#include "tavrins/tabular/runtime.hpp"
#include "tavrins/testing/temp_dir.hpp"
#include "workspace_fixture.hpp"

namespace tavrins::runtime {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;
using wire::IpcErrorDto;

// The start-up build: the runtime's stores and the areas' state on them.
TEST(BuildAppRuntime, OpensBothStoresAtTheCanonicalRootAndAddsTheAreas) {
    TempDir dir;
    // The store is opened through a symbolic link and below a folder "app" that does not exist
    // yet, so the build has to create the missing folders and also resolve the link.
    fs::create_directories(dir.path() / "real");
    fs::create_directory_symlink(dir.path() / "real", dir.path() / "link");
    auto runtime = shell::build_app_runtime(dir.path() / "link" / "app" / "workspace-store");
    ASSERT_TRUE(runtime.has_value()) << runtime.error().debug_form();
    const auto& rt = **runtime;
    // The temporary folder may itself lie behind a link, so it is made canonical before the
    // comparison. The expected root names "real" where the caller passed "link".
    EXPECT_EQ(rt.store_root, fs::canonical(dir.path()) / "real" / "app" / "workspace-store");
    EXPECT_TRUE(fs::is_regular_file(rt.store_root / "workspace-store.sqlite3"));
    // A new store must end at schema version 3, so adding a schema version means changing this
    // number too.
    EXPECT_EQ(rt.store_database.fetch_one("SELECT max(version) FROM store_schema_version")->integer(0).value(), 3);

    EXPECT_TRUE(fs::is_directory(rt.store_root / ".tavrins" / "versioning" / "git"));
    ASSERT_NE(rt.harness, nullptr);
    EXPECT_EQ(rt.harness->offline_replay_controller->adapter_id().value, "claude-code");
    EXPECT_EQ(rt.harness->live_controller->adapter_id().value, "claude-code");
    auto& mutable_rt = **runtime;
    EXPECT_TRUE(mutable_rt.apply_in_flight.lock().value()->empty());
    EXPECT_FALSE(mutable_rt.apply_failure_injection.lock().value()->has_value());
    // A grid map, still without a grid.
    ASSERT_NE(*mutable_rt.tabular_runtime.lock().value(), nullptr);
    EXPECT_TRUE((*mutable_rt.tabular_runtime.lock().value())->grids.empty());
    EXPECT_NE(mutable_rt.update_flow, nullptr);
    EXPECT_NE(mutable_rt.install_hook, nullptr);
}

TEST(InitializeAppRuntime, NamesTheStepThatFailed) {
    TempDir dir;
    // A regular file stands where a parent folder is needed, so creating the store root fails. The
    // expected message ends in "workspace-store" alone, without the temporary path in front of it.
    testing::write_file(dir.path() / "file", "x");
    auto blocked = initialize_app_runtime(dir.path() / "file" / "workspace-store");
    ASSERT_FALSE(blocked.has_value());
    EXPECT_EQ(blocked.error(), IpcErrorDto::internal("create store root: Not a directory: workspace-store"));

    const auto root = dir.path() / "store";
    fs::create_directories(root);
    // This time the store root can be created, and the failure comes from the later versioning
    // step. Just the prefix is compared, which leaves the wording of the underlying error open.
    testing::write_file(root / ".tavrins", "a file where the versioning folder should be");
    auto no_versioning = initialize_app_runtime(root);
    ASSERT_FALSE(no_versioning.has_value());
    EXPECT_TRUE(no_versioning.error().message.starts_with("versioning init: ")) << no_versioning.error().message;
}

TEST(Guarded, APoisonedMemberRefusesItsUsersWhileTheOthersKeepWorking) {
    AppRuntime runtime;
    EXPECT_THROW(
        {
            auto grids = runtime.tabular_runtime.lock();
            ASSERT_TRUE(grids.has_value());
            throw std::runtime_error("a tabular command failed half-way");
        },
        std::runtime_error);
    EXPECT_TRUE(runtime.tabular_runtime.poisoned());
    for (int attempt = 0; attempt < 2; ++attempt)  // the mark is never cleared
        EXPECT_EQ(runtime.tabular_runtime.lock().error(), IpcErrorDto::internal("tabular runtime poisoned"));

    // The poison mark belongs to one member and not to the runtime, so an apply can still be
    // started after a tabular command has failed.
    EXPECT_FALSE(runtime.apply_in_flight.poisoned());
    EXPECT_TRUE(runtime.apply_in_flight.lock().has_value());
    // with() runs the function while it holds the lock and hands back its result, so the value set
    // here is seen by the second call below.
    auto armed = runtime.apply_failure_injection.with([](auto& slot) { slot = "before-rename"; });
    EXPECT_TRUE(armed.has_value());
    EXPECT_EQ(runtime.apply_failure_injection.with([](auto& slot) { return *slot; }).value(), "before-rename");
}

TEST(Guarded, ALockReleasedNormallyDoesNotPoison) {
    // The text is the message that lock() would return if the member were poisoned, and 1 is the
    // starting value. Two increments under separate locks bring it to the 3 checked at the end.
    Guarded<int> counter{"counter poisoned", 1};
    {
        auto locked = counter.lock();
        ASSERT_TRUE(locked.has_value());
        **locked += 1;
    }
    // A lock taken while another exception is already in flight is poisoned
    // only by a new one, not by the one it started under.
    try {
        throw std::runtime_error("outer");
    } catch (const std::runtime_error&) {
        auto locked = counter.lock();
        **locked += 1;
    }
    EXPECT_FALSE(counter.poisoned());
    EXPECT_EQ(counter.with([](int& v) { return v; }).value(), 3);
}

using WorkspaceRows = testing::WorkspaceFixture;

TEST_F(WorkspaceRows, AreReadThroughTheRuntimesDatabaseAndRoot) {
    add_workspace_row("ws", "c1");
    const auto& rt = *runtime_;
    auto record = load_workspace_row(rt, "ws");
    ASSERT_TRUE(record.has_value()) << record.error().debug_form();
    ASSERT_TRUE(update_workspace_payload(rt, *record, "c2").has_value());
    // The row is loaded again because the new checkpoint has to be found in the database, not in
    // the record that was passed to the update.
    EXPECT_EQ(load_workspace_row(rt, "ws")->current_checkpoint_id, "c2");
    // The workspace's folder is derived from the stored managed path alone and must be the one
    // named after the workspace id below the store root.
    EXPECT_EQ(managed_workspace_root(record->managed_path).value(), rt.store_root / "workspaces" / "ws");
    EXPECT_EQ(load_workspace_row(rt, "missing").error(), IpcErrorDto::not_found());
}

}  // namespace
}  // namespace tavrins::runtime
