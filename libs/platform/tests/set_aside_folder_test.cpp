#include "tavrins/platform/held_folder.hpp"

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tavrins/testing/temp_dir.hpp"

namespace tavrins::platform {
namespace {

namespace fs = std::filesystem;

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
        auto aside = SetAsideFolder::take(folder(), "reclaim");
        ASSERT_TRUE(aside.has_value());
        EXPECT_FALSE(fs::exists(folder()));
        EXPECT_EQ(set_aside_tag(aside->path().filename().string()), "reclaim");
        EXPECT_FALSE(aside->put_back());
    }
    EXPECT_TRUE(fs::exists(folder() / "brief.txt"));
    { ASSERT_TRUE(SetAsideFolder::take(folder()).has_value()); }
    EXPECT_TRUE(entries().empty());
}

// A folder left set aside survives its holder and goes at the sweep, once
// the sweep's finish says it may; a finish that says no keeps it.
TEST_F(SetAside, ALeftFolderWaitsForASweepWhoseFinishLetsItGo) {
    {
        auto aside = SetAsideFolder::take(folder(), "reclaim");
        ASSERT_TRUE(aside.has_value());
        aside->leave();
    }
    ASSERT_EQ(entries().size(), 1U);
    std::vector<std::string> tags;
    sweep_set_aside(dir_.path(), [&](std::string_view tag) {
        tags.emplace_back(tag);
        return false;
    });
    EXPECT_EQ(tags, std::vector<std::string>{"reclaim"});
    EXPECT_EQ(entries().size(), 1U);
    sweep_set_aside(dir_.path(), [](std::string_view) { return true; });
    EXPECT_TRUE(entries().empty());
}

}  // namespace
}  // namespace tavrins::platform
