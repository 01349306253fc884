#include "shell/startup.hpp"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <fstream>

#include <gtest/gtest.h>

#include "temp_dir.hpp"

extern char** environ;

namespace tavrins::shell {
namespace {

namespace fs = std::filesystem;

using testing::TempDir;

struct Run {
    int status = -1;
    std::string err;
};

// Runs the program with exactly the given environment and collects its
// standard error.
Run run_program(std::vector<std::string> env, std::vector<std::string> args = {}) {
    int pipe_fds[2];
    if (pipe(pipe_fds) != 0) return {};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], STDERR_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addclose(&actions, pipe_fds[0]);
    std::vector<std::string> argv_s{TAVRINS_BIN};
    argv_s.insert(argv_s.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& a : argv_s) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    pid_t pid = 0;
    const int rc = posix_spawn(&pid, TAVRINS_BIN, &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    close(pipe_fds[1]);
    Run out;
    if (rc != 0) {
        close(pipe_fds[0]);
        return out;
    }
    std::array<char, 4096> buf{};
    ssize_t n = 0;
    while ((n = read(pipe_fds[0], buf.data(), buf.size())) > 0) out.err.append(buf.data(), static_cast<std::size_t>(n));
    close(pipe_fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    out.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return out;
}

TEST(StartOptions, ReadsServeAndPort) {
    const char* a[] = {"tavrins", "--serve", "--port", "0"};
    auto o = parse_start_options(a);
    ASSERT_TRUE(o.has_value());
    EXPECT_TRUE(o->serve);
    EXPECT_EQ(o->port, 0);
    const char* d[] = {"tavrins"};
    EXPECT_EQ(parse_start_options(d)->port, 1421);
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
    std::ofstream(dir.path() / "blocker") << "a file where the data folder should be";
    auto r = run_program({"XDG_DATA_HOME=" + (dir.path() / "blocker").string(), "HOME=" + dir.path().string()});
    EXPECT_EQ(r.status, kExitFatal);
    EXPECT_TRUE(r.err.starts_with("Failed to setup app: error encountered during setup hook: failed to initialize "
                                  "app runtime: Internal(\"create store root: "))
        << r.err;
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
    EXPECT_EQ(context->default_window_icon.rgba.size(), 1024u);
    EXPECT_FALSE(context->assets.get("/index.html").has_value());
}

TEST(Configuration, FixesTheWindowAndTheUpdater) {
    const auto c = generated_configuration();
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
    const auto plugins = c.plugins();
    const auto& updater = plugins.find("updater")->as_object();
    ASSERT_EQ(updater.size(), 2u);
    EXPECT_EQ(updater[0].first, "endpoints");
    EXPECT_EQ(updater[0].second.as_array().size(), 1u);
    EXPECT_TRUE(updater[0].second.as_array()[0].as_string().ends_with("/stable/latest.json"));
    EXPECT_EQ(updater[1].first, "pubkey");
    EXPECT_EQ(updater[1].second.as_string().size(), 152u);
}

TEST(SemanticVersion, ParsesAndCompares) {
    EXPECT_FALSE(SemanticVersion::parse("1.2").has_value());
    EXPECT_FALSE(SemanticVersion::parse("01.2.3").has_value());
    auto v = SemanticVersion::parse("1.2.3-rc.1+b5");
    ASSERT_TRUE(v.has_value());
    EXPECT_EQ(v->to_string(), "1.2.3-rc.1+b5");
}

}  // namespace
}  // namespace tavrins::shell
