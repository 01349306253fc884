// The embedding step as the build runs it: the real generator over a small
// built page. The build relinks the program whenever the generated source's
// time stamp moves, so a run over an unchanged page must leave it alone.

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tavrins/platform/process.hpp"
#include "tavrins/testing/files.hpp"
#include "tavrins/testing/temp_dir.hpp"

namespace {

namespace fs = std::filesystem;
using tavrins::testing::read_file;
using tavrins::testing::write_file;

class EmbedAssets : public ::testing::Test {
protected:
    void SetUp() override {
        write_file(page() / "index.html", "<!doctype html><script type=\"module\" src=\"/assets/a.js\"></script>");
        write_file(page() / "assets" / "a.js", "console.log('first');\n");
    }

    [[nodiscard]] fs::path page() const { return dir_.path() / "dist"; }
    [[nodiscard]] fs::path output() const { return dir_.path() / "embedded_assets.cpp"; }

    void embed() const {
        const auto ran = tavrins::platform::run_process({EMBED_ASSETS_BIN, page().string(), output().string()},
                                                        tavrins::platform::current_environment());
        ASSERT_TRUE(ran.has_value());
        ASSERT_TRUE(ran->succeeded()) << ran->stderr_bytes;
    }

    // Moves the output's time stamp an hour back, so that any rewrite, even
    // within the file system's time resolution, shows.
    [[nodiscard]] fs::file_time_type age_output() const {
        const auto past = fs::last_write_time(output()) - std::chrono::hours(1);
        fs::last_write_time(output(), past);
        return past;
    }

private:
    tavrins::testing::TempDir dir_;
};

TEST_F(EmbedAssets, AnUnchangedPageLeavesTheGeneratedSourceUntouched) {
    embed();
    const std::string first = read_file(output());
    const auto stamp = age_output();

    // The page's tool writes every file afresh even when nothing changed.
    write_file(page() / "index.html", read_file(page() / "index.html"));
    embed();

    EXPECT_EQ(fs::last_write_time(output()), stamp);
    EXPECT_EQ(read_file(output()), first);
}

TEST_F(EmbedAssets, AChangedPageRewritesTheGeneratedSource) {
    embed();
    const std::string first = read_file(output());
    const auto stamp = age_output();

    write_file(page() / "assets" / "a.js", "console.log('second');\n");
    embed();

    EXPECT_GT(fs::last_write_time(output()), stamp);
    EXPECT_NE(read_file(output()), first);
    EXPECT_FALSE(fs::exists(output().string() + ".tmp"));
}

}  // namespace
