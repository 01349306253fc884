#include "tavrins/platform/locked_folder.hpp"

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tavrins/platform/durable_changes.hpp"
#include "tavrins/platform/mount_place.hpp"
#include "tavrins/testing/files.hpp"
#include "tavrins/testing/temp_dir.hpp"

namespace tavrins::platform {
namespace {

namespace fs = std::filesystem;

// Names of this test's own: the folders go by whatever prefixes their
// caller's layout gives.
constexpr FolderPrefixes kPrefixes{".test-draft-", ".test-going-"};

class SetAside : public ::testing::Test {
protected:
    void SetUp() override {
        fs::create_directories(folder());
        std::ofstream(folder() / "brief.txt") << "Schriftsatz\n";
    }

    fs::path folder() const { return dir_.path() / "source"; }
    std::vector<std::string> entries() const {
        std::vector<std::string> out;
        for (const auto& e : fs::directory_iterator(dir_.path())) out.push_back(e.path().filename().string());
        return out;
    }

    testing::TempDir dir_;
};

TEST_F(SetAside, PutBackKeepsTheFolderAndDroppingRemovesIt) {
    {
        auto aside = SetAsideFolder::take(folder(), kPrefixes, "reclaim");
        ASSERT_TRUE(aside.has_value());
        EXPECT_FALSE(fs::exists(folder()));
        EXPECT_TRUE(aside->path().filename().string().starts_with(".test-going-"));
        EXPECT_EQ(set_aside_tag(aside->path().filename().string(), kPrefixes), "reclaim");
        EXPECT_FALSE(aside->put_back());
    }
    EXPECT_TRUE(fs::exists(folder() / "brief.txt"));
    { ASSERT_TRUE(SetAsideFolder::take(folder(), kPrefixes).has_value()); }
    EXPECT_TRUE(entries().empty());
}

// A draft is made under the draft prefix and, dropped, goes without a trace;
// kept under its public name, it stays there.
TEST_F(SetAside, ADraftGoesByItsCallersPrefixes) {
    {
        auto draft = LockedFolder::draft(dir_.path(), 0700, kPrefixes);
        ASSERT_TRUE(draft.has_value());
        EXPECT_TRUE(draft->path().filename().string().starts_with(".test-draft-"));
        testing::write_file(draft->path() / "half.txt", "half");
    }
    EXPECT_EQ(entries(), std::vector<std::string>{"source"});
    auto draft = LockedFolder::draft(dir_.path(), 0700, kPrefixes);
    ASSERT_TRUE(draft.has_value());
    EXPECT_FALSE(draft->place(dir_.path() / "made"));
    draft->keep();
    EXPECT_TRUE(fs::is_directory(dir_.path() / "made"));
}

// A folder left set aside survives its holder and goes at the sweep, once
// the sweep's finish says it may; a finish that says no keeps it.
TEST_F(SetAside, ALeftFolderWaitsForASweepWhoseFinishLetsItGo) {
    {
        auto aside = SetAsideFolder::take(folder(), kPrefixes, "reclaim");
        ASSERT_TRUE(aside.has_value());
        aside->leave();
    }
    ASSERT_EQ(entries().size(), 1U);
    // Under other prefixes the folder is nobody's to sweep.
    int asked = 0;
    sweep_set_aside(dir_.path(), FolderPrefixes{".test-draft-", ".other-going-"}, [&](std::string_view) {
        ++asked;
        return true;
    });
    EXPECT_EQ(asked, 0);
    EXPECT_EQ(entries().size(), 1U);
    std::vector<std::string> tags;
    sweep_set_aside(dir_.path(), kPrefixes, [&](std::string_view tag) {
        tags.emplace_back(tag);
        return false;
    });
    EXPECT_EQ(tags, std::vector<std::string>{"reclaim"});
    EXPECT_EQ(entries().size(), 1U);
    sweep_set_aside(dir_.path(), kPrefixes, [](std::string_view) { return true; });
    EXPECT_TRUE(entries().empty());
}

// Where folders lie, as the system says, but for `mounted`, which a stand-in
// for a mount (tests cannot mount) puts on another device.
MountPlaceOf mounted_at(const fs::path& mounted) {
    return [mounted](const fs::path& path) -> std::optional<MountPlace> {
        auto place = mount_place_of(path);
        if (place && path == mounted) ++place->device;
        return place;
    };
}

// A removal takes what lies on its folder's file system and never enters a
// folder mounted below it, nor removes the folders that lead there.
TEST_F(SetAside, ARemovalStopsAtAMountPoint) {
    const fs::path doomed = dir_.path() / "doomed";
    testing::write_file(doomed / "docs" / "a.txt", "ours");
    testing::write_file(doomed / "share" / "mnt" / "outside.txt", "not ours");
    testing::write_file(dir_.path() / "elsewhere" / "kept.txt", "not ours either");
    fs::create_directory_symlink(dir_.path() / "elsewhere", doomed / "link");

    // What the removal answered: no error, or the error's code.
    const auto removing = [&](const MountPlaceOf& place_of) {
        DurableChanges changes(Flushing::None);
        auto removed = changes.remove_tree(doomed, place_of);
        return removed ? std::error_code() : removed.error().code;
    };
    EXPECT_EQ(removing(mounted_at(doomed / "share" / "mnt")), std::errc::cross_device_link);
    EXPECT_EQ(testing::read_file(doomed / "share" / "mnt" / "outside.txt"), "not ours");
    EXPECT_FALSE(fs::exists(doomed / "docs"));
    EXPECT_FALSE(fs::exists(fs::symlink_status(doomed / "link")));
    EXPECT_EQ(testing::read_file(dir_.path() / "elsewhere" / "kept.txt"), "not ours either");

    EXPECT_EQ(removing(mounted_at(doomed)), std::errc::cross_device_link);
    EXPECT_TRUE(fs::exists(doomed / "share" / "mnt" / "outside.txt"));
    EXPECT_FALSE(removing(mount_place_of));
    EXPECT_FALSE(fs::exists(doomed));
}

// A set-aside name alone does not make a folder ours: one mounted under
// such a name is not finished nor touched, and a mount inside a set-aside
// folder keeps its content while the rest goes.
TEST_F(SetAside, TheSweepLeavesWhatIsMountedAsItIs) {
    struct Case {
        const char* name;
        fs::path mounted;  // below the set-aside folder
        std::vector<std::string> finished;
        bool outside_kept;
    };
    const fs::path aside = dir_.path() / ".test-going-00112233aabbccdd-reclaim";
    const Case cases[] = {
        {"a mount under the set-aside name", aside, {}, true},
        {"a mount inside the set-aside folder", aside / "mnt", {"reclaim"}, true},
        {"no mount", dir_.path() / "nowhere", {"reclaim"}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testing::write_file(aside / "mnt" / "outside.txt", "not ours");
        testing::write_file(aside / "docs" / "a.txt", "ours");
        std::vector<std::string> finished;
        sweep_set_aside(
            dir_.path(), kPrefixes,
            [&](std::string_view tag) {
                finished.emplace_back(tag);
                return true;
            },
            mounted_at(c.mounted));
        EXPECT_EQ(finished, c.finished);
        EXPECT_EQ(fs::exists(aside / "mnt" / "outside.txt"), c.outside_kept);
        EXPECT_EQ(fs::exists(aside / "docs"), c.mounted == aside);
    }
}

}  // namespace
}  // namespace tavrins::platform
