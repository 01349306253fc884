/*
 * Checks that the epoch of a PathWatch moves when a folder on the watched way is removed, renamed
 * or changes its permissions, and stays for changes beside or inside the last folder. Each case
 * watches the way to the top folder, adds its last entry, and compares the epoch before and after
 * one change.
 */
#include "tavrins/platform/path_watch.hpp"

#include <filesystem>
#include <fstream>
#include <functional>

#include <gtest/gtest.h>

#include "tavrins/testing/temp_dir.hpp"

namespace tavrins::platform {
namespace {

namespace fs = std::filesystem;

// A change near a watched way, and whether it moves the epoch.
TEST(PathWatch, OnlyAChangeOnAWatchedWayMovesTheEpoch) {
    const struct {
        const char* name;
        std::function<void(const fs::path& top)> change;
        bool moves;
    } cases[] = {
        {"a sibling made beside the way", [](const fs::path& top) { fs::create_directory(top / "other"); }, false},
        {"a file written in the last folder", [](const fs::path& top) { std::ofstream(top / "way" / "f") << "x"; },
         false},
        {"the last folder removed", [](const fs::path& top) { fs::remove_all(top / "way"); }, true},
        {"the last folder renamed", [](const fs::path& top) { fs::rename(top / "way", top / "moved"); }, true},
        {"search permission taken from its parent",
         [](const fs::path& top) {
             // The permission is taken and given back, so the folder ends as it began: the change
             // itself must count, not a lasting difference.
             fs::permissions(top, fs::perms::owner_exec, fs::perm_options::remove);
             fs::permissions(top, fs::perms::owner_exec, fs::perm_options::add);
         },
         true},
    };
    for (const auto& c : cases) {
        tavrins::testing::TempDir dir;
        const fs::path top = fs::canonical(dir.path());
        fs::create_directories(top / "way");
        PathWatch watch;
        if (!watch.watch_way(top)) GTEST_SKIP() << "no watchable local file system under " << top;
        ASSERT_TRUE(watch.watch_entry(top, "way")) << c.name;
        const auto before = watch.epoch();
        // Asking again with nothing changed must give the same value, or the comparison after the
        // change would prove nothing.
        EXPECT_EQ(watch.epoch(), before) << c.name;
        c.change(top);
        EXPECT_EQ(watch.epoch() != before, c.moves) << c.name;
    }
}

TEST(PathWatch, RefusesARelativeWay) {
    PathWatch watch;
    EXPECT_FALSE(watch.watch_way("relative/folder"));
}

}  // namespace
}  // namespace tavrins::platform
