// Folders keep their permission bits, as files do, from the client's folder
// into the managed copy, and through every save point and restore after.
#include <sys/stat.h>

#include <map>
#include <string>

#include <gtest/gtest.h>

#include "workspace_fixture.hpp"

namespace tavrins::testing {
namespace {

// Path below the root ("" for the root itself) to permission bits.
using Modes = std::map<std::string, unsigned>;

class FolderModes : public WorkspaceFixture {
protected:
    static void set_modes(const fs::path& root, const Modes& modes) {
        // Parents last, so that none shuts a later one out.
        for (auto it = modes.rbegin(); it != modes.rend(); ++it) {
            ASSERT_EQ(::chmod((root / it->first).c_str(), it->second), 0) << it->first;
        }
    }

    static Modes modes_of(const fs::path& root, const Modes& asked) {
        Modes found;
        for (const auto& [path, mode] : asked) {
            struct stat st {};
            EXPECT_EQ(::lstat((root / path).c_str(), &st), 0) << path;
            found[path] = st.st_mode & 07777;
        }
        return found;
    }

    Outcome save(std::string_view label) {
        return call("versioning_create_save_point",
                    fmt::format(R"({{"req":{{"workspaceId":"ws","label":"{}"}}}})", label));
    }
    Outcome restore(std::string_view reference) {
        return call("versioning_restore",
                    fmt::format(R"({{"req":{{"workspaceId":"ws","checkpointId":"{}"}}}})", reference));
    }
};

TEST_F(FolderModes, KeptThroughCreateSavePointAndRestore) {
    const fs::path source = folder("src");
    write_file(source / "private" / "notes.txt", "only mine");
    write_file(source / "drop" / "inbox" / "a.txt", "passed in");
    write_file(source / "shared" / "run.sh", "#!/bin/sh\n");
    const Modes imported = {
        {"", 0750}, {"private", 0700}, {"drop", 0711}, {"drop/inbox", 0755}, {"shared", 0755}, {"shared/run.sh", 0750},
    };
    set_modes(source, imported);
    const auto created = call("workspace_create", fmt::format(R"({{"req":["ws","Matter","{}"]}})", source.string()));
    ASSERT_TRUE(created.resolved) << created.json();
    const fs::path managed = workspace_root("ws") / "source";
    EXPECT_EQ(modes_of(managed, imported), imported);

    // Only modes change, no byte of any file.
    const Modes changed = {
        {"", 0700}, {"private", 0711}, {"drop", 0700}, {"drop/inbox", 0750}, {"shared", 0755}, {"shared/run.sh", 0700},
    };
    set_modes(managed, changed);
    ASSERT_TRUE(save("Changed").resolved);

    const struct {
        const char* reference;
        const Modes& modes;
    } restores[] = {{"initial", imported}, {"Changed", changed}, {"initial", imported}};
    for (const auto& r : restores) {
        SCOPED_TRACE(r.reference);
        const auto restored = restore(r.reference);
        ASSERT_TRUE(restored.resolved) << restored.json();
        EXPECT_EQ(modes_of(managed, r.modes), r.modes);
        EXPECT_EQ(read_file(managed / "private" / "notes.txt"), "only mine");
    }
}

// A folder its owner could not write, list or enter would keep the program
// from working in (and removing) its own copy: the owner's bits are added,
// the rest kept.
TEST_F(FolderModes, AFolderKeepsItsOwnersAccess) {
    const fs::path source = folder("src");
    write_file(source / "sealed" / "a.txt", "x");
    set_modes(source, {{"sealed", 0555}});
    const auto created = call("workspace_create", fmt::format(R"({{"req":["ws","Matter","{}"]}})", source.string()));
    set_modes(source, {{"sealed", 0755}});
    ASSERT_TRUE(created.resolved) << created.json();
    const fs::path managed = workspace_root("ws") / "source";
    EXPECT_EQ(modes_of(managed, {{"sealed", 0}}), (Modes{{"sealed", 0755}}));

    // The tree a restore replaces goes, sealed folder and all.
    write_file(managed / "sealed" / "b.txt", "y");
    ASSERT_TRUE(restore("initial").resolved);
    EXPECT_FALSE(fs::exists(managed / "sealed" / "b.txt"));
    runtime_->tree_removal.wait_idle();
    for (const auto& entry : fs::directory_iterator(workspace_root("ws") / ".tavrins" / "versioning")) {
        EXPECT_FALSE(entry.path().filename().string().starts_with("restore-replaced-")) << entry.path();
    }
}

}  // namespace
}  // namespace tavrins::testing
