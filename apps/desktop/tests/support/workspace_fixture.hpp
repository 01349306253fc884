// A real runtime in a temporary folder, built as the program builds it, the
// command table over it, the events it sends, and helpers for workspace rows,
// source folders and git repositories.
#pragma once

#include <algorithm>
#include <filesystem>
#include <initializer_list>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "call_helpers.hpp"
#include "runtime/app_runtime.hpp"
#include "shell/startup.hpp"
#include "tavrins/platform/process.hpp"
#include "tavrins/store/workspace_payload.hpp"
#include "tavrins/testing/files.hpp"
#include "tavrins/testing/git_program.hpp"
#include "tavrins/testing/temp_dir.hpp"

namespace tavrins::testing {

namespace fs = std::filesystem;

// A `workspaces` row as the store keeps one, for tests that need a workspace
// without importing a source: its managed folder is
// <store root>/workspaces/<id>/source, created here, and returned. Without a
// current checkpoint the row stands at its initial one.
inline fs::path add_workspace_row(const runtime::AppRuntime& runtime, const std::string& id,
                                  const std::string& initial_checkpoint,
                                  std::optional<std::string> current_checkpoint = std::nullopt,
                                  const std::string& state = "active") {
    const fs::path managed = runtime.store_root / "workspaces" / id / "source";
    fs::create_directories(managed);
    const store::WorkspacePayload payload{managed.string(), initial_checkpoint, std::move(current_checkpoint),
                                          store::WorkspaceSourceModeDto::CopyIn, std::nullopt};
    auto inserted = runtime.store_database.execute(
        "INSERT INTO workspaces (workspace_id, display_name, state, created_at, updated_at, schema_version, "
        "payload_json) VALUES (?1, 'Matter', ?2, 't', 't', 3, ?3)",
        {id, state, store::serialize_workspace_payload(payload)});
    EXPECT_TRUE(inserted.has_value()) << "workspace row " << id << ": " << (inserted ? "" : inserted.error().text());
    return managed;
}

// A `review_packets` row ready for review in workspace `workspace_id`,
// whose payload patches `patches` (patch objects joined by commas) in one
// change group over `targets` (path texts joined by commas), judged against
// `base_checkpoint`.
inline void add_patch_set_packet(const runtime::AppRuntime& runtime, const std::string& packet_id,
                                 const std::string& workspace_id, const std::string& base_checkpoint,
                                 const std::string& patches, const std::string& targets) {
    const auto inserted = runtime.store_database.execute(
        "INSERT INTO review_packets (review_packet_id, workspace_id, source_kind, status, created_at, updated_at, "
        "schema_version, payload_json) VALUES (?1, ?2, 'tavrin_run', 'ready_for_review', 'now', 'now', 3, ?3)",
        {packet_id, workspace_id,
         fmt::format(
             R"({{"baseCheckpointId":"{}","proposal":{{"kind":"patchSet","patches":[{}]}},)"
             R"("groupedChanges":[{{"id":"g-1","title":"Docs","summary":"All","changeCount":1,"targets":[{}]}}],)"
             R"("checks":[{{"name":"lint","status":"Passed","detail":"ok"}}]}})",
             base_checkpoint, patches, targets)});
    EXPECT_TRUE(inserted.has_value()) << "review packet row " << packet_id;
}

// The entry names of a folder, sorted.
inline std::vector<std::string> entries_of(const fs::path& folder) {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(folder)) out.push_back(e.path().filename().string());
    std::ranges::sort(out);
    return out;
}

// Runs git for a test with a fixed identity and no user or system configuration.
inline std::string git(const fs::path& folder, std::initializer_list<std::string> args) {
    auto run = run_git(folder, args);
    EXPECT_TRUE(run.has_value()) << "git " << (run ? std::string() : run.error());
    return run ? *run : std::string();
}

// A repository on branch main with one committed file.
inline void committed_repository(const fs::path& folder) {
    write_file(folder / "brief.txt", "first draft\n");
    git(folder, {"init", "-q"});
    git(folder, {"add", "-A"});
    git(folder, {"commit", "-q", "-m", "first"});
}

class WorkspaceFixture : public ::testing::Test {
protected:
    void SetUp() override {
        auto built = shell::build_app_runtime(dir_.path() / "data" / "workspace-store");
        ASSERT_TRUE(built.has_value()) << built.error().debug_form();
        runtime_ = *built;
        subscription_ = hub_->subscribe([this](std::string_view name, const wire::Value& payload) {
            std::lock_guard lock(mutex_);
            events_.push_back(std::string(name) + " " + wire::to_compact_json(payload));
        });
        dispatcher_.emplace(registry_, tasks_, ipc::AppHandle(hub_, {}), runtime_);
    }

    Outcome call(std::string name, std::string_view payload) {
        return testing::call(*dispatcher_, std::move(name), json(payload));
    }

    // Starts the application state afresh on the same store, as a restart
    // does: the old state has gone, and finished its stop, first.
    void restart() {
        dispatcher_.reset();
        const fs::path root = store_root();
        runtime_.reset();
        auto built = shell::build_app_runtime(root);
        ASSERT_TRUE(built.has_value()) << built.error().debug_form();
        runtime_ = *built;
        dispatcher_.emplace(registry_, tasks_, ipc::AppHandle(hub_, {}), runtime_);
    }

    fs::path add_workspace_row(const std::string& id, const std::string& initial_checkpoint,
                               std::optional<std::string> current_checkpoint = std::nullopt,
                               const std::string& state = "active") {
        return testing::add_workspace_row(*runtime_, id, initial_checkpoint, std::move(current_checkpoint), state);
    }

    std::vector<std::string> events() {
        std::lock_guard lock(mutex_);
        return events_;
    }

    // A new folder for a test's own files, outside the store.
    fs::path folder(std::string_view name) {
        const auto path = dir_.path() / "home" / name;
        fs::create_directories(path);
        return path;
    }

    [[nodiscard]] const fs::path& store_root() const { return runtime_->store_root; }
    [[nodiscard]] fs::path workspace_root(std::string_view id) const { return store_root() / "workspaces" / id; }

    std::int64_t row_count() const {
        return runtime_->store_database.fetch_one("SELECT count(*) FROM workspaces")->integer(0).value();
    }

    TempDir dir_;
    std::shared_ptr<runtime::AppRuntime> runtime_;
    std::shared_ptr<ipc::EventHub> hub_ = ipc::EventHub::create();
    ipc::EventHub::Subscription subscription_;
    std::mutex mutex_;
    std::vector<std::string> events_;
    const ipc::CommandRegistry& registry_ = program_registry();
    ipc::TaskRuntime tasks_{4};
    std::optional<ipc::Dispatcher> dispatcher_;
};

}  // namespace tavrins::testing
