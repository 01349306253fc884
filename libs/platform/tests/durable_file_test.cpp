/*
 * Tests replacing a file whole through a temporary that is written first and then renamed over the
 * target. Success must leave the new content and no temporary; a failure must name the step that
 * failed and leave the old content.
 */
#include "tavrins/platform/durable_file.hpp"

#include <fstream>
#include <iterator>

#include <gtest/gtest.h>

#include "tavrins/testing/temp_dir.hpp"

namespace tavrins::platform {
namespace {

namespace fs = std::filesystem;

// Reads in binary mode, so bytes come back unchanged. A file that cannot be opened gives an empty
// string.
std::string read(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(WriteFileDurably, ReplacesTheTargetWholeWithOrWithoutAFlush) {
    // Both functions share one signature, with the temporary first and the target second.
    for (const auto write : {&write_file_durably, &replace_file_unsynced}) {
        testing::TempDir dir;
        const auto target = dir.path() / "state.json";
        std::ofstream(target) << "old";
        ASSERT_TRUE(write(dir.path() / "state.json.tmp", target, "new content").has_value());
        EXPECT_EQ(read(target), "new content");
        EXPECT_FALSE(fs::exists(dir.path() / "state.json.tmp"));
    }
}

TEST(WriteFileDurably, AFailedStepLeavesTheTargetAndNoTemporary) {
    testing::TempDir dir;
    const auto target = dir.path() / "state.json";
    std::ofstream(target) << "old";

    // The temporary cannot be created in a missing folder, so the target is never reached.
    auto no_folder = write_file_durably(dir.path() / "missing" / "x.tmp", target, "new");
    ASSERT_FALSE(no_folder.has_value());
    EXPECT_EQ(no_folder.error().step, DurableWriteError::Step::Create);
    EXPECT_EQ(no_folder.error().message(), "No such file or directory");

    // A folder in the target's place cannot be renamed over by a file.
    fs::create_directories(dir.path() / "taken");
    // Here the temporary is written and only the rename fails, so it has to be removed again.
    auto taken = write_file_durably(dir.path() / "taken.tmp", dir.path() / "taken", "new");
    ASSERT_FALSE(taken.has_value());
    EXPECT_EQ(taken.error().step, DurableWriteError::Step::Rename);
    EXPECT_FALSE(fs::exists(dir.path() / "taken.tmp"));
    EXPECT_EQ(read(target), "old");
}

}  // namespace
}  // namespace tavrins::platform
