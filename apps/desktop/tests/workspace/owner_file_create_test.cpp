// A matter is taken in while the lawyer still works in it: the office
// program makes its owner file beside the open brief and removes it, over
// and over. Every creation succeeds with what is there, and its first
// checkpoint names exactly its managed copy.
#include <atomic>
#include <stop_token>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "tavrins/versioning/checkpoint.hpp"
#include "tavrins/versioning/file_tree.hpp"
#include "workspace_fixture.hpp"

namespace tavrins::testing {
namespace {

class OwnerFileCreate : public WorkspaceFixture {};

TEST_F(OwnerFileCreate, CreatesWhileAnOwnerFileComesAndGoesAllSucceed) {
    const auto source = folder("matter");
    write_file(source / "akte" / "d05" / "Schriftsatz.docx", std::string(30000, 's'));
    for (int i = 0; i < 30; ++i) {
        write_file(source / "akte" / fmt::format("d{:02}", i % 6) / fmt::format("anlage-{}.txt", i), "anlage");
    }
    const fs::path owner = source / "akte" / "d05" / "~$Schriftsatz.docx";
    std::atomic<int> passes{0};
    std::jthread office([&](const std::stop_token& stop) {
        while (!stop.stop_requested()) {
            write_file(owner, "owner of Schriftsatz.docx");
            fs::remove(owner);
            ++passes;
        }
    });
    // The office program is at work before the first creation starts.
    while (passes == 0) std::this_thread::yield();
    for (int i = 0; i < 20; ++i) {
        const std::string id = fmt::format("ws-{}", i);
        SCOPED_TRACE(id);
        const auto out = call("workspace_create", fmt::format(R"({{"req":{{"workspaceId":"{}","displayName":"Akte",)"
                                                              R"("sourcePath":"{}"}}}})",
                                                              id, source.string()));
        ASSERT_TRUE(out.resolved) << out.json();
        const fs::path managed = workspace_root(id) / "source";
        EXPECT_EQ(read_file(managed / "akte" / "d05" / "Schriftsatz.docx"), std::string(30000, 's'));
        const auto store = versioning::open_versioning_store(workspace_root(id));
        ASSERT_TRUE(store.has_value());
        const auto manifest = versioning::read_checkpoint_manifest(*store, id + "-initial-import");
        ASSERT_TRUE(manifest.has_value()) << manifest.error().message();
        const auto copy_ref = versioning::file_tree_ref(managed);
        ASSERT_TRUE(copy_ref.has_value()) << copy_ref.error().message();
        EXPECT_EQ(versioning::tree_ref_of_snapshot(manifest->file_tree_ref), *copy_ref);
        const auto snapshot_ref =
            versioning::file_tree_ref(versioning::layout_of(*store).file_trees / manifest->file_tree_ref);
        ASSERT_TRUE(snapshot_ref.has_value()) << snapshot_ref.error().message();
        EXPECT_EQ(*snapshot_ref, *copy_ref);
    }
}

}  // namespace
}  // namespace tavrins::testing
