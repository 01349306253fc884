#include "harness/claude_auth.hpp"

#include <signal.h>

#include <fstream>
#include <thread>
#include <utility>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "harness_test_controller.hpp"
#include "tavrins/testing/eventually.hpp"
#include "tavrins/testing/files.hpp"
#include "tavrins/testing/no_free_descriptor.hpp"

namespace tavrins::app::harness {
namespace {

namespace fs = std::filesystem;

// Members are destroyed in reverse order, so the folder goes last, after the runtime and the
// environment that points into it.
class ClaudeAuth : public ::testing::Test {
protected:
    void SetUp() override {
        home = dir.path() / "home";
        fs::create_directories(home);
        env.home = home.string();
        env.child_environment = {"PATH=/usr/bin:/bin"};
        // Only a test of the limit sets it short: a busy machine may take
        // seconds to start a shell.
        env.version_timeout = testing::kPatience;
        // The `\n` is a real line break inside the shell's quotes and echo adds another, so the
        // output has two leading blanks and two line ends; the probe has to trim it to "2.1.0
        // (Claude Code)".
        cli = script("claude", "echo '  2.1.0 (Claude Code)\n'");
        // Stand-ins for the terminal and the opener that note their arguments.
        // They run detached: each writes its arguments aside and renames them
        // into place, so a reader never sees a half-written file.
        env.terminal_program = script("terminal", note_args_to((dir.path() / "terminal.args").string()));
        env.opener_program = script("opener", note_args_to((dir.path() / "opener.args").string()));
    }
    // Writes an executable shell script and returns its path; the same name again replaces the
    // earlier body. The stream is a temporary, closed at the end of its statement: Linux refuses
    // to execute a file that is still open for writing.
    std::string script(const std::string& name, const std::string& body) {
        const auto path = dir.path() / name;
        std::ofstream(path) << "#!/bin/sh\n" << body << "\n";
        fs::permissions(path, fs::perms::owner_all);
        return path.string();
    }
    // Replaces the whole account file, so nothing of an earlier account remains.
    void account(std::string_view json) { std::ofstream(home / ".claude.json") << json; }
    // Shell text that writes one argument per line: `-e`, `/x`, `/login` become three lines, and
    // an argument with blanks stays on one. The path stands in double quotes, so it must hold no
    // character the shell expands there.
    static std::string note_args_to(const std::string& file) {
        return "printf '%s\\n' \"$@\" > \"" + file + ".part\" && mv \"" + file + ".part\" \"" + file + "\"";
    }
    // Waits for the file to exist. One left by an earlier start satisfies it at once, so a test
    // that expects a new note, or none, has to remove the old one first.
    std::string noted(const std::string& file) {
        const auto path = dir.path() / file;
        EXPECT_TRUE(testing::eventually([&] { return fs::exists(path); })) << file;
        return testing::read_file(path);
    }
    // Pads the CLI's path with blanks, so these probes check the trimming as well. A refused probe
    // is a test failure here, and an empty response lets the test go on; tests that expect a
    // refusal call probe_claude_auth themselves.
    HarnessAuthStatusResp probe(HarnessAuthActionDto action = HarnessAuthActionDto::Probe,
                                std::string harness_id = "claude-code") {
        auto r = probe_claude_auth(*h.runtime, env, {std::move(harness_id), action, " " + cli + " "});
        EXPECT_TRUE(r);
        return r.value_or(HarnessAuthStatusResp{});
    }

    testing::TempDir dir;
    testing::TestHarness h;
    fs::path home;
    AuthEnvironment env;
    std::string cli;
};

TEST_F(ClaudeAuth, VerdictsFollowTheCliCredentialsAndSwitch) {
    auto r = probe();
    EXPECT_EQ(r.executable_path, cli);  // trimmed
    EXPECT_EQ(r.cli_version, "2.1.0 (Claude Code)");
    EXPECT_EQ(r.status, HarnessAuthStateDto::NeedsLogin);
    EXPECT_EQ(r.ui_state, wire::UiStateDto::NeedsReview);
    EXPECT_EQ(r.detail, "Run login or provide an API key");
    EXPECT_EQ(r.settings_path, (home / ".claude" / "settings.json").string());
    EXPECT_FALSE(r.settings_exists);

    env.api_key_present = true;
    r = probe();
    EXPECT_EQ(r.status, HarnessAuthStateDto::Connected);
    EXPECT_EQ(r.detail, "Live runtime ready");
    EXPECT_TRUE(r.live_ready);
    EXPECT_TRUE(claude_credentials_present(env));

    // The switch affects readiness but not the connection: with the key still present the verdict
    // stays a success.
    ASSERT_TRUE(set_live_runtime(*h.runtime, false));
    r = probe();
    EXPECT_EQ(r.detail, "Connected; live runtime opt-in is off");
    EXPECT_FALSE(r.live_ready);
    EXPECT_EQ(r.ui_state, wire::UiStateDto::Success);

    // The key and the CLI are still in the environment, yet an answer for another harness must
    // mention neither.
    r = probe(HarnessAuthActionDto::Probe, "codex");
    EXPECT_EQ(r.status, HarnessAuthStateDto::Unsupported);
    EXPECT_EQ(r.provider, HarnessAuthProviderDto::Unknown);
    EXPECT_EQ(r.detail, "Controller pending");
    EXPECT_FALSE(r.cli_installed || r.api_key_present || r.subscription_login_present);
    EXPECT_FALSE(r.cli_version);
}

TEST_F(ClaudeAuth, CliThatFailsPrintsNothingOrIsNotAPlainExecutableCountsAsNotFound) {
    // The three bodies stand for a failing exit, blank output and a CLI that outlasts its limit:
    // 300 ms against 30 s. Should a busy machine run the first two into the limit, the verdict is
    // the same.
    for (const auto& body : {std::string("exit 1"), std::string("printf '  \\n'"), std::string("exec sleep 30")}) {
        cli = script("bad-claude", body);
        env.version_timeout = std::chrono::milliseconds(300);
        const auto r = probe();
        EXPECT_EQ(r.status, HarnessAuthStateDto::Unavailable) << body;
        EXPECT_EQ(r.detail, "Claude Code CLI not found");
        EXPECT_FALSE(r.cli_installed);
    }
    // A command line with arguments, a relative path and a folder. Each gives a successful result
    // holding no version, which is different from an error.
    for (const auto& exe : {std::string("claude --version; rm -rf ~"), std::string("./claude"), dir.path().string()})
        EXPECT_EQ(claude_cli_version(env, exe).value(), std::nullopt) << exe;
}

// A CLI whose "--version" leaves a child holding its output: the probe
// answers when the CLI itself exits, and the child is gone with it, whether
// it stayed in the CLI's group, left for a session of its own or was
// orphaned by a double fork.
TEST_F(ClaudeAuth, VersionAnswersWhenTheCliExitsAndLeavesNoProcessBehind) {
    const auto pid_file = (dir.path() / "child.pid").string();
    const std::vector<std::string> ways{"sleep 120 &", "setsid sleep 120 &",
                                        "(sleep 120 & echo $! > '" + pid_file + "')"};
    for (const auto& way : ways) {
        // Without this, a round whose script failed to note its child would check the previous
        // round's pid.
        fs::remove(pid_file);
        // `$!` is known only to the shell that started the job. The first two ways note it in the
        // main script; the third starts its child in a subshell and so has to note it there.
        const std::string note_pid = way.starts_with("(") ? "" : "echo $! > '" + pid_file + "'\n";
        cli = script("holding-claude", way + "\n" + note_pid + "echo 3.0.0");
        const auto started = std::chrono::steady_clock::now();
        const auto r = probe();
        // Well under the child's 120 s and the probe's own limit of a
        // minute, whatever the machine's load.
        EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(30)) << way;
        EXPECT_EQ(r.cli_version, "3.0.0") << way;
        const pid_t child = std::stoi(testing::read_file(pid_file));
        // Signal 0 sends nothing and merely asks whether the pid exists. An ended but unreaped
        // child still counts as existing, so the probe must have both killed and reaped it by the
        // time it returns.
        EXPECT_NE(::kill(child, 0), 0) << way << ": pid " << child << " is still there";
    }
}

TEST_F(ClaudeAuth, AccountFileGivesLoginAndLabels) {
    // The blank email is passed over for the username, which is trimmed. The seat tier gives
    // "Pro", although the Max tier contains "max" and the billing type says "team".
    account(R"({"oauthAccount":{"email":"  ","username":" ada ","org":" Firm ","seatTier":"default_pro_seat",)"
            R"("billingType":"team"},"claudeMaxTier":"not_max","primaryApiKey":"sk-secret-value"})");
    auto r = probe();
    EXPECT_TRUE(r.subscription_login_present);
    EXPECT_EQ(r.account_label, "ada");
    EXPECT_EQ(r.org_label, "Firm");
    EXPECT_EQ(r.plan_label, "Pro");
    EXPECT_EQ(r.status, HarnessAuthStateDto::Connected);
    // The key in the account file must not reach the response; searching for its beginning would
    // also catch a shortened copy.
    EXPECT_EQ(wire::to_json(r).find("sk-secret"), std::string::npos);

    // Each row is a whole account file. The Max flag outranks a tier that says "team", and tiers
    // match in either case. In the fourth row the rate limit tier "basic" names no plan, yet "pro"
    // in the seat tier is not used: the general flag decides.
    const std::vector<std::pair<std::string, std::optional<std::string>>> plans = {
        {R"({"hasAvailableMaxSubscription":true,"claudeMaxTier":"team"})", "Max"},
        {R"({"claudeMaxTier":"Claude_MAX_20x"})", "Max"},
        {R"({"claudeMaxTier":"TeAm"})", "Team"},
        {R"({"oauthAccount":{"userRateLimitTier":"basic","seatTier":"pro"},"hasAvailableSubscription":true})",
         "Subscription"},
        {R"({"hasAvailableSubscription":true})", "Subscription"},
        {R"({"oauthAccount":{}})", std::nullopt},
    };
    for (const auto& [json, want] : plans) {
        account(json);
        EXPECT_EQ(probe().plan_label, want) << json;
    }
    // An empty oauthAccount is no login, while a first token date alone is one. JSON that is not
    // an object, or does not parse, reads as no account.
    account(R"({"oauthAccount":{}})");
    EXPECT_FALSE(read_claude_account(env));
    account(R"({"claudeCodeFirstTokenDate":"2025-01-01"})");
    EXPECT_TRUE(read_claude_account(env));
    account("[true]");
    EXPECT_FALSE(read_claude_account(env));
    account("{broken");
    EXPECT_FALSE(read_claude_account(env));
}

TEST_F(ClaudeAuth, WithoutHomeNothingIsReadAndSettingsAreNotFound) {
    account(R"({"hasAvailableSubscription":true})");
    // The account file stays on disk, so the missing login shows that without a home it is not
    // looked for.
    env.home.reset();
    const auto r = probe();
    EXPECT_FALSE(r.subscription_login_present);
    EXPECT_FALSE(r.plan_label);
    EXPECT_EQ(r.settings_path, "~/.claude/settings.json");
    EXPECT_EQ(open_claude_settings(env).error(), wire::IpcErrorDto::not_found());
}

TEST_F(ClaudeAuth, OpenSettingsNeedsARegularFile) {
    // A folder in the place of the file: it exists, but must not count as settings.
    fs::create_directories(home / ".claude" / "settings.json");
    EXPECT_FALSE(probe().settings_exists);
    EXPECT_EQ(open_claude_settings(env).error(), wire::IpcErrorDto::not_found());
    fs::remove(home / ".claude" / "settings.json");
    std::ofstream(home / ".claude" / "settings.json") << "{}";
    EXPECT_TRUE(probe().settings_exists);
    ASSERT_TRUE(open_claude_settings(env));
    EXPECT_EQ(noted("opener.args"), (home / ".claude" / "settings.json").string() + "\n");
    env.opener_program = (dir.path() / "no-opener").string();
    EXPECT_TRUE(open_claude_settings(env).error().message.starts_with("open Claude settings: "));
}

TEST_F(ClaudeAuth, LoginStartsTheTerminalWithTheExecutableAsOneArgument) {
    // With a blank and both kinds of quote in its name, the path would be split or changed if it
    // passed through a shell unquoted.
    cli = script("it's \"claude\"", "echo 1.0");
    // It notes whether it leads a session of its own, as reveal and open
    // start their programs, before it notes its arguments.
    env.terminal_program = script("terminal", "[ \"$(cut -d' ' -f6 /proc/$$/stat)\" = \"$$\" ] && echo own > '" +
                                                  (dir.path() / "terminal.session").string() + "'\n" +
                                                  note_args_to((dir.path() / "terminal.args").string()));
    auto r = probe(HarnessAuthActionDto::Login);
    EXPECT_TRUE(r.login_launched);
    EXPECT_EQ(noted("terminal.args"), "-e\n" + cli + "\n/login\n");
    // Field 6 of the stat line is the session id, which equals the pid only in a session's leader.
    // The script writes this file before its arguments, so it needs no wait of its own here.
    EXPECT_EQ(testing::read_file(dir.path() / "terminal.session"), "own\n");

    // A terminal that cannot start, or that fails at once, is no login.
    const std::vector<std::pair<std::string, std::string>> failing{
        {(dir.path() / "no-terminal").string(), "launch Claude login: No such file or directory"},
        {script("failing-terminal", "exit 3"), "launch Claude login: exit code: 3"},
    };
    for (const auto& [terminal, message] : failing) {
        env.terminal_program = terminal;
        auto failed = probe_claude_auth(*h.runtime, env, {"claude-code", HarnessAuthActionDto::Login, cli});
        ASSERT_FALSE(failed) << terminal;
        EXPECT_EQ(failed.error().message, message);
    }

    // The terminal is still the one that exits with 3, so a login that started it would be
    // refused; the answer shows that it was not started.
    cli = (dir.path() / "absent").string();
    r = probe(HarnessAuthActionDto::Login);  // no CLI: no terminal, no failure
    EXPECT_FALSE(r.login_launched);
    EXPECT_EQ(r.status, HarnessAuthStateDto::Unavailable);
}

// The CLI is asked its version once per probe, a login's included; for
// another harness nothing of it is started, neither its version nor a login.
TEST_F(ClaudeAuth, ALoginProbesOnceAndAnotherHarnessStartsNothing) {
    const auto runs = dir.path() / "version.runs";
    // Appends, so a second version check would leave two lines.
    cli = script("counted-claude", "echo run >> '" + runs.string() + "'; echo 1.0");
    auto r = probe(HarnessAuthActionDto::Login);
    EXPECT_TRUE(r.login_launched);
    EXPECT_EQ(noted("terminal.args"), "-e\n" + cli + "\n/login\n");
    EXPECT_EQ(testing::read_file(runs), "run\n");

    fs::remove(runs);
    // Clears the first login's note, or its absence below would prove nothing.
    fs::remove(dir.path() / "terminal.args");
    r = probe(HarnessAuthActionDto::Login, "codex");
    EXPECT_EQ(r.status, HarnessAuthStateDto::Unsupported);
    EXPECT_FALSE(r.login_launched);
    EXPECT_FALSE(fs::exists(runs));
    // The terminal would have noted its arguments within its first second.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_FALSE(fs::exists(dir.path() / "terminal.args"));
}

// A CLI that cannot be started for want of descriptors is no missing CLI:
// the probe is refused with the reason, and the next one answers.
TEST_F(ClaudeAuth, AProbeShortOfDescriptorsIsRefusedSayingSo) {
    std::optional<wire::CommandResult<HarnessAuthStatusResp>> refused;
    {
        // The block ends the shortage before the checks and the next probe, which need descriptors
        // again; the result is kept outside it.
        const testing::NoFreeDescriptor none;
        refused = probe_claude_auth(*h.runtime, env, {"claude-code", HarnessAuthActionDto::Probe, cli});
    }
    ASSERT_FALSE(*refused);
    EXPECT_EQ(refused->error(),
              wire::IpcErrorDto::internal(fmt::format("probe Claude Code CLI: start {}: Too many open files", cli)));
    EXPECT_TRUE(probe().cli_installed);
}

TEST(AuthEnvironment, ApiKeyCountsOnlyWhenNotBlankAndIsNeverKept) {
    ::setenv("ANTHROPIC_API_KEY", " \t ", 1);
    // Blanks and a tab count as no key.
    EXPECT_FALSE(auth_environment_from_process().api_key_present);
    ::setenv("ANTHROPIC_API_KEY", "sk-test-value", 1);
    const auto env = auth_environment_from_process();
    ::unsetenv("ANTHROPIC_API_KEY");
    EXPECT_TRUE(env.api_key_present);
    for (const auto& variable : env.child_environment) EXPECT_EQ(variable.find("sk-test-value"), std::string::npos);
}

TEST_F(ClaudeAuth, PoisonedSwitchFailsTheProbe) {
    // An exception thrown while the switch is held poisons it, and later probes report that
    // instead of guessing a value.
    EXPECT_THROW((void)h.runtime->live_runtime.with([](bool&) -> int { throw std::runtime_error("x"); }),
                 std::runtime_error);
    auto r = probe_claude_auth(*h.runtime, env, {"claude-code", HarnessAuthActionDto::Probe, std::nullopt});
    EXPECT_EQ(r.error().message, "harness live-runtime setting poisoned");
}

}  // namespace
}  // namespace tavrins::app::harness
