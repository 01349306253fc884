/*
 * Checks the scan for layout names and then runs it over the program. The first tests compare
 * `layout_names` with names the layout is expected to hold, and feed `second_spellings` short
 * snippets whose findings are known. The last test walks the source folders, leaves out tests and
 * the layout's own files, and fails with a list of the literals that spell a layout name again. It
 * reads the tree under TAVRINS_SOURCE_DIR while it runs, so it judges the sources as they are on
 * disk.
 */
#include "layout_names.hpp"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

namespace tavrins::store::testing {
namespace {

namespace fs = std::filesystem;

TEST(LayoutNames, AreReadFromTheLayoutItself) {
    const LayoutNames names = layout_names();
    auto holds = [](const std::vector<std::string_view>& list, std::string_view name) {
        return std::ranges::find(list, name) != list.end();
    };
    // A dot or a hyphen keeps a name out of the plain words, so these are matched by their text
    // alone.
    for (const std::string_view name : {"instance.lock", ".serve-address.tmp", "workspace-store.sqlite3-wal",
                                        ".tavrins-claim", "manifest.json", ".json", ".pending"})
        EXPECT_TRUE(holds(names.exact, name)) << name;
    for (const std::string_view prefix : {".tavrins-draft-", ".tavrins-deleting-", "restore-replaced-", "discard-"})
        EXPECT_TRUE(holds(names.prefixes, prefix)) << prefix;
    // Reached only through places inside places.
    for (const std::string_view word : {"source", "main", "file_trees", "writeback_tokens"})
        EXPECT_TRUE(holds(names.words, word)) << word;
    EXPECT_TRUE(holds(names.suffixes, ".files"));
}

// The scan, shown on snippets: what spells a layout name again, and what
// only looks like it.
TEST(LayoutNames, TheScanFindsEachWayOfSpellingANameAgain) {
    // A source with a name has to give exactly one finding, with that name; one without has to
    // give none. Some cases differ only in the code around the same word: `root / "source"` is
    // found, `managed_path("source")` is not.
    const struct {
        std::string_view source;
        std::string_view name;  // empty: nothing to find
    } cases[] = {
        {R"(const fs::path lock = folder / "instance.lock";)", "instance.lock"},
        {R"(auto name = std::string(".tavrins-draft-") + hex;)", ".tavrins-draft-"},
        {R"(if (name.ends_with(".pending")) return;)", ".pending"},
        {R"(const auto file = fmt::format("{}.json", run);)", ".json"},
        {R"(const auto temporary = fmt::format(".{}.tmp", name);)", ".tmp"},
        {R"(return root / "source";)", "source"},
        {R"(return fs::path("lanes") / id;)", "lanes"},
        {R"(const fs::path p{std::filesystem::path{"objects"}};)", "objects"},
        {R"(folder /= "checkpoints";)", "checkpoints"},
        {R"(return "git" / name;)", "git"},
        {R"(const char* where = "workspace-store/workspaces";)", "workspace-store"},
        {"#include \"tavrins/versioning/store.hpp\"\nreturn root / \"versioning\";", "versioning"},
        {R"(const char* where = "a/.tavrins/versioning/b";)", ".tavrins"},
        {R"(tmp.replace_extension("tmp");)", ".tmp"},
        {"const auto text = R\"x(serve-address)x\";", "serve-address"},
        {"// a comment names \"instance.lock\"\nreturn root / \"source\";", "source"},
        // What only looks like a name.
        {R"(// removes "instance.lock" first)", ""},
        {"/* root / \"source\" */ return 1;", ""},
        {R"(wire::field("source", &Record::source),)", ""},
        {R"(options.initial_head = "main";)", ""},
        {R"(sqlite3_db_filename(db, "main");)", ""},
        {R"(fmt::print(stderr, "tavrins: could not remove {}\n", folder);)", ""},
        {R"(if (name == "instance.lockx") return;)", ""},
        {R"(return managed_path("source");)", ""},
        {R"(const char quote = '"'; return "source";)", ""},
        {R"(const auto line = "a \"source\" / b";)", ""},
        {R"(first.structured_state_ref = fmt::format("structured/{}.json", id);)", ""},
        {R"(constexpr auto kMain = "http://schemas.example.org/2006/main";)", ""},
        {"#include \"tavrins/versioning/store.hpp\"", ""},
        {R"(const int million = 1'000'000; const char* s = "versioning";)", ""},
    };
    const LayoutNames names = layout_names();
    for (const auto& c : cases) {
        const auto found = second_spellings(c.source, names);
        if (c.name.empty()) {
            // The message is built only when the check fails, so `front()` is not called on an
            // empty list.
            EXPECT_TRUE(found.empty()) << c.source << "\nfound " << found.front().name;
        } else {
            // Ends the test on a wrong count, as `front()` below needs an element.
            ASSERT_EQ(found.size(), 1U) << c.source;
            EXPECT_EQ(found.front().name, c.name) << c.source;
        }
    }
}

TEST(LayoutNames, TheScanTellsTheLineOfEachSpelling) {
    const auto found = second_spellings(
        "int a;\n/* one\ntwo */\nauto p = root / \"source\";\nauto q = \"x\";\n"
        "auto r = R\"(a\nb)\" + std::string(\".done\");\n",
        layout_names());
    EXPECT_EQ(found, (std::vector<SecondSpelling>{{4, "source", "source"}, {7, ".done", ".done"}}));
}

// What the program builds, tests left out: a test naming a file on its own
// checks the program's name against it.
bool is_scanned(const fs::path& path) {
    const std::string name = path.filename().string();
    if (!(name.ends_with(".cpp") || name.ends_with(".hpp") || name.ends_with(".h"))) return false;
    // Tests kept beside the sources are known by this ending, those in a folder of their own by
    // the path part "tests".
    if (name.ends_with("_test.cpp")) return false;
    return std::ranges::none_of(path, [](const fs::path& part) { return part == "tests"; });
}

std::string read_text(const fs::path& path) {
    // Binary mode leaves the bytes as they are, line ends included.
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Where the layout's own spelling lives.
constexpr std::string_view kLayoutFiles[] = {
    "libs/store/include/tavrins/store/workspace_layout.hpp",
    "libs/store/src/workspace_layout.cpp",
};

// A build-time temporary: the generators write beside the build, never in
// a data folder, and the suffix is only the same by its common use.
struct Elsewhere {
    // The path from the source root with forward slashes, as `generic_string` gives it below.
    std::string_view file;
    std::string_view literal;
};
constexpr Elsewhere kElsewhere[] = {{"tools/generated_source.cpp", ".tmp"}};

bool is_elsewhere(std::string_view file, std::string_view literal) {
    // Both have to match, so another layout name in the same file is still reported.
    return std::ranges::any_of(kElsewhere, [&](const Elsewhere& e) { return e.file == file && e.literal == literal; });
}

TEST(LayoutNames, NoProgramSourceSpellsALayoutNameAgain) {
    const fs::path root = TAVRINS_SOURCE_DIR;
    std::vector<fs::path> folders = {root / "apps/desktop/src", root / "tools"};
    // Libraries are listed from disk, so a new one is scanned without a change here; one may lack
    // `src` or `include`.
    for (const auto& library : fs::directory_iterator(root / "libs")) {
        for (const char* part : {"src", "include"}) {
            if (fs::is_directory(library.path() / part)) folders.push_back(library.path() / part);
        }
    }
    const LayoutNames names = layout_names();
    std::size_t files = 0;
    std::vector<std::string> found;
    for (const auto& folder : folders) {
        // The iterator below throws on a missing folder; this check names the folder instead.
        ASSERT_TRUE(fs::is_directory(folder)) << folder;
        for (const auto& entry : fs::recursive_directory_iterator(folder)) {
            if (!entry.is_regular_file() || !is_scanned(entry.path())) continue;
            // Forward slashes on each platform, so the text can be compared with `kLayoutFiles`
            // and `kElsewhere`.
            const std::string file = entry.path().lexically_relative(root).generic_string();
            if (std::ranges::find(kLayoutFiles, file) != std::end(kLayoutFiles)) continue;
            ++files;
            // The text read here lives only for this call, which works because a spelling holds
            // copies of its strings.
            for (const auto& spelling : second_spellings(read_text(entry.path()), names)) {
                if (is_elsewhere(file, spelling.literal)) continue;
                found.push_back(file + ":" + std::to_string(spelling.line) + ": \"" + spelling.literal +
                                "\" spells the layout's " + spelling.name);
            }
        }
    }
    EXPECT_GT(files, 100U);  // the tree was found, not an empty folder
    std::string report;
    // One failure lists all the findings, rather than stopping at the first.
    for (const auto& line : found) report += line + "\n";
    EXPECT_TRUE(found.empty()) << "take these names from workspace_layout.hpp:\n" << report;
}

}  // namespace
}  // namespace tavrins::store::testing
