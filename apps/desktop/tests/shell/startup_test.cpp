#include "shell/startup.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <csignal>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <span>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <httplib.h>

#include "held_connection.hpp"
#include "shell/app_icon.hpp"
#include "tavrins/platform/fd.hpp"
#include "tavrins/platform/posix.hpp"
#include "tavrins/store/migrations.hpp"
#include "tavrins/store/workspace_store.hpp"
#include "tavrins/testing/eventually.hpp"
#include "tavrins/testing/files.hpp"
#include "tavrins/testing/temp_dir.hpp"
#include "workspace/create.hpp"

extern char** environ;

namespace tavrins::shell {
namespace {

namespace fs = std::filesystem;

using testing::TempDir;

struct Run {
    int status = -1;
    std::string err;
    std::string out;
};

std::string read_all(int fd) {
    std::string out;
    std::array<char, 4096> buf{};
    ssize_t n = 0;
    while ((n = read(fd, buf.data(), buf.size())) > 0) out.append(buf.data(), static_cast<std::size_t>(n));
    return out;
}

// Starts the program with exactly the given environment and arguments; 0
// when it could not be started.
pid_t spawn_program(const std::vector<std::string>& env, const std::vector<std::string>& args,
                    platform::FileActions& actions) {
    std::vector<std::string> argv{TAVRINS_BIN};
    argv.insert(argv.end(), args.begin(), args.end());
    pid_t pid = 0;
    const auto c_argv = platform::c_strings(argv).value();
    const auto c_env = platform::c_strings(env).value();
    return posix_spawn(&pid, TAVRINS_BIN, actions.get(), nullptr, c_argv.data(), c_env.data()) == 0 ? pid : 0;
}

// Runs the program with exactly the given environment and collects its
// standard error. With `stop_when_serving`, the program is asked to end
// (SIGTERM) as soon as it reports that it serves.
Run run_program(const std::vector<std::string>& env, const std::vector<std::string>& args = {},
                bool stop_when_serving = false) {
    int err_fds[2];
    int out_fds[2];
    if (pipe(err_fds) != 0 || pipe(out_fds) != 0) return {};
    platform::FileActions actions;
    posix_spawn_file_actions_adddup2(actions.get(), err_fds[1], STDERR_FILENO);
    posix_spawn_file_actions_adddup2(actions.get(), out_fds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(actions.get(), err_fds[0]);
    posix_spawn_file_actions_addclose(actions.get(), out_fds[0]);
    const pid_t pid = spawn_program(env, args, actions);
    close(err_fds[1]);
    close(out_fds[1]);
    Run out;
    if (pid != 0) {
        std::string seen;
        std::array<char, 256> buf{};
        ssize_t n = 0;
        while ((n = read(out_fds[0], buf.data(), buf.size())) > 0) {
            seen.append(buf.data(), static_cast<std::size_t>(n));
            if (stop_when_serving && seen.find("tavrins: serving ") != std::string::npos && seen.back() == '\n') {
                kill(pid, SIGTERM);
                break;
            }
        }
        out.out = seen + read_all(out_fds[0]);
        out.err = read_all(err_fds[0]);
        int status = 0;
        waitpid(pid, &status, 0);
        out.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    close(err_fds[0]);
    close(out_fds[0]);
    return out;
}

std::vector<std::string> data_home_env(const fs::path& dir) {
    return {"XDG_DATA_HOME=" + dir.string(), "HOME=" + dir.string(), "PATH=/usr/bin:/bin"};
}

// No update check of these programs reaches the network.
std::vector<std::string> serving_env(const fs::path& dir) {
    auto env = data_home_env(dir);
    env.push_back("TAVRINS_UPDATE_ENDPOINT=https://127.0.0.1:9/");
    return env;
}

// A program left serving while the test goes on; stopped with SIGTERM when
// it goes.
class Serving {
public:
    Serving(const std::vector<std::string>& env, const std::vector<std::string>& args, const fs::path& err_file) {
        int out_fds[2];
        if (pipe(out_fds) != 0) return;
        platform::FileActions actions;
        posix_spawn_file_actions_adddup2(actions.get(), out_fds[1], STDOUT_FILENO);
        posix_spawn_file_actions_addclose(actions.get(), out_fds[0]);
        posix_spawn_file_actions_addopen(actions.get(), STDERR_FILENO, err_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0600);
        pid_ = spawn_program(env, args, actions);
        close(out_fds[1]);
        out_ = out_fds[0];
        if (pid_ == 0) return;
        std::string seen;
        std::array<char, 256> buf{};
        ssize_t n = 0;
        while (seen.find('\n') == std::string::npos && (n = read(out_, buf.data(), buf.size())) > 0)
            seen.append(buf.data(), static_cast<std::size_t>(n));
        const std::string prefix = "tavrins: serving ";
        if (seen.starts_with(prefix) && seen.ends_with("\n"))
            address_ = seen.substr(prefix.size(), seen.size() - prefix.size() - 1);
    }
    Serving(const Serving&) = delete;
    Serving& operator=(const Serving&) = delete;
    ~Serving() { (void)end(SIGTERM); }

    // http://127.0.0.1:<port>/#token=<token>; empty when it never served.
    [[nodiscard]] const std::string& address() const { return address_; }
    [[nodiscard]] std::uint16_t port() const {
        return static_cast<std::uint16_t>(std::stoi(address_.substr(std::string("http://127.0.0.1:").size())));
    }
    [[nodiscard]] std::string token() const { return address_.substr(address_.find("#token=") + 7); }

    // Sends `signal` and gives the exit status (-1 when a signal ended it).
    int end(int signal) {
        if (pid_ == 0) return -1;
        kill(pid_, signal);
        return wait();
    }
    // Sends `signal` and goes on.
    void signal(int signal) const {
        if (pid_ != 0) kill(pid_, signal);
    }
    // Waits for the end and gives the exit status (-1 when a signal ended it).
    int wait() {
        if (pid_ == 0) return -1;
        int status = 0;
        waitpid(pid_, &status, 0);
        pid_ = 0;
        close(out_);
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    // A command call over a connection of its own, as the page makes one.
    [[nodiscard]] httplib::Result call(std::string_view command) const {
        httplib::Client client("127.0.0.1", port());
        client.set_read_timeout(30);
        return client.Post("/__bridge/invoke", {{"X-Tavrins-Token", token()}},
                           fmt::format(R"({{"cmd":"{}","args":null,"window":"main"}})", command), "application/json");
    }

private:
    pid_t pid_ = 0;
    int out_ = -1;
    std::string address_;
};

// A port nothing listens on at the moment.
std::uint16_t free_port() {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address);
    getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size);
    close(fd);
    return ntohs(address.sin_port);
}

bool answers(const httplib::Result& res) {
    return res && res->status == 200 && res->body.starts_with(R"({"resolved":)");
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

TEST(StartOptions, VersionAndHelpEndTheReading) {
    struct Case {
        std::vector<const char*> args;
        std::optional<StartAction> action;  // nothing: an error
    };
    const Case cases[] = {
        {{"tavrins", "--version"}, StartAction::PrintVersion},
        {{"tavrins", "--serve", "--help", "--shell"}, StartAction::PrintHelp},
        {{"tavrins", "--port", "0", "--version", "--help"}, StartAction::PrintVersion},
        {{"tavrins", "--shell", "--version"}, std::nullopt},
    };
    for (const Case& c : cases) {
        const auto options = parse_start_options(c.args);
        ASSERT_EQ(options.has_value(), c.action.has_value()) << c.args.size();
        if (options) {
            EXPECT_EQ(options->action, *c.action) << c.args.size();
        }
    }
}

// Both answers end before anything starts: the environment names no data
// folder, so a start would end with 101.
TEST(StartOptions, TheProgramAnswersVersionAndHelp) {
    const auto version = run_program({"PATH=/usr/bin:/bin"}, {"--version"});
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out, "tavrins 0.2.1\n");
    EXPECT_EQ(version.err, "");

    const auto help = run_program({"PATH=/usr/bin:/bin"}, {"--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_EQ(help.err, "");
    EXPECT_TRUE(help.out.starts_with("usage: tavrins [--serve] [--port N] [--version] [--help]\n")) << help.out;
    const std::string readme = testing::read_file(fs::path(TAVRINS_SOURCE_DIR) / "README.md");
    for (const std::string option : {"--serve", "--port", "--version", "--help"}) {
        EXPECT_NE(readme.find("`" + option), std::string::npos) << "the README does not name " << option;
        EXPECT_NE(help.out.find("\n  " + option + " "), std::string::npos) << "--help does not explain " << option;
    }

    const auto unknown = run_program({"PATH=/usr/bin:/bin"}, {"--shell"});
    EXPECT_EQ(unknown.status, 2);
    EXPECT_EQ(unknown.err,
              "tavrins: unknown argument: --shell\nusage: tavrins [--serve] [--port N] [--version] [--help]\n");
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
    EXPECT_TRUE(
        r.err.starts_with("Failed to setup app: error encountered during setup hook: failed to initialize "
                          "app runtime: Internal(\"create store root: "))
        << r.err;
}

TEST(Startup, AFirstStartCreatesTheStoreAtSchemaVersion3) {
    TempDir dir;
    auto r = run_program(data_home_env(dir.path()), {"--serve", "--port", "0"}, true);
    EXPECT_EQ(r.status, 0) << r.err;
    const auto file = dir.path() / "com.tavrins.matterdesk" / "workspace-store" / "workspace-store.sqlite3";
    ASSERT_TRUE(fs::is_regular_file(file));
    auto database = store::Database::connect(file);
    ASSERT_TRUE(database.has_value());
    EXPECT_EQ(database->fetch_one("SELECT max(version) FROM store_schema_version")->integer(0).value(), 3);
    EXPECT_EQ(database->fetch_one(fmt::format("SELECT count(*) FROM {} WHERE success", store::kMigrationsTable))
                  ->integer(0)
                  .value(),
              3);
}

TEST(Startup, AStoreWrittenByANewerBuildEndsWith101AndStaysAsItWas) {
    TempDir dir;
    const auto root = dir.path() / "com.tavrins.matterdesk" / "workspace-store";
    {
        auto store = store::open_workspace_store(root);
        ASSERT_TRUE(store.has_value());
        ASSERT_TRUE(store->database
                        .execute(fmt::format("INSERT INTO {} (version, description, success, checksum, execution_time) "
                                             "VALUES (4, 'newer', TRUE, x'00', 1)",
                                             store::kMigrationsTable))
                        .has_value());
    }
    const auto before = testing::read_file(root / "workspace-store.sqlite3");
    auto r = run_program(data_home_env(dir.path()), {"--serve", "--port", "0"}, true);
    EXPECT_EQ(r.status, kExitFatal);
    EXPECT_EQ(r.err,
              "Failed to setup app: error encountered during setup hook: failed to initialize app runtime: "
              "Internal(\"store migrations: migration 4 was previously applied but is missing in the resolved "
              "migrations\")\n");
    EXPECT_EQ(testing::read_file(root / "workspace-store.sqlite3"), before);
}

TEST(SecondStart, OnTheSameDataFolderPointsAtTheRunningInstance) {
    TempDir dir;
    const auto app = dir.path() / "com.tavrins.matterdesk";
    Serving first(serving_env(dir.path()), {"--serve", "--port", "0"}, dir.path() / "first.err");
    ASSERT_FALSE(first.address().empty());
    EXPECT_EQ(testing::read_file(app / "instance.lock"), "serve\n");
    EXPECT_EQ(testing::read_file(app / "serve-address"), first.address() + "\n");
    struct stat st {};
    ASSERT_EQ(stat((app / "serve-address").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    // Stopped should it serve all the same.
    auto second = run_program(serving_env(dir.path()), {"--serve", "--port", "0"}, true);
    EXPECT_EQ(second.status, 0);
    EXPECT_EQ(second.out, "tavrins: already running; serving " + first.address() + "\n");
    // It built no runtime: no store opened, no update check started.
    EXPECT_EQ(second.err, "");
    for (int i = 0; i < 10; ++i) EXPECT_TRUE(answers(first.call("workspace_list"))) << "call " << i;
    EXPECT_EQ(first.end(SIGTERM), 0);
    EXPECT_FALSE(fs::exists(app / "serve-address"));
}

// A sign-in probe, as the page calls it, of a CLI that runs `waits` (shell
// words) before it tells its version; defined with the stop's tests below.
httplib::Result slow_probe(const Serving& program, const fs::path& dir, std::string_view waits);

// Whether `file` comes to hold `text` (a busy machine may take long).
bool comes_to_hold(const fs::path& file, std::string_view text, bool whole = true) {
    return testing::eventually([&] {
        if (!fs::exists(file)) return false;
        const auto held = testing::read_file(file);
        return whole ? held == text : held.contains(text);
    });
}

// A start while the folder's instance finishes its last call after a stop
// signal waits for it to end, then serves on its own; it never points at
// the instance that is about to serve nothing. The call ends only once the
// start is seen waiting.
TEST(SecondStart, DuringAStopServesOnceTheFolderIsFree) {
    TempDir dir;
    const auto app = dir.path() / "com.tavrins.matterdesk";
    const auto release = dir.path() / "release";
    Serving first(serving_env(dir.path()), {"--serve", "--port", "0"}, dir.path() / "first.err");
    ASSERT_FALSE(first.address().empty());
    std::optional<httplib::Result> answer;
    std::thread page([&] {
        answer.emplace(
            slow_probe(first, dir.path(), fmt::format("while [ ! -e '{}' ]; do sleep 0.02; done", release.string())));
    });
    const bool probing = comes_to_hold(dir.path() / "slow.pid", "\n", false);
    first.signal(SIGTERM);
    // Said at once, while the probe still runs.
    const bool marked = comes_to_hold(app / "instance.lock", "stopping\n");
    // Withdrawn right after the mark.
    const bool withdrawn = testing::eventually([&] { return !fs::exists(app / "serve-address"); });
    std::optional<Serving> second;
    std::thread starting([&] {
        second.emplace(serving_env(dir.path()), std::vector<std::string>{"--serve", "--port", "0"},
                       dir.path() / "second.err");
    });
    const bool waited =
        comes_to_hold(dir.path() / "second.err",
                      "tavrins: another tavrins is stopping on " + app.string() + "; waiting for it to end\n", false);
    testing::write_file(release, "");
    page.join();
    starting.join();
    EXPECT_TRUE(probing);
    EXPECT_TRUE(marked);
    EXPECT_TRUE(withdrawn);
    EXPECT_TRUE(waited) << testing::read_file(dir.path() / "second.err");
    EXPECT_EQ(first.wait(), 0);
    ASSERT_FALSE(second->address().empty()) << testing::read_file(dir.path() / "second.err");
    EXPECT_NE(second->token(), first.token());
    EXPECT_TRUE(answers(second->call("workspace_list")));
    ASSERT_TRUE(answer && *answer);
    EXPECT_NE((*answer)->body.find(R"("cliVersion":"9.9.9-slow")"), std::string::npos) << (*answer)->body;
}

// A holder that says it is stopping and never lets go: the start waits the
// stop's grace and more, then fails saying why.
TEST(SecondStart, GivesUpOnAStopThatNeverEndsAndSaysSo) {
    TempDir dir;
    const auto app = dir.path() / "com.tavrins.matterdesk";
    fs::create_directories(app);
    const platform::Fd held(open((app / "instance.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
    ASSERT_EQ(flock(held.get(), LOCK_EX | LOCK_NB), 0);
    ASSERT_EQ(write(held.get(), "stopping\n", 9), 9);

    const auto started = std::chrono::steady_clock::now();
    auto second = run_program(serving_env(dir.path()), {"--serve", "--port", "0"}, true);
    EXPECT_GE(std::chrono::steady_clock::now() - started, DoorLimits{}.stop_grace);
    EXPECT_EQ(second.status, kExitFatal);
    EXPECT_EQ(second.out, "");
    EXPECT_EQ(second.err, fmt::format("tavrins: another tavrins is stopping on {0}; waiting for it to end\n"
                                      "tavrins: another tavrins on {0} is still stopping; start again once it has "
                                      "ended\n",
                                      app.string()));
}

TEST(SecondStart, OnATakenPortEndsWith101AndLeavesTheFirstAlone) {
    TempDir dir;
    const fs::path a = dir.path() / "a";
    const fs::path b = dir.path() / "b";
    fs::create_directories(a);
    fs::create_directories(b);
    const std::string port = std::to_string(free_port());
    Serving first(serving_env(a), {"--serve", "--port", port}, dir.path() / "first.err");
    ASSERT_FALSE(first.address().empty());

    auto second = run_program(serving_env(b), {"--serve", "--port", port}, true);
    EXPECT_EQ(second.status, kExitFatal);
    EXPECT_EQ(second.err, "tavrins: port " + port + " is in use; start with --port 0 for a free port\n");
    EXPECT_EQ(second.out, "");
    // Every connection reaches the first, which holds the token.
    for (int i = 0; i < 20; ++i) EXPECT_TRUE(answers(first.call("workspace_list"))) << "call " << i;
}

TEST(SecondStart, AfterTheFirstWasKilledStartsAsUsual) {
    TempDir dir;
    const auto app = dir.path() / "com.tavrins.matterdesk";
    Serving killed(serving_env(dir.path()), {"--serve", "--port", "0"}, dir.path() / "killed.err");
    ASSERT_FALSE(killed.address().empty());
    killed.end(SIGKILL);
    ASSERT_TRUE(fs::exists(app / "serve-address"));  // left behind

    Serving next(serving_env(dir.path()), {"--serve", "--port", "0"}, dir.path() / "next.err");
    ASSERT_FALSE(next.address().empty());
    EXPECT_NE(next.token(), killed.token());
    EXPECT_EQ(testing::read_file(app / "serve-address"), next.address() + "\n");
    EXPECT_TRUE(answers(next.call("workspace_list")));
}

using testing::HeldConnection;

TEST(ServedProgram, AnswersThePageWhileSlowConnectionsAndEventStreamsAreHeld) {
    TempDir dir;
    Serving program(serving_env(dir.path()), {"--serve", "--port", "0"}, dir.path() / "serving.err");
    ASSERT_FALSE(program.address().empty()) << testing::read_file(dir.path() / "serving.err");
    const auto host = fmt::format("Host: 127.0.0.1:{}\r\n", program.port());

    // Anyone on the machine may open these: each sends its head a line at a time.
    std::vector<std::unique_ptr<HeldConnection>> slow;
    for (int i = 0; i < 300; ++i) {
        slow.push_back(std::make_unique<HeldConnection>(program.port()));
        ASSERT_TRUE(slow.back()->connected()) << i;
        ASSERT_TRUE(slow.back()->send_text("GET /index.html HTTP/1.1\r\n"));
    }
    const auto first_slow_byte = std::chrono::steady_clock::now();
    std::vector<std::unique_ptr<HeldConnection>> streams;
    for (int i = 0; i < 50; ++i) {
        streams.push_back(std::make_unique<HeldConnection>(program.port()));
        ASSERT_TRUE(streams.back()->send_text(
            fmt::format("GET /__bridge/events?token={} HTTP/1.1\r\n{}\r\n", program.token(), host)));
        ASSERT_TRUE(streams.back()->read_until("\r\n\r\n")) << "stream " << i;
    }
    for (int round = 0; round < 2; ++round) {
        for (const auto& connection : slow) connection->send_text(host);
        const auto start = std::chrono::steady_clock::now();
        EXPECT_TRUE(answers(program.call("auth_session_boundary")));
        // Were the door to wait for the slow heads, the call would come only
        // once the head deadline (5 s) had cut them.
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(4)) << "round " << round;
    }

    // Past their bound the oldest streams were closed, and a head that
    // takes too long ends its connection.
    EXPECT_TRUE(streams.front()->ended_by_server());
    EXPECT_TRUE(slow.front()->ended_by_server());
    EXPECT_LT(std::chrono::steady_clock::now() - first_slow_byte, std::chrono::seconds(15));
}

// The files a serving instance keeps beside its store while it runs.
std::vector<std::string> instance_files_left(const fs::path& data_home) {
    std::vector<std::string> left;
    for (const char* name : {"serve-address", "instance.lock"})
        if (fs::exists(data_home / "com.tavrins.matterdesk" / name)) left.emplace_back(name);
    return left;
}

httplib::Result slow_probe(const Serving& program, const fs::path& dir, std::string_view waits) {
    const fs::path cli = dir / "slow-claude";
    testing::write_file(cli,
                        fmt::format("#!/bin/sh\necho $$ > '{}/slow.pid'\n{}\necho 9.9.9-slow\n", dir.string(), waits));
    fs::permissions(cli, static_cast<fs::perms>(0755));
    httplib::Client client("127.0.0.1", program.port());
    client.set_read_timeout(60);
    return client.Post(
        "/__bridge/invoke", {{"X-Tavrins-Token", program.token()}},
        fmt::format(R"({{"cmd":"harness_auth_status","args":{{"req":{{"harnessId":"claude-code","action":"probe",)"
                    R"("executablePath":"{}"}}}},"window":"main"}})",
                    cli.string()),
        "application/json");
}

// A stop signal while a call is under way: the call gets its whole answer
// before the door closes, and the program ends as usual, its address and
// lock files gone. The call is the page's sign-in probe, which waits for
// `--version` of the CLI it names; this one takes a while to answer. SIGHUP
// is what a desktop sends when the terminal that started the program closes.
TEST(ServedProgram, AStopSignalLetsTheCallUnderWayFinishAndItsAnswerReachThePage) {
    for (const int signal : {SIGTERM, SIGINT, SIGHUP}) {
        TempDir dir;
        Serving program(serving_env(dir.path()), {"--serve", "--port", "0"}, dir.path() / "serving.err");
        ASSERT_FALSE(program.address().empty()) << testing::read_file(dir.path() / "serving.err");

        std::optional<httplib::Result> answer;
        std::thread page([&] { answer.emplace(slow_probe(program, dir.path(), "sleep 2")); });
        // The signal comes while the probe's CLI runs.
        EXPECT_TRUE(comes_to_hold(dir.path() / "slow.pid", "\n", false)) << strsignal(signal);
        const auto signalled = std::chrono::steady_clock::now();
        EXPECT_EQ(program.end(signal), 0) << strsignal(signal);
        const auto stopped_after = std::chrono::steady_clock::now() - signalled;
        page.join();
        ASSERT_TRUE(answer && *answer) << strsignal(signal) << ": " << testing::read_file(dir.path() / "serving.err");
        const auto& reply = **answer;
        EXPECT_EQ(reply.status, 200);
        EXPECT_TRUE(reply.body.starts_with(R"({"resolved":{)")) << reply.body;
        EXPECT_NE(reply.body.find(R"("cliVersion":"9.9.9-slow")"), std::string::npos) << reply.body;
        // Once the call was answered, not after the whole stop grace.
        EXPECT_LT(stopped_after, std::chrono::seconds(8)) << strsignal(signal);
        EXPECT_EQ(testing::read_file(dir.path() / "serving.err").find("stopped"), std::string::npos);
        EXPECT_EQ(instance_files_left(dir.path()), std::vector<std::string>{}) << strsignal(signal);
    }
}

// A request whose body is still arriving has started no call: a stop
// refuses it at once, its head being in, waits for no body and says nothing
// of tasks that were running.
TEST(ServedProgram, AStopRefusesARequestWhoseBodyIsStillArriving) {
    TempDir dir;
    Serving program(serving_env(dir.path()), {"--serve", "--port", "0"}, dir.path() / "serving.err");
    ASSERT_FALSE(program.address().empty()) << testing::read_file(dir.path() / "serving.err");
    HeldConnection arriving(program.port());
    ASSERT_TRUE(
        arriving.send_text(fmt::format("POST /__bridge/invoke HTTP/1.1\r\nHost: 127.0.0.1:{}\r\n"
                                       "X-Tavrins-Token: {}\r\nContent-Length: 1000\r\n\r\n{{\"cmd\"",
                                       program.port(), program.token())));
    // Time for the head to be read and the body's first bytes taken.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const auto signalled = std::chrono::steady_clock::now();
    EXPECT_EQ(program.end(SIGTERM), 0);
    EXPECT_LT(std::chrono::steady_clock::now() - signalled, std::chrono::seconds(4));
    EXPECT_TRUE(arriving.read_until("\r\n\r\n"));
    EXPECT_TRUE(arriving.received().starts_with("HTTP/1.1 503 ")) << arriving.received();
    EXPECT_TRUE(arriving.ended_by_server());
    EXPECT_EQ(testing::read_file(dir.path() / "serving.err").find("stopped"), std::string::npos);
    EXPECT_EQ(instance_files_left(dir.path()), std::vector<std::string>{});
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

unsigned mode_of(const fs::path& path) { return static_cast<unsigned>(fs::status(path).permissions()); }

// The data folder is kept private by its own mode; the documents in a
// managed copy keep the modes their creation gave them, start after start.
TEST(Startup, AManagedCopyKeepsItsModesAcrossARestart) {
    TempDir dir;
    setenv("XDG_DATA_HOME", dir.path().c_str(), 1);
    const fs::path source = dir.path() / "home" / "matter";
    testing::write_file(source / "brief.txt", "Schriftsatz\n");
    testing::write_file(source / "run.sh", "#!/bin/sh\n");
    testing::write_file(source / "akten" / "anlage.txt", "Anlage\n");
    const std::pair<fs::path, unsigned> modes[] = {
        {"brief.txt", 0644}, {"run.sh", 0755}, {"akten", 0755}, {"akten/anlage.txt", 0640}};
    for (const auto& [path, mode] : modes) fs::permissions(source / path, static_cast<fs::perms>(mode));

    std::map<fs::path, unsigned> created;
    fs::path managed;
    {
        auto runtime = setup_app_runtime(generated_configuration());
        ASSERT_TRUE(runtime.has_value()) << runtime.error();
        auto record = app::workspace::create_managed_workspace(**runtime, {"ws", "Akte", source, source, false});
        ASSERT_TRUE(record.has_value()) << record.error().message;
        managed = record->managed_path;
        for (const auto& [path, mode] : modes) created[path] = mode_of(managed / path);
    }
    // Modes that a walk tightening the data folder would change.
    EXPECT_NE(created["brief.txt"] & 0077, 0u);
    EXPECT_NE(created["run.sh"] & 0077, 0u);
    const fs::path data = dir.path() / "com.tavrins.matterdesk";
    fs::permissions(data, static_cast<fs::perms>(0755));

    ASSERT_TRUE(setup_app_runtime(generated_configuration()).has_value());
    for (const auto& [path, mode] : created) EXPECT_EQ(mode_of(managed / path), mode) << path;
    EXPECT_EQ(mode_of(data), 0700u);
    unsetenv("XDG_DATA_HOME");
}

// A data folder reached through a link is kept private where it lies; a
// workspaces folder that leads out of the store is refused before anything
// is written through it.
TEST(Startup, LinkedDataFoldersArePrivateWhereTheyLieOrRefused) {
    struct Case {
        fs::path linked;  // below the data home
        bool starts;
    };
    const fs::path app = "com.tavrins.matterdesk";
    const Case cases[] = {
        {app, true},
        {app / "workspace-store", true},
        {app / "workspace-store" / "workspaces", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.linked.string());
        TempDir dir;
        const fs::path home = fs::canonical(dir.path());
        const fs::path target = home / "elsewhere";
        fs::create_directories(target);
        fs::permissions(target, static_cast<fs::perms>(0755));
        fs::create_directories((home / c.linked).parent_path());
        fs::create_directory_symlink(target, home / c.linked);

        auto r = run_program(serving_env(home), {"--serve", "--port", "0"}, true);
        if (c.starts) {
            EXPECT_EQ(r.status, 0) << r.err;
            EXPECT_EQ(mode_of(target), 0700u);
            EXPECT_EQ(mode_of(home / app), 0700u);
            continue;
        }
        const fs::path workspaces = home / c.linked;
        EXPECT_EQ(r.status, kExitFatal);
        EXPECT_EQ(r.err, fmt::format("Failed to setup app: error encountered during setup hook: the workspaces "
                                     "folder {} leads outside the store, to {}; move that folder back to {} to start\n",
                                     workspaces.string(), target.string(), workspaces.string()));
        EXPECT_EQ(mode_of(target), 0755u);
        EXPECT_TRUE(fs::is_empty(target));
        EXPECT_FALSE(fs::exists(home / app / "workspace-store" / "workspace-store.sqlite3"));
    }
}

// Its owner could read every document kept there, so the program does not
// start on another user's data folder, and writes nothing into it.
TEST(Startup, AnotherUsersDataFolderEndsWith101Untouched) {
    TempDir dir;
    const fs::path home = fs::canonical(dir.path());
    const fs::path app = home / "com.tavrins.matterdesk";
    fs::create_directories(app);
    fs::permissions(app, static_cast<fs::perms>(0755));
    if (::chown(app.c_str(), 65534, 65534) != 0) GTEST_SKIP() << "cannot give a folder to another user here";

    auto r = run_program(serving_env(home), {"--serve", "--port", "0"}, true);
    EXPECT_EQ(r.status, kExitFatal);
    EXPECT_EQ(r.err, "Failed to setup app: error encountered during setup hook: the data folder " + app.string() +
                         " belongs to another user (uid 65534), who could read every document kept in it; tavrins "
                         "keeps its data only in a folder of the user it runs as\n");
    EXPECT_TRUE(fs::is_empty(app));
    EXPECT_EQ(mode_of(app), 0755u);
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

// The images rendered from the icon's drawing, as PNGs of the six sizes.
TEST(Startup, TheProgramCarriesTheIconInSixSizes) {
    const auto be32 = [](std::span<const std::uint8_t> b) {
        return std::uint32_t{b[0]} << 24 | std::uint32_t{b[1]} << 16 | std::uint32_t{b[2]} << 8 | b[3];
    };
    std::vector<std::uint32_t> sizes;
    for (const IconImage& image : application_icon_images()) {
        ASSERT_GT(image.png.size(), 24u);
        EXPECT_TRUE(std::ranges::equal(image.png.first(8),
                                       std::array<std::uint8_t, 8>{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'}));
        EXPECT_EQ(be32(image.png.subspan(16, 4)), image.size) << "width";
        EXPECT_EQ(be32(image.png.subspan(20, 4)), image.size) << "height";
        sizes.push_back(image.size);
    }
    EXPECT_EQ(sizes, (std::vector<std::uint32_t>{16, 32, 48, 64, 128, 256}));
    // The rounded tile leaves the corner all but clear and covers the middle.
    const auto pixels = default_window_icon_pixels();
    EXPECT_LT(pixels[3], 0x40);
    EXPECT_EQ(pixels[(8 * 16 + 8) * 4 + 3], 0xFF);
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

}  // namespace
}  // namespace tavrins::shell
