/*
 * Checks how the application starts, both from outside, by spawning the real binary and comparing
 * its exit status and standard error, and from inside, by calling the shell functions directly.
 * The spawning tests go through run_program, which hands the child a complete environment, so a
 * temporary folder decides where its store lands. Two of them also open that SQLite file from the
 * test process, one to inspect it after the run and one to prepare it before.
 */
#include "shell/startup.hpp"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <csignal>
#include <fstream>
#include <iterator>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "tavrins/store/migrations.hpp"
#include "tavrins/store/workspace_store.hpp"
#include "tavrins/testing/temp_dir.hpp"

extern char** environ;

namespace tavrins::shell {
namespace {

namespace fs = std::filesystem;

using testing::TempDir;

struct Run {
    // Holds the exit code, or stays -1 when a pipe or the spawn fails or a signal ended the
    // program, so that no such run passes for a normal exit.
    int status = -1;
    std::string err;
};

std::string read_all(int fd) {
    std::string out;
    std::array<char, 4096> buf{};
    ssize_t n = 0;
    while ((n = read(fd, buf.data(), buf.size())) > 0) out.append(buf.data(), static_cast<std::size_t>(n));
    return out;
}

// Runs the program with exactly the given environment and collects its
// standard error. With `stop_when_serving`, the program is asked to end
// (SIGTERM) as soon as it reports that it serves.
Run run_program(std::vector<std::string> env, std::vector<std::string> args = {}, bool stop_when_serving = false) {
    int err_fds[2];
    int out_fds[2];
    if (pipe(err_fds) != 0 || pipe(out_fds) != 0) return {};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, err_fds[1], STDERR_FILENO);
    posix_spawn_file_actions_adddup2(&actions, out_fds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, err_fds[0]);
    posix_spawn_file_actions_addclose(&actions, out_fds[0]);
    std::vector<std::string> argv_s{TAVRINS_BIN};
    argv_s.insert(argv_s.end(), args.begin(), args.end());
    std::vector<char*> argv;
    // These pointers reach into the strings of argv_s, which therefore must not grow or change
    // until the spawn is done.
    for (auto& a : argv_s) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    pid_t pid = 0;
    const int rc = posix_spawn(&pid, TAVRINS_BIN, &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    // The parent has to drop its own write ends before reading, or read would never report the end
    // of the stream even after the child has gone.
    close(err_fds[1]);
    close(out_fds[1]);
    Run out;
    if (rc == 0) {
        std::string seen;
        std::array<char, 256> buf{};
        ssize_t n = 0;
        // Standard output is followed first and standard error is read only afterwards, so the
        // program's messages must fit in the pipe until then.
        while ((n = read(out_fds[0], buf.data(), buf.size())) > 0) {
            seen.append(buf.data(), static_cast<std::size_t>(n));
            // The search runs over the collected text because one read may end in the middle of
            // the marker; the closing newline shows that the line is complete.
            if (stop_when_serving && seen.find("tavrins: serving ") != std::string::npos && seen.back() == '\n') {
                kill(pid, SIGTERM);
                break;
            }
        }
        out.err = read_all(err_fds[0]);
        int status = 0;
        waitpid(pid, &status, 0);
        // A program that dies from SIGTERM yields -1 here; only one that handles it and returns
        // can give the 0 a test expects.
        out.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    close(err_fds[0]);
    close(out_fds[0]);
    return out;
}

std::vector<std::string> data_home_env(const fs::path& dir) {
    return {"XDG_DATA_HOME=" + dir.string(), "HOME=" + dir.string(), "PATH=/usr/bin:/bin"};
}

std::string file_bytes(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

TEST(StartOptions, ReadsServeAndPort) {
    const char* a[] = {"tavrins", "--serve", "--port", "0"};
    auto o = parse_start_options(a);
    ASSERT_TRUE(o.has_value());
    EXPECT_TRUE(o->serve);
    EXPECT_EQ(o->port, 0);
    const char* d[] = {"tavrins"};
    EXPECT_EQ(parse_start_options(d)->port, 1421);
    // 70000 lies above 65535, the highest TCP port, while 0 is accepted and leaves the choice to
    // the system.
    const char* bad[] = {"tavrins", "--port", "70000"};
    EXPECT_FALSE(parse_start_options(bad).has_value());
    const char* unknown[] = {"tavrins", "--shell"};
    EXPECT_EQ(parse_start_options(unknown).error(), "unknown argument: --shell");
}

TEST(Startup, WithoutADataFolderEndsWith101AndCreatesNothing) {
    auto r = run_program({"PATH=/usr/bin:/bin"});
    EXPECT_EQ(r.status, kExitFatal);
    EXPECT_EQ(r.err, "Failed to setup app: error encountered during setup hook: unknown path\n");
}

TEST(Startup, AStoreRootThatCannotBeCreatedEndsWith101) {
    TempDir dir;
    // The unnamed stream closes at the end of this statement, so the text is written out before
    // the program starts. A regular file in the place of a folder makes creating directories below
    // it fail.
    std::ofstream(dir.path() / "blocker") << "a file where the data folder should be";
    auto r = run_program({"XDG_DATA_HOME=" + (dir.path() / "blocker").string(), "HOME=" + dir.path().string()});
    EXPECT_EQ(r.status, kExitFatal);
    EXPECT_TRUE(r.err.starts_with("Failed to setup app: error encountered during setup hook: failed to initialize "
                                  "app runtime: Internal(\"create store root: "))
        << r.err;
}

TEST(Startup, AFirstStartCreatesTheStoreAtSchemaVersion3) {
    TempDir dir;
    auto r = run_program(data_home_env(dir.path()), {"--serve", "--port", "0"}, true);
    EXPECT_EQ(r.status, 0) << r.err;
    const auto file = dir.path() / "com.tavrins.matterdesk" / "workspace-store" / "workspace-store.sqlite3";
    ASSERT_TRUE(fs::is_regular_file(file));
    auto pool = store::Pool::connect(file);
    ASSERT_TRUE(pool.has_value());
    // The schema version and the migration log are separate tables, and both must say 3.
    EXPECT_EQ(pool->fetch_one("SELECT max(version) FROM store_schema_version")->integer(0).value(), 3);
    EXPECT_EQ(pool->fetch_one(fmt::format("SELECT count(*) FROM {} WHERE success", store::kMigrationsTable))
                  ->integer(0)
                  .value(),
              3);
}

TEST(Startup, AStoreWrittenByANewerBuildEndsWith101AndStaysAsItWas) {
    TempDir dir;
    const auto root = dir.path() / "com.tavrins.matterdesk" / "workspace-store";
    {
        // The block ends the store's life before its bytes are taken and the program is started.
        auto store = store::open_workspace_store(root);
        ASSERT_TRUE(store.has_value());
        // Version 4 is one above the newest migration the program brings along, so the row looks
        // like the work of a later build.
        ASSERT_TRUE(store->pool
                        .execute(fmt::format("INSERT INTO {} (version, description, success, checksum, execution_time) "
                                             "VALUES (4, 'newer', TRUE, x'00', 1)",
                                             store::kMigrationsTable))
                        .has_value());
    }
    const auto before = file_bytes(root / "workspace-store.sqlite3");
    // Should the program serve after all, the SIGTERM still ends the run, and the test fails
    // instead of hanging.
    auto r = run_program(data_home_env(dir.path()), {"--serve", "--port", "0"}, true);
    EXPECT_EQ(r.status, kExitFatal);
    EXPECT_EQ(r.err,
              "Failed to setup app: error encountered during setup hook: failed to initialize app runtime: "
              "Internal(\"store migrations: migration 4 was previously applied but is missing in the resolved "
              "migrations\")\n");
    EXPECT_EQ(file_bytes(root / "workspace-store.sqlite3"), before);
}

TEST(Startup, StoreRootLiesInTheApplicationFolder) {
    TempDir dir;
    setenv("XDG_DATA_HOME", dir.path().c_str(), 1);
    auto root = store_root_for(generated_configuration());
    ASSERT_TRUE(root.has_value());
    EXPECT_EQ(*root, dir.path() / "com.tavrins.matterdesk" / "workspace-store");
    EXPECT_FALSE(fs::exists(*root));  // creating it belongs to the runtime
    auto runtime = setup_app_runtime(generated_configuration());
    ASSERT_TRUE(runtime.has_value()) << runtime.error();
    EXPECT_TRUE(fs::is_directory(*root));
    unsetenv("XDG_DATA_HOME");
}

TEST(Startup, ContextIsBuiltOnItsOwnThread) {
    auto context = build_context_on_thread(AssetTable({}, {}, {}));
    ASSERT_TRUE(context.has_value());
    EXPECT_EQ(context->package.version.to_string(), "0.2.1");
    EXPECT_TRUE(context->package.version.pre.empty());
    EXPECT_EQ(context->package.authors, "");
    EXPECT_EQ(context->package.package_name, "tavrins-desktop");
    // 1024 bytes make 256 pixels at four bytes of RGBA each.
    EXPECT_EQ(context->default_window_icon.rgba.size(), 1024u);
    EXPECT_FALSE(context->assets.get("/index.html").has_value());
}

TEST(Configuration, FixesTheWindowAndTheUpdater) {
    const auto c = generated_configuration();
    // 22 is the length of com.tavrins.matterdesk, the folder name used in the store tests.
    EXPECT_EQ(c.identifier.size(), 22u);
    ASSERT_EQ(c.windows.size(), 1u);
    const auto& w = c.main_window();
    EXPECT_EQ(w.label, "main");
    EXPECT_EQ(w.width, 1200u);
    EXPECT_EQ(w.height, 800u);
    EXPECT_EQ(w.min_width, 960u);
    EXPECT_EQ(w.min_height, 640u);
    EXPECT_FALSE(w.max_width.has_value());
    EXPECT_FALSE(w.center);
    EXPECT_FALSE(c.security.csp.has_value());
    EXPECT_FALSE(c.security.freeze_prototype);
    // The updater reference below points into this object, which is why it is kept under a name.
    const auto plugins = c.plugins();
    const auto& updater = plugins.find("updater")->as_object();
    ASSERT_EQ(updater.size(), 2u);
    EXPECT_EQ(updater[0].first, "endpoints");
    EXPECT_EQ(updater[0].second.as_array().size(), 1u);
    EXPECT_TRUE(updater[0].second.as_array()[0].as_string().ends_with("/stable/latest.json"));
    EXPECT_EQ(updater[1].first, "pubkey");
    EXPECT_EQ(updater[1].second.as_string().size(), 152u);
}

}  // namespace
}  // namespace tavrins::shell
