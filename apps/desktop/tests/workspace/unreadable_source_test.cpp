// A source with a file or a folder that the program's user may not read,
// created as that user: the answer names the entry, and nothing of the
// workspace is left. The tests run as root, who reads everything, so the
// creations then run in a child of this test binary that drops to the user
// "nobody" first; a user who is not root makes the entries unreadable to
// itself and creates in process.
#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "shell/startup.hpp"
#include "tavrins/testing/child_test.hpp"
#include "workspace/create.hpp"
#include "workspace_fixture.hpp"

namespace tavrins::testing {
namespace {

constexpr std::string_view kVariable = "TAVRINS_UNREADABLE_SOURCE";
constexpr std::string_view kChild = "UnreadableSourceChild.CreatesFromEachSource";
constexpr uid_t kNobody = 65534;

// "<id>\t<answer>" for each source, one a line.
std::string create_each(const fs::path& dir) {
    auto runtime = shell::build_app_runtime(dir / "data" / "workspace-store");
    if (!runtime) return "runtime: " + runtime.error().debug_form();
    std::string answers;
    for (const char* id : {"file", "folder"}) {
        const auto source = dir / "home" / id;
        auto made = app::workspace::create_managed_workspace(**runtime, {id, "Akte", source, source, false});
        answers += fmt::format("{}\t{}\n", id,
                               made ? "created" : wire::to_compact_json(wire::ipc_error_to_json(made.error())));
    }
    return answers;
}

// The child: "<dir>". It becomes "nobody", creates, writes what it was told
// into <dir>/answers and exits.
TEST(UnreadableSourceChild, CreatesFromEachSource) {
    const char* dir = std::getenv(kVariable.data());
    if (dir == nullptr) GTEST_SKIP() << "only run as the unreadable source test's child";
    if (::setgroups(0, nullptr) != 0 || ::setgid(kNobody) != 0 || ::setuid(kNobody) != 0) std::_Exit(2);
    // The git library reads the configuration in the home folder, which
    // root's is not for nobody.
    ::setenv("HOME", dir, 1);
    const std::string answers = create_each(dir);
    std::ofstream(fs::path(dir) / "answers") << answers;
    std::_Exit(0);
}

TEST(UnreadableSource, NamesTheEntryItsUserMayNotReadAndLeavesNothing) {
    TempDir temp;
    const fs::path dir = temp.path();
    const fs::path file_source = dir / "home" / "file";
    const fs::path folder_source = dir / "home" / "folder";
    for (const auto& source : {file_source, folder_source}) {
        for (int i = 0; i < 20; ++i) write_file(source / fmt::format("akten/a{:02}.txt", i), "Schriftsatz\n");
    }
    const fs::path private_file = file_source / "akten" / "m-private.txt";
    const fs::path private_folder = folder_source / "akten" / "m-private";
    write_file(private_file, "Mandant\n");
    write_file(private_folder / "note.txt", "Mandant\n");
    fs::create_directories(dir / "data");

    const bool as_root = ::geteuid() == 0;
    if (as_root) {
        for (const auto& entry : fs::recursive_directory_iterator(dir))
            ASSERT_EQ(::lchown(entry.path().c_str(), kNobody, kNobody), 0) << entry.path();
        ASSERT_EQ(::chown(dir.c_str(), kNobody, kNobody), 0);
    }
    fs::permissions(private_file, fs::perms::none);
    fs::permissions(private_folder, fs::perms::none);

    std::string answers;
    if (as_root) {
        const pid_t child = start_child_test(kChild, kVariable, dir.string());
        ASSERT_GT(child, 0);
        int status = 0;
        ::waitpid(child, &status, 0);
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the child as nobody failed: " << status;
        answers = read_file(dir / "answers");
    } else {
        if (std::ifstream(private_file).good()) GTEST_SKIP() << "this user reads even a file of mode 000";
        answers = create_each(dir);
    }
    fs::permissions(private_folder, fs::perms::owner_all);

    EXPECT_EQ(answers,
              fmt::format("file\t{{\"kind\":\"internal\",\"message\":\"copy source file: {}: Permission denied\"}}\n"
                          "folder\t{{\"kind\":\"internal\",\"message\":\"read source directory: {}: Permission "
                          "denied\"}}\n",
                          private_file.string(), private_folder.string()));
    EXPECT_EQ(entries_of(dir / "data" / "workspace-store" / "workspaces"), std::vector<std::string>{});
}

}  // namespace
}  // namespace tavrins::testing
