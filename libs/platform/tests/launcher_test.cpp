#include "tavrins/platform/launcher.hpp"

#include <cerrno>

#include <gtest/gtest.h>

namespace tavrins::platform {
namespace {

// Records every argv and answers from a script: a start failure, or an exit
// code, one per call; once the script ends, every call exits 0.
struct ScriptedRunner {
    std::vector<std::vector<std::string>> calls;
    std::vector<std::expected<int, PlatformError>> answers;

    ProcessRunner runner() {
        return [this](const std::vector<std::string>& argv,
                      const std::vector<std::string>&) -> std::expected<ProcessOutput, PlatformError> {
            calls.push_back(argv);
            const std::size_t i = calls.size() - 1;
            if (i >= answers.size()) return ProcessOutput{0, {}, {}};
            if (!answers[i]) return std::unexpected(answers[i].error());
            return ProcessOutput{*answers[i], {}, {}};
        };
    }
};

TEST(ExitStatusText, DecimalHexAndSignal) {
    EXPECT_EQ(exit_status_text(1), "exit code: 1");
    EXPECT_EQ(exit_status_text(static_cast<int>(0xC0000005U)), "exit code: 0xc0000005");
    EXPECT_EQ(exit_status_text(-1), "terminated by a signal");
}

TEST(FileUri, EncodesEverySeparatorOfADbusArgument) {
    EXPECT_EQ(file_uri("/home/a b/x,y:z%.txt"), "file:///home/a%20b/x%2Cy%3Az%25.txt");
    EXPECT_EQ(file_uri("/h/\xC3\xA4"), "file:///h/%C3%A4");
}

TEST(Launcher, RevealAsksTheFileManagerOverDbus) {
    ScriptedRunner script;
    const Launcher launcher(script.runner());
    ASSERT_TRUE(launcher.reveal("/w/notes/a.txt", false));
    ASSERT_EQ(script.calls.size(), 1U);
    const std::vector<std::string> expected{"dbus-send",
                                            "--session",
                                            "--print-reply",
                                            "--dest=org.freedesktop.FileManager1",
                                            "--type=method_call",
                                            "/org/freedesktop/FileManager1",
                                            "org.freedesktop.FileManager1.ShowItems",
                                            "array:string:file:///w/notes/a.txt",
                                            "string:"};
    EXPECT_EQ(script.calls[0], expected);
    ASSERT_TRUE(launcher.reveal("/w/notes", true));
    EXPECT_EQ(script.calls[1][6], "org.freedesktop.FileManager1.ShowFolders");
}

TEST(Launcher, RevealFallsBackToXdgOpenOnTheFolder) {
    struct Case {
        std::expected<int, PlatformError> dbus;
        std::expected<int, PlatformError> xdg;
        bool is_directory;
        std::string folder;
        std::optional<LaunchFailure::Kind> failure;
        std::string text;
    };
    const auto not_installed = std::unexpected(PlatformError::system(ENOENT));
    const std::vector<Case> cases{
        {not_installed, 0, false, "/w/notes", std::nullopt, ""},
        {1, 0, true, "/w/notes/a.txt", std::nullopt, ""},
        {1, 4, false, "/w/notes", LaunchFailure::Kind::Failed, "exit code: 4"},
        {1, not_installed, false, "/w/notes", LaunchFailure::Kind::NotStarted, "No such file or directory"},
    };
    for (const auto& c : cases) {
        ScriptedRunner script;
        script.answers = {c.dbus, c.xdg};
        const auto revealed = Launcher(script.runner()).reveal("/w/notes/a.txt", c.is_directory);
        ASSERT_EQ(script.calls.size(), 2U);
        const std::vector<std::string> xdg{"xdg-open", c.folder};
        EXPECT_EQ(script.calls[1], xdg);
        EXPECT_EQ(revealed.has_value(), !c.failure.has_value());
        if (!revealed && c.failure) {
            EXPECT_EQ(revealed.error().kind, *c.failure);
            EXPECT_EQ(revealed.error().text, c.text);
        }
    }
}

TEST(Launcher, OpensKnownApplicationsByTheirFixedArgv) {
    ScriptedRunner script;
    const Launcher launcher(script.runner());
    ASSERT_TRUE(launcher.open_in_app("vscode", "/w/my folder"));
    ASSERT_TRUE(launcher.open_in_app("cursor", "/w/my folder"));
    ASSERT_TRUE(launcher.open_in_app("terminal", "/w/my folder"));
    ASSERT_TRUE(launcher.open_in_app("finder", "/w/my folder"));
    ASSERT_EQ(script.calls.size(), 4U);
    EXPECT_EQ(script.calls[0], (std::vector<std::string>{"code", "/w/my folder"}));
    EXPECT_EQ(script.calls[1], (std::vector<std::string>{"cursor", "/w/my folder"}));
    ASSERT_EQ(script.calls[2].size(), 6U);
    EXPECT_EQ(std::vector<std::string>(script.calls[2].begin(), script.calls[2].begin() + 5),
              (std::vector<std::string>{"x-terminal-emulator", "-e", "env", "-C", "/w/my folder"}));
    EXPECT_EQ(script.calls[3][6], "org.freedesktop.FileManager1.ShowFolders");
    EXPECT_EQ(script.calls[3][7], "array:string:file:///w/my%20folder");
}

TEST(Launcher, ApplicationsWithoutALinuxBuildFailAsNotStarted) {
    for (const auto& [id, text] :
         std::vector<std::pair<std::string, std::string>>{{"xcode", "Xcode has no Linux build"},
                                                          {"android", "Android Studio has no Linux build"},
                                                          {"antigravity", "Antigravity has no Linux build"},
                                                          {"devin", "Devin Desktop has no Linux build"}}) {
        ScriptedRunner script;
        EXPECT_TRUE(is_known_app(id));
        const auto opened = Launcher(script.runner()).open_in_app(id, "/w");
        ASSERT_FALSE(opened) << id;
        EXPECT_EQ(opened.error().kind, LaunchFailure::Kind::NotStarted);
        EXPECT_EQ(opened.error().text, text);
        EXPECT_TRUE(script.calls.empty());
    }
    EXPECT_FALSE(is_known_app("VSCode"));
    EXPECT_FALSE(is_known_app("code"));
}

}  // namespace
}  // namespace tavrins::platform
