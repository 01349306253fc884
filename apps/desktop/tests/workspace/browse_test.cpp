// The file tree, the file preview, and reveal / open through a launcher
// whose runner only records.
#include <sys/stat.h>

#include <cerrno>
#include <functional>
#include <iterator>
#include <map>

#include <gtest/gtest.h>

#include "workspace_fixture.hpp"

namespace tavrins::testing {
namespace {

// Fixture for the browsing calls. SetUp swaps the launcher's runner for one that stores the
// argument list and answers with launch_exit_, so reveal and open can be checked without starting
// a real program. A test fills a workspace through create(), asks through tree(), read() or
// call(), and compares the answer's fields or its whole JSON.
class WorkspaceBrowse : public WorkspaceFixture {
protected:
    // The base SetUp runs first because runtime_ is dereferenced right after it. The runner
    // captures `this`, so it must not be run once the fixture is gone.
    void SetUp() override {
        WorkspaceFixture::SetUp();
        runtime_->launcher = platform::Launcher(
            [this](const std::vector<std::string>& argv,
                   const std::vector<std::string>&) -> std::expected<platform::ProcessOutput, platform::PlatformError> {
                // The runner and launched() take the same mutex, so a launch made on another
                // thread cannot change the vector while it is being copied.
                std::lock_guard lock(launch_mutex_);
                launched_.push_back(argv);
                // The arguments are stored before this check, so an attempt that cannot start is
                // recorded too. ENOENT supplies the "No such file or directory" text that the last
                // reveal expectation looks for.
                if (launch_exit_ < 0) return std::unexpected(platform::PlatformError::system(ENOENT));
                return platform::ProcessOutput{launch_exit_, {}, {}};
            });
    }

    // A workspace "ws" whose managed copy is filled by `fill`.
    fs::path create(const std::function<void(const fs::path&)>& fill = {}) {
        // The folder is filled before the workspace is created from it, since the create call is
        // what brings the files in. The returned path is the workspace's own `source` folder, not
        // the folder filled here, so a test that changes files later writes below the returned
        // path. The folder's path goes into the JSON unescaped and must hold no quote or
        // backslash.
        const auto source = folder("src");
        if (fill) fill(source);
        const auto out = call("workspace_create", fmt::format(R"({{"req":["ws","Matter","{}"]}})", source.string()));
        EXPECT_TRUE(out.resolved) << out.json();
        return workspace_root("ws") / "source";
    }

    // `bounds` is spliced in straight after the workspace id, so it is either empty or raw JSON
    // that starts with a comma: `,"maxDepth":1` gives {"req":{"workspaceId":"ws","maxDepth":1}}.
    Outcome tree(std::string_view bounds = "") {
        return call("workspace_file_tree", fmt::format(R"({{"req":{{"workspaceId":"ws"{}}}}})", bounds));
    }

    Outcome read(std::string_view path_json) {
        return call("workspace_read_file", fmt::format(R"({{"req":{{"workspaceId":"ws","path":{}}}}})", path_json));
    }

    // Names of the root's children, in order.
    static std::vector<std::string> names(const wire::Value& node) {
        // The node must have a "children" array, because the result of find is dereferenced
        // unchecked. File nodes carry an empty one, so they give an empty list.
        std::vector<std::string> out;
        for (const auto& c : node.find("children")->as_array()) out.push_back(c.find("name")->as_string());
        return out;
    }

    // Returns a copy made under the lock, so the caller can index and compare it without holding
    // the mutex.
    std::vector<std::vector<std::string>> launched() {
        std::lock_guard lock(launch_mutex_);
        return launched_;
    }

    std::mutex launch_mutex_;
    // One argument list for each run, in the order of the runs, including those answered with an
    // error.
    std::vector<std::vector<std::string>> launched_;
    int launch_exit_ = 0;  // negative: the program cannot be started
};

TEST_F(WorkspaceBrowse, TreeOrdersDirectoriesFirstThenByBytesAndSkipsLinksAndNoise) {
    create([](const fs::path& s) {
        write_file(s / "b.txt", "");
        write_file(s / "B.txt", "");
        write_file(s / "docs" / "readme.md", "");
        write_file(s / "Apps" / "x", "");
        write_file(s / "node_modules" / "m.js", "");
        write_file(s / ".gitignore", "");
    });
    // The link is added to the managed copy after the workspace exists, so it is the tree call
    // itself that has to skip it, not the step that copied the files.
    fs::create_symlink("/etc", workspace_root("ws") / "source" / "link");
    const auto out = tree();
    ASSERT_TRUE(out.resolved) << out.json();
    const auto& root = *out.value.find("root");
    EXPECT_EQ(root.find("name")->as_string(), "source");
    EXPECT_EQ(root.find("path")->as_string(), "");
    EXPECT_EQ(names(root), (std::vector<std::string>{"Apps", "docs", ".gitignore", "B.txt", "b.txt"}));
    // Index 1 is "docs", after "Apps". Comparing the compact JSON also fixes the order of the
    // keys, the "/" in a nested path, and the empty "children" array of a file.
    EXPECT_EQ(
        wire::to_compact_json(root.find("children")->as_array()[1]),
        R"({"name":"docs","path":"docs","kind":"directory","children":[{"name":"readme.md","path":"docs/readme.md","kind":"file","children":[]}]})");
    // Leaving out the link and node_modules does not count as truncation.
    EXPECT_FALSE(out.value.find("truncated")->as_bool());
}

// Both bounds, alone and together. An explicit null is accepted for the depth, and a bound of zero
// is refused rather than read as "nothing" or "no limit".
TEST_F(WorkspaceBrowse, TreeBoundsAndTruncation) {
    create([](const fs::path& s) {
        for (int i = 0; i < 5; ++i) write_file(s / "a" / fmt::format("f{}", i), "");
        write_file(s / "z.txt", "");
        write_file(s / "only-noise" / "node_modules" / "x", "");
    });
    struct Case {
        std::string bounds;
        std::string expected;  // the tree's shape, or the error
    };
    // With three entries the walk spends them on a, f0 and f1: directories count, and a folder's
    // children are taken before its next sibling, so z.txt is not reached. At depth 1 the folders
    // are listed but appear empty, and the tree is marked truncated. only-noise stays in the
    // complete tree as an empty folder, because its sole child is skipped.
    const std::vector<Case> cases{
        {R"(,"maxEntries":3)", R"(a[f0,f1] truncated)"},
        {R"(,"maxDepth":1)", R"(a[],only-noise[],z.txt truncated)"},
        {R"(,"maxDepth":null,"maxEntries":1000)", R"(a[f0,f1,f2,f3,f4],only-noise[],z.txt)"},
        {R"(,"maxDepth":0)", R"({"kind":"forbidden"})"},
        {R"(,"maxEntries":0)", R"({"kind":"forbidden"})"},
    };
    for (const auto& c : cases) {
        const auto out = tree(c.bounds);
        if (!out.resolved) {
            EXPECT_EQ(out.json(), c.expected) << c.bounds;
            continue;
        }
        // Draws the tree as one line: names joined by commas, a directory's children in brackets,
        // so "a" holding f0 and f1 becomes a[f0,f1]. Two levels are drawn, which is as deep as the
        // listed files of this workspace go.
        std::string shape;
        for (const auto& child : out.value.find("root")->find("children")->as_array()) {
            if (!shape.empty()) shape += ",";
            shape += child.find("name")->as_string();
            if (child.find("kind")->as_string() == "directory") {
                shape += "[";
                std::string inner;
                for (const auto& g : child.find("children")->as_array())
                    inner += (inner.empty() ? "" : ",") + g.find("name")->as_string();
                shape += inner + "]";
            }
        }
        if (out.value.find("truncated")->as_bool()) shape += " truncated";
        EXPECT_EQ(shape, c.expected) << c.bounds;
    }
    EXPECT_FALSE(call("workspace_file_tree", R"({"req":{"workspaceId":"ws","maxDepth":70000}})").resolved);
    // The unknown workspace is reported ahead of the zero depth, which by itself would be answered
    // with "forbidden".
    EXPECT_EQ(call("workspace_file_tree", R"({"req":{"workspaceId":"nope","maxDepth":0}})").json(),
              R"({"kind":"notFound"})");
}

// No bounds are sent, so this pins the default limit on entries. The names f000 to f095 fill it
// exactly, and a full listing must not be called truncated; one more file tips it over.
TEST_F(WorkspaceBrowse, TreeOfExactly96FilesIsWholeAnd97IsTruncated) {
    const auto managed = create([](const fs::path& s) {
        for (int i = 0; i < 96; ++i) write_file(s / fmt::format("f{:03}", i), "");
    });
    EXPECT_FALSE(tree().value.find("truncated")->as_bool());
    // Written straight into the managed copy, so the second call sees the file only if it reads
    // the folder again.
    write_file(managed / "f096", "");
    const auto out = tree();
    EXPECT_TRUE(out.value.find("truncated")->as_bool());
    // Going over the limit drops the surplus entry but still returns the 96 that fit, rather than
    // an error.
    EXPECT_EQ(out.value.find("root")->find("children")->as_array().size(), 96U);
}

// The limit is 524288 bytes (512 * 1024) of text. A file of exactly that size is whole, one byte
// more is cut and flagged, and content that is not valid UTF-8 or holds a zero byte is "binary".
TEST_F(WorkspaceBrowse, PreviewClassifiesAndCutsAtTheLimit) {
    const std::string at_limit(524288, 'a');
    // The cut falls inside "é", so the text ends before it.
    const std::string split = std::string(524287, 'a') + "\xC3\xA9" + "tail";
    create([&](const fs::path& s) {
        write_file(s / "empty.txt", "");
        write_file(s / "limit.txt", at_limit);
        write_file(s / "over.txt", at_limit + "b");
        write_file(s / "split.txt", split);
        // The length is given explicitly because a string built from the bare literal would end at
        // the zero byte and hold just "ab".
        write_file(s / "zero.txt", std::string("ab\0cd", 5));
        // 0xE9 starts a three-byte sequence in UTF-8, and nothing follows it here, so the file
        // cannot be text.
        write_file(s / "latin1.txt", "caf\xE9");
        write_file(s / "docs" / "notes.txt", "hello");
    });
    struct Case {
        std::string path_json;
        std::string kind;
        // Checked for text answers only; a binary answer carries no text to measure.
        std::size_t text_bytes;
        bool truncated;
    };
    // split.txt has 524287 letters, then the two bytes of "é" at positions 524288 and 524289. A
    // cut at the limit would keep half of the letter, so the text has to stop one byte earlier, at
    // 524287.
    const std::vector<Case> cases{
        {R"("empty.txt")", "text", 0, false},    {R"("limit.txt")", "text", 524288, false},
        {R"("over.txt")", "text", 524288, true}, {R"("split.txt")", "text", 524287, true},
        {R"("zero.txt")", "binary", 0, false},   {R"("latin1.txt")", "binary", 0, false},
    };
    for (const auto& c : cases) {
        const auto out = read(c.path_json);
        ASSERT_TRUE(out.resolved) << c.path_json << out.json();
        EXPECT_EQ(out.value.find("kind")->as_string(), c.kind) << c.path_json;
        EXPECT_EQ(out.value.find("truncated")->as_bool(), c.truncated) << c.path_json;
        if (c.kind == "text") {
            EXPECT_EQ(out.value.find("text")->as_string().size(), c.text_bytes) << c.path_json;
        } else {
            // Binary content gives a null text, which keeps it apart from an empty file, whose
            // text is an empty string.
            EXPECT_TRUE(out.value.find("text")->is_null()) << c.path_json;
        }
    }
    EXPECT_EQ(
        read(R"(" docs\\notes.txt ")").json(),
        R"({"path":"docs/notes.txt","name":"notes.txt","kind":"text","text":"hello","sizeBytes":5.0,"truncated":false,"uiState":"success"})");
}

// A name may begin or end in a blank; the path as sent names it, and a path
// typed with blanks around it still reads the file without them.
TEST_F(WorkspaceBrowse, PreviewReadsNamesWithBlanksAsSent) {
    // "Akte.txt" and "Akte.txt " exist side by side with different contents. Trimming first would
    // answer a request for the second with "plain", so the name as sent has to be tried before the
    // trimmed one.
    create([](const fs::path& s) {
        write_file(s / "Ende mit Leerzeichen ", "blank at the end");
        write_file(s / " Anfang", "blank at the start");
        write_file(s / "Akte.txt", "plain");
        write_file(s / "Akte.txt ", "with a blank");
        write_file(s / "docs" / "notes.txt", "hello");
    });
    // `path_json` is what is sent; the other three are the answer's fields. In the last three
    // cases the path that comes back is the one that matched, without the outer blanks and with
    // "/" for "\".
    const struct {
        std::string path_json;
        std::string path;
        std::string name;
        std::string text;
    } cases[] = {
        {R"("Ende mit Leerzeichen ")", "Ende mit Leerzeichen ", "Ende mit Leerzeichen ", "blank at the end"},
        {R"(" Anfang")", " Anfang", " Anfang", "blank at the start"},
        {R"("Akte.txt ")", "Akte.txt ", "Akte.txt ", "with a blank"},
        {R"(" Akte.txt")", "Akte.txt", "Akte.txt", "plain"},
        {R"(" docs\\notes.txt")", "docs/notes.txt", "notes.txt", "hello"},
        {R"("docs\\notes.txt  ")", "docs/notes.txt", "notes.txt", "hello"},
    };
    for (const auto& c : cases) {
        const auto out = read(c.path_json);
        ASSERT_TRUE(out.resolved) << c.path_json << out.json();
        EXPECT_EQ(out.value.find("path")->as_string(), c.path) << c.path_json;
        EXPECT_EQ(out.value.find("name")->as_string(), c.name) << c.path_json;
        EXPECT_EQ(out.value.find("text")->as_string(), c.text) << c.path_json;
    }
    // Trimmed or not, a path that leaves the copy is refused.
    EXPECT_EQ(read(R"(" /etc/passwd")").json(), R"({"kind":"forbidden"})");
    // As sent, the first component is " ..", an ordinary name. It becomes a step upwards only when
    // trimmed, so the refusal has to cover the trimmed form as well.
    EXPECT_EQ(read(R"(" ../Akte.txt")").json(), R"({"kind":"forbidden"})");
}

// Separates the two refusals: "notFound" for a path that names no regular file in the copy,
// "forbidden" for one whose form or link target is not allowed.
TEST_F(WorkspaceBrowse, PreviewRefusalsInOrder) {
    const auto managed = create([](const fs::path& s) { write_file(s / "docs" / "a.txt", "a"); });
    // The target really exists, so the refusal of out-link comes from where it leads and not from
    // a dangling link.
    write_file(dir_.path() / "outside.txt", "secret");
    fs::create_symlink(dir_.path() / "outside.txt", managed / "out-link");
    fs::create_symlink(managed / "docs" / "a.txt", managed / "in-link");
    // Opening a pipe for reading normally blocks until something writes to it. The preview must
    // answer "notFound" for it instead of waiting.
    ASSERT_EQ(::mkfifo((managed / "pipe").c_str(), 0600), 0);
    // "docs/../docs/a.txt" would end at a file inside the copy and is still refused, so ".." is
    // rejected for itself and not for where it leads. A leading "\" is treated like a leading "/".
    const std::vector<std::pair<std::string, std::string>> cases{
        {R"("")", R"({"kind":"notFound"})"},
        {R"(".")", R"({"kind":"notFound"})"},
        {R"("docs")", R"({"kind":"notFound"})"},
        {R"("missing.txt")", R"({"kind":"notFound"})"},
        {R"("pipe")", R"({"kind":"notFound"})"},
        {R"("/etc/passwd")", R"({"kind":"forbidden"})"},
        {R"("\\docs\\a.txt")", R"({"kind":"forbidden"})"},
        {R"("docs/../docs/a.txt")", R"({"kind":"forbidden"})"},
        {R"("C:/x")", R"({"kind":"forbidden"})"},
        {R"("out-link")", R"({"kind":"forbidden"})"},
        {R"("docs/C:a.txt")", R"({"kind":"forbidden"})"},          // a drive anywhere, even where nothing exists
        {R"("docs/a.txt\u0000.png")", R"({"kind":"forbidden"})"},  // the system would read docs/a.txt
    };
    for (const auto& [path, expected] : cases) EXPECT_EQ(read(path).json(), expected) << path;
    // A link that stays inside the copy is followed. The name then comes from the file it points
    // to, while the path remains the one asked for.
    const auto linked = read(R"("in-link")");
    EXPECT_EQ(linked.value.find("name")->as_string(), "a.txt");
    EXPECT_EQ(linked.value.find("path")->as_string(), "in-link");
}

// Old Latin-1 folders hold names that are no UTF-8. The tree lists each as
// text, and every path it lists reads back: the one file listed so, or, when
// several are, a refusal that says why.
TEST_F(WorkspaceBrowse, EveryListedPathReadsBackItsOneFile) {
    const std::string replacement = "\xEF\xBF\xBD";  // U+FFFD
    // "ä", "ö", "ü" and "ß" in Latin-1.
    const std::string ae = "\xe4";
    const std::string oe = "\xf6";
    const std::string ue = "\xfc";
    const std::string sz = "\xdf";
    create([&](const fs::path& s) {
        // The letters are joined on as separate strings because a hex escape takes in all hex
        // digits that follow: "\xfc" directly before "cke" would swallow the "c", and "\xdf"
        // before "e" the "e".
        write_file(s / ("Br" + ue + "cke.txt"), "Brücke");
        write_file(s / "Akten" / ("Gr" + oe + sz + "e.txt"), "Größe");
        // Three different files on disk whose names each differ in one byte that is not valid
        // UTF-8, so the tree shows all three as the same path.
        for (const std::string& letter : {ae, oe, ue}) write_file(s / ("a" + letter + ".txt"), letter);
    });
    const auto listed = tree(R"(,"maxEntries":1000)");
    ASSERT_TRUE(listed.resolved) << listed.json();
    std::map<std::string, int> times_listed;
    // A std::function rather than `auto`, because the lambda has to call itself by name to walk
    // down the tree.
    const std::function<void(const wire::Value&)> count = [&](const wire::Value& node) {
        if (node.find("kind")->as_string() == "file") ++times_listed[node.find("path")->as_string()];
        for (const auto& child : node.find("children")->as_array()) count(child);
    };
    count(*listed.value.find("root"));

    const std::string ambiguous = "a" + replacement + ".txt";
    const auto refusal = [](std::string_view path) {
        return fmt::format(R"({{"kind":"internal","message":"more than one file is shown as {}: their names differ )"
                           R"(only in characters that cannot be shown; rename them to tell them apart"}})",
                           path);
    };
    struct Case {
        std::string path;
        int times;
        std::string answer;  // the text read, or the refusal
    };
    // Each undecodable byte is shown as one replacement character, so "ö" followed by "ß" gives
    // two. The shared path is listed three times, once per file, and reading it is refused because
    // it could mean any of the three.
    const std::vector<Case> cases{
        {"Br" + replacement + "cke.txt", 1, "Brücke"},
        {"Akten/Gr" + replacement + replacement + "e.txt", 1, "Größe"},
        {ambiguous, 3, refusal(ambiguous)},
    };
    std::map<std::string, int> expected_listing;
    for (const Case& c : cases) expected_listing[c.path] = c.times;
    // Comparing whole maps also catches a path that is missing or one that should not be listed.
    EXPECT_EQ(times_listed, expected_listing);
    for (const Case& c : cases) {
        // Sends back exactly the text the tree listed, replacement characters included; the raw
        // bytes of the name on disk never travel in the request.
        const auto out = read(wire::to_compact_json(wire::Value(c.path)));
        if (c.times > 1) {
            EXPECT_EQ(out.json(), c.answer) << c.path;
            continue;
        }
        ASSERT_TRUE(out.resolved) << c.path << out.json();
        EXPECT_EQ(out.value.find("text")->as_string(), c.answer) << c.path;
        EXPECT_EQ(out.value.find("path")->as_string(), c.path);
    }
}

// A "\" is a character of a name here: a file "a\b.txt" beside a folder "a"
// with a file "b.txt" are two files, each listed, previewed and named by a
// diff as itself, and so is a name that "\" as a separator would lead out.
TEST_F(WorkspaceBrowse, ANameWithABackslashIsNoFolder) {
    const struct {
        std::string path;
        std::string name;
        std::string text;
    } files[] = {
        {"a\\b.txt", "a\\b.txt", "one name"},
        {"a/b.txt", "b.txt", "a folder and a name"},
        {"..\\c.txt", "..\\c.txt", "no way out"},
    };
    // The "/" in a name makes a real folder here, while on Linux "\" is an ordinary character, so
    // these are three separate files.
    const fs::path managed = create([&](const fs::path& s) {
        for (const auto& f : files) write_file(s / f.path, f.text);
    });
    const auto listed = tree();
    ASSERT_TRUE(listed.resolved) << listed.json();
    std::map<std::string, std::string> listed_files;  // each file's path and name
    const std::function<void(const wire::Value&)> collect = [&](const wire::Value& node) {
        if (node.find("kind")->as_string() == "file") {
            // emplace reports false for a key already present, so a path listed twice fails here
            // instead of vanishing in the map.
            EXPECT_TRUE(listed_files.emplace(node.find("path")->as_string(), node.find("name")->as_string()).second);
        }
        for (const auto& child : node.find("children")->as_array()) collect(child);
    };
    collect(*listed.value.find("root"));
    std::map<std::string, std::string> expected;
    for (const auto& f : files) expected.emplace(f.path, f.name);
    EXPECT_EQ(listed_files, expected);

    // Each round's save point is the starting point of the next diff: initial to "Edit 1", "Edit
    // 1" to "Edit 2", "Edit 2" to "Edit 3". Without moving it on, later diffs would also show the
    // earlier edits.
    std::string before = "initial";
    for (std::size_t i = 0; i < std::size(files); ++i) {
        const auto& f = files[i];
        SCOPED_TRACE(f.path);
        // The path goes through the JSON writer so that its backslash is escaped. Pasted in raw,
        // the "\b" of "a\b.txt" would be read as a backspace character.
        const auto out = read(wire::to_compact_json(wire::Value(f.path)));
        ASSERT_TRUE(out.resolved) << out.json();
        EXPECT_EQ(out.value.find("path")->as_string(), f.path);
        EXPECT_EQ(out.value.find("name")->as_string(), f.name);
        EXPECT_EQ(out.value.find("text")->as_string(), f.text);

        // A change to this file alone is a diff of this file alone.
        write_file(managed / f.path, f.text + ", edited");
        const std::string after = fmt::format("Edit {}", i + 1);
        ASSERT_TRUE(call("versioning_create_save_point", fmt::format(R"({{"req":["ws","{}"]}})", after)).resolved);
        const auto diff = call("versioning_diff", fmt::format(R"({{"req":["ws","{}","{}"]}})", before, after));
        ASSERT_TRUE(diff.resolved) << diff.json();
        EXPECT_EQ(wire::to_compact_json(*diff.value.find("changedPaths")),
                  wire::to_compact_json(wire::Value(wire::Array{wire::Value(f.path)})));
        before = after;
    }
}

// First the three launches that work, then requests refused before anything is started, then
// launches that fail. The paths and app names sent with blanks around them must arrive trimmed.
TEST_F(WorkspaceBrowse, RevealAndOpenHandTheCanonicalPathToTheLauncher) {
    const auto managed = create([](const fs::path& s) { write_file(s / "notes" / "a.txt", "a"); });
    // The launcher gets the canonical path, so the expected one is resolved the same way in case
    // the temporary folder is reached through a link.
    const auto canonical = fs::canonical(managed);
    ASSERT_TRUE(call("workspace_reveal_path", R"({"req":{"workspaceId":"ws","path":"  notes/a.txt "}})").resolved);
    ASSERT_TRUE(call("workspace_reveal_path", R"({"req":{"workspaceId":"ws","path":"  "}})").resolved);
    ASSERT_TRUE(call("workspace_open_external", R"({"req":{"workspaceId":"ws","app":" vscode "}})").resolved);
    const auto runs = launched();
    ASSERT_EQ(runs.size(), 3U);
    EXPECT_EQ(runs[0][6], "org.freedesktop.FileManager1.ShowItems");
    EXPECT_EQ(runs[0][7], "array:string:" + platform::file_uri(canonical / "notes" / "a.txt"));
    // A path of blanks alone stands for the workspace's own folder, which is opened as a folder
    // and not shown as an item in its parent.
    EXPECT_EQ(runs[1][6], "org.freedesktop.FileManager1.ShowFolders");
    EXPECT_EQ(runs[2], (std::vector<std::string>{"code", canonical.string()}));

    // Each request is a quoted call name, a comma and the JSON arguments. "VSCode" is refused
    // although "vscode" is accepted, so app names are matched by case.
    const std::vector<std::pair<std::string, std::string>> refused{
        {R"("workspace_reveal_path",{"workspaceId":"ws","path":"../x"})", R"({"kind":"forbidden"})"},
        {R"("workspace_reveal_path",{"workspaceId":"ws","path":"notes\u0000"})", R"({"kind":"forbidden"})"},
        {R"("workspace_reveal_path",{"workspaceId":"ws","path":"nope"})", R"({"kind":"notFound"})"},
        {R"("workspace_open_external",{"workspaceId":"ws","app":"VSCode"})", R"({"kind":"gateBlocked"})"},
        {R"("workspace_open_external",{"workspaceId":"nope","app":"vscode"})", R"({"kind":"notFound"})"},
        {R"("workspace_open_external",{"workspaceId":"ws","app":"xcode"})",
         R"({"kind":"internal","message":"launch external app: Xcode has no Linux build"})"},
    };
    for (const auto& [request, expected] : refused) {
        const auto comma = request.find(',');
        // Drops the quotes around the name: for "workspace_reveal_path" the comma is at index 23,
        // and 21 characters are taken from index 1. Splitting at the first comma works because the
        // name holds none.
        const auto name = request.substr(1, comma - 2);
        EXPECT_EQ(call(name, fmt::format(R"({{"req":{}}})", request.substr(comma + 1))).json(), expected) << request;
    }
    // Still the three runs from above, so none of the refused requests got as far as the runner.
    EXPECT_EQ(launched().size(), 3U);

    // From here the program starts but exits with 1, and both calls must turn that status into an
    // error instead of resolving.
    launch_exit_ = 1;
    EXPECT_EQ(call("workspace_open_external", R"({"req":{"workspaceId":"ws","app":"cursor"}})").json(),
              R"({"kind":"internal","message":"external app launch failed with status exit code: 1"})");
    EXPECT_EQ(call("workspace_reveal_path", R"({"req":{"workspaceId":"ws","path":"notes"}})").json(),
              R"({"kind":"internal","message":"Finder reveal failed with status exit code: 1"})");
    // A negative value makes the runner report that the program could not be started, which yields
    // the system's error text in place of an exit code.
    launch_exit_ = -1;
    EXPECT_EQ(call("workspace_reveal_path", R"({"req":{"workspaceId":"ws","path":"notes"}})").json(),
              R"({"kind":"internal","message":"reveal workspace path in Finder: No such file or directory"})");
}

}  // namespace
}  // namespace tavrins::testing
