// The built program with its standard error on a full disk (/dev/full): the
// calls that write a log line on their way answer as they would, and the
// program goes on serving until it is asked to stop.
#include <sys/wait.h>

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "tavrins/testing/files.hpp"
#include "tavrins/testing/inode_flags.hpp"
#include "tavrins/testing/served_program.hpp"
#include "tavrins/testing/temp_dir.hpp"

namespace tavrins {
namespace {

namespace fs = std::filesystem;
using testing::InodeFlagGuard;
using testing::read_file;
using testing::write_file;

bool resolved(std::string_view answer) { return answer.starts_with(R"({"resolved":)"); }

// How a process ended, for a failure's message.
std::string ending_of(int status) {
    if (WIFSIGNALED(status)) return fmt::format("ended by signal {}", WTERMSIG(status));
    if (WIFEXITED(status)) return fmt::format("exit status {}", WEXITSTATUS(status));
    return "still running";
}

class FullStandardError : public ::testing::Test {
protected:
    void SetUp() override {
        write_file(source_ / "Brief.txt", "the brief");
        write_file(source_ / "docs" / "Notes.txt", "notes");
        program_.emplace(TAVRINS_BIN, dir_.path() / "data", dir_.path() / "home", "/dev/full");
        const std::string created =
            program_->call("workspace_create", fmt::format(R"(["ws1","Matter","{}"])", source_.string()));
        ASSERT_TRUE(resolved(created)) << created;
    }

    [[nodiscard]] fs::path workspace() const {
        return dir_.path() / "data" / "com.tavrins.matterdesk" / "workspace-store" / "workspaces" / "ws1";
    }
    [[nodiscard]] fs::path versioning() const { return workspace() / ".tavrins" / "versioning"; }

    // The program still answers a call, and then stops as a stop signal
    // asks: with status 0, not ended by a signal.
    void expect_serving_to_a_clean_stop() {
        const std::string listed = program_->call("workspace_get", R"({"workspaceId":"ws1"})");
        EXPECT_TRUE(resolved(listed)) << listed;
        const int status = program_->stop();
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << ending_of(status);
    }

    testing::TempDir dir_;
    fs::path source_ = dir_.path() / "matter";
    std::optional<testing::ServedProgram> program_;
};

// The save point drops the torn last line of the operation log, which it
// says in a log line.
TEST_F(FullStandardError, ASavePointAfterATornOplogLineAnswersAsItWould) {
    const fs::path oplog = versioning() / "oplog.jsonl";
    const std::string whole = read_file(oplog);
    ASSERT_TRUE(whole.ends_with('\n'));
    write_file(oplog, whole + R"({"op":"create_save_point","id":"torn)");
    write_file(workspace() / "source" / "Brief.txt", "the brief, signed");

    const std::string saved =
        program_->call("versioning_create_save_point", R"({"workspaceId":"ws1","label":"Signed"})");
    EXPECT_TRUE(resolved(saved)) << saved;
    const std::string after = read_file(oplog);
    EXPECT_TRUE(after.starts_with(whole)) << after;
    EXPECT_EQ(after.find("torn"), std::string::npos) << after;
    expect_serving_to_a_clean_stop();
}

// The tree a restore replaced is removed after the answer, on the tree
// removal's own thread; a file in it that cannot be removed is named in a
// log line there. The stop waits for that removal.
TEST_F(FullStandardError, ARestoreWhoseReplacedTreeResistsRemovalLeavesTheProgramRunning) {
    const fs::path added = workspace() / "source" / "Undeletable.txt";
    write_file(added, "kept by the file system");
    InodeFlagGuard immutable(added, FS_IMMUTABLE_FL);
    if (!immutable.ok()) GTEST_SKIP() << "cannot set the immutable flag here";

    const std::string restored =
        program_->call("versioning_restore", R"({"workspaceId":"ws1","checkpointId":"initial"})");
    EXPECT_TRUE(resolved(restored)) << restored;
    EXPECT_FALSE(fs::exists(added));
    expect_serving_to_a_clean_stop();

    for (const auto& entry : fs::directory_iterator(versioning())) {
        if (fs::exists(entry.path() / "Undeletable.txt")) immutable.moved_to(entry.path() / "Undeletable.txt");
    }
}

}  // namespace
}  // namespace tavrins
