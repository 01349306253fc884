// What the program keeps on disk and what a crash leaves there, through a
// real runtime: every entry a store holds after the calls that write it is
// one the layout names, and what a kill leaves is finished by the next start.
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "runtime/workspace_rows.hpp"
#include "self_update/install.hpp"
#include "tavrins/store/workspace_layout.hpp"
#include "workspace_fixture.hpp"

namespace tavrins::app::recovery {
namespace {

namespace fs = std::filesystem;
using store::LayoutPlace;
using testing::read_file;
using testing::write_file;

class Leftovers : public testing::WorkspaceFixture {
protected:
    void SetUp() override {
        WorkspaceFixture::SetUp();
        const fs::path source = folder("matter");
        write_file(source / "brief.txt", "first draft\n");
        write_file(source / "notes" / "call.txt", "call notes\n");
        const auto created =
            call("workspace_create", fmt::format(R"({{"req":["ws-1","Matter","{}"]}})", source.string()));
        ASSERT_TRUE(created.resolved) << created.json();
    }

    fs::path source() const { return workspace_root("ws-1") / store::kManagedSourceName; }
    fs::path versioning() const { return store::versioning_folder_of(workspace_root("ws-1")); }
    testing::Outcome command(std::string_view name, std::string_view req) {
        return call(std::string(name), fmt::format(R"({{"req":{}}})", req));
    }
    testing::Outcome save_point(std::string_view label) {
        return command("versioning_create_save_point", fmt::format(R"({{"workspaceId":"ws-1","label":"{}"}})", label));
    }

    // Every entry below the data folder that the layout does not name, as a
    // path relative to it; what the layout leaves unnamed inside (a managed
    // copy, a snapshot, the git repository) is not looked into.
    std::vector<std::string> unnamed_entries() const {
        std::vector<std::string> unnamed;
        const fs::path data = store_root().parent_path();
        walk(data, data, LayoutPlace::DataFolder, unnamed);
        return unnamed;
    }

private:
    static void walk(const fs::path& data, const fs::path& folder, LayoutPlace place,
                     std::vector<std::string>& unnamed) {
        for (const auto& entry : fs::directory_iterator(folder)) {
            const std::string name = entry.path().filename().string();
            if (!store::named_entry(place, name)) {
                unnamed.push_back(fs::relative(entry.path(), data).string());
                continue;
            }
            const auto inside = store::place_inside(place, name);
            if (inside && entry.is_directory() && !entry.is_symlink()) walk(data, entry.path(), *inside, unnamed);
        }
    }
};

// Create, save point, restore, apply, discard and archive each leave only
// entries the layout names; one it does not name is found.
TEST_F(Leftovers, EveryEntryAStoreHoldsIsOneTheLayoutNames) {
    ASSERT_TRUE(save_point("first").resolved);
    write_file(source() / "brief.txt", "second draft\n");
    ASSERT_TRUE(save_point("second").resolved);
    const auto restored = command("versioning_restore", R"({"workspaceId":"ws-1","checkpointId":"first"})");
    ASSERT_TRUE(restored.resolved) << restored.json();
    const auto record = runtime::load_workspace_row(*runtime_, "ws-1");
    ASSERT_TRUE(record.has_value());
    testing::add_patch_set_packet(*runtime_, "packet-1", "ws-1", record->current_checkpoint_id,
                                  R"({"path":"added.txt","beforeHash":"tavrins-aa06:missing","newText":"added"})",
                                  R"("added.txt")");
    const auto applied = command("review_packet_apply", R"({"packetId":"packet-1","groupIds":[]})");
    ASSERT_TRUE(applied.resolved) << applied.json();
    ASSERT_TRUE(command("review_packet_discard", R"({"packetId":"packet-1"})").resolved);
    const auto archived = command("workspace_archive", R"({"workspaceId":"ws-1"})");
    ASSERT_TRUE(archived.resolved) << archived.json();

    EXPECT_EQ(unnamed_entries(), std::vector<std::string>{});
    write_file(versioning() / "stray.json", "{}");
    write_file(versioning() / store::kCheckpointsFolderName / ".hidden", "");
    auto unnamed = unnamed_entries();
    std::ranges::sort(unnamed);
    EXPECT_EQ(unnamed, (std::vector<std::string>{
                           "workspace-store/workspaces/ws-1/.tavrins/versioning/checkpoints/.hidden",
                           "workspace-store/workspaces/ws-1/.tavrins/versioning/stray.json",
                       }));
}

// A restore that moves the copy aside and then the stage in, killed between
// the two moves (planted: the copy only in the backup, a whole stage), or
// after them: the next start puts the copy back where it is missing, and
// the workspace opens and saves again.
TEST_F(Leftovers, TheStartPutsBackACopyLeftOnlyInTheRestoreBackup) {
    const auto before = testing::tree_snapshot(source());
    const fs::path backup = versioning() / store::kRestoreBackupName;
    const fs::path stage = versioning() / store::kRestoreStageName;
    const struct {
        std::string_view cut;
        bool copy_moved_aside;
    } cases[] = {
        {"between the two moves", true},
        {"after both moves", false},
    };
    for (const auto& c : cases) {
        if (c.copy_moved_aside) {
            fs::rename(source(), backup);
            write_file(stage / "brief.txt", "the restored tree\n");
        } else {
            write_file(backup / "brief.txt", "the replaced tree\n");
        }
        restart();
        EXPECT_EQ(testing::tree_snapshot(source()), before) << c.cut;
        EXPECT_FALSE(fs::exists(backup)) << c.cut;
        EXPECT_FALSE(fs::exists(stage)) << c.cut;
        EXPECT_TRUE(command("workspace_get", R"({"workspaceId":"ws-1"})").resolved) << c.cut;
        EXPECT_TRUE(save_point(c.cut).resolved) << c.cut;
    }
}

// One temporary of each kind no reader trusts, planted as a kill leaves it:
// the next start removes each, and keeps what lies beside them, a link
// under such a name included.
TEST_F(Leftovers, TheStartRemovesEveryDeadTemporary) {
    std::string ref;
    for (const auto& entry : fs::directory_iterator(versioning() / "objects" / "file_trees")) {
        if (entry.path().extension() == store::kDigestManifestSuffix) ref = entry.path().stem().string();
    }
    ASSERT_FALSE(ref.empty());
    const fs::path trees = versioning() / "objects" / "file_trees";
    const fs::path runs = store_root() / store::kHarnessRunsFolderName / "ws-1";
    const fs::path program = self_update::running_program().executable;
    const fs::path outside = folder("outside");
    const struct {
        fs::path path;
        bool folder;
        bool removed;
    } cases[] = {
        {versioning() / ".git-init-00112233aabbccdd", true, true},
        {store::versioning_folder_of(store_root()) / ".git-init-00112233aabbccdd", true, true},
        {trees / ".snapshot-build-999999999-00aa", true, true},
        {trees / fmt::format("{}.files.tmp-0011223344556677", ref), false, true},
        {versioning() / "tree-stat-cache.tmp-0011223344556677", false, true},
        {runs / "run-1.json.0011223344556677.tmp", false, true},
        {runs / "run-1.json.tmp", false, true},
        {program.parent_path() / fmt::format(".{}.update-dead{}", program.filename().string(), ::getpid()), false,
         true},
        {runs / "run-1.json", false, false},
        {trees / fmt::format("{}.files", ref), false, false},
        {versioning() / "oplog.jsonl", false, false},
    };
    for (const auto& c : cases) {
        if (c.folder) {
            write_file(c.path / "HEAD", "x");
        } else if (!fs::exists(c.path)) {
            write_file(c.path, "x");
        }
    }
    fs::create_directory_symlink(outside, versioning() / ".git-init-link");
    // An install under way in another program holds its stage's lock.
    const fs::path held =
        program.parent_path() / fmt::format(".{}.update-held{}", program.filename().string(), ::getpid());
    write_file(held, "x");
    const int lock = ::open(held.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(lock, 0);
    ASSERT_EQ(::flock(lock, LOCK_EX | LOCK_NB), 0);

    restart();
    for (const auto& c : cases) EXPECT_EQ(fs::exists(c.path), !c.removed) << c.path;
    EXPECT_TRUE(fs::is_symlink(versioning() / ".git-init-link"));
    EXPECT_TRUE(fs::exists(held));
    ::close(lock);
    fs::remove(held);
    EXPECT_EQ(unnamed_entries(), std::vector<std::string>{});
}

}  // namespace
}  // namespace tavrins::app::recovery
