/*
 * Drives the quick start from the naming rules up to the whole command, which makes a project
 * folder, fills it from a starter and imports it as a workspace. The name tests call the two
 * helpers directly; the fixture tests send JSON through call() and then look at the answer, the
 * folder on disk, the database row and the emitted events. Refused requests are checked for what
 * they leave behind as well as for their error.
 */
#include "workspace/quick_start.hpp"

#include <gtest/gtest.h>

#include "workspace_fixture.hpp"

namespace tavrins::testing {
namespace {

using app::workspace::WorkspaceQuickStartTemplateDto;
using wire::IpcErrorDto;

std::string quick_req(std::string_view id, std::string_view name, const fs::path& parent, std::string_view starter) {
    return fmt::format(R"({{"req":{{"workspaceId":"{}","displayName":"{}","parentPath":"{}","template":"{}"}}}})", id,
                       name, parent.string(), starter);
}

// Every file a starter writes, relative path to bytes.
std::map<std::string, std::string> tree_of(const fs::path& folder) {
    std::map<std::string, std::string> out;
    for (const auto& e : fs::recursive_directory_iterator(folder)) {
        const auto relative = fs::relative(e.path(), folder).string();
        // Folders get the placeholder "<dir>", so an empty or additional folder also shows up in a
        // comparison. The map sorts the paths, which makes the result independent of the order in
        // which the iterator visits them.
        out[relative] = e.is_directory() ? "<dir>" : read_file(e.path());
    }
    return out;
}

class QuickStart : public WorkspaceFixture {
protected:
    // The base fixture is constructed before this member, so folder() can already be used here.
    // GoogleTest builds a new fixture object for each test, so no test sees another's projects.
    fs::path parent_ = folder("projects");
};

// Lowercasing covers Unicode and comes before the ASCII filter. The Kelvin sign U+212A therefore
// becomes a plain k and is kept, and U+0130 becomes i plus a combining dot, which turns into the
// hyphen of "i-stanbul". Hyphens at the ends are dropped, as in "tude", and a name with nothing
// left falls back to "tavrins-project".
TEST(QuickStartNames, PackageNamesKeepAsciiLettersAndDigits) {
    const std::pair<const char*, const char*> cases[] = {
        {"  Akte M\xC3\xBCller 2024 ", "akte-m-ller-2024"},
        {"!!!", "tavrins-project"},
        {"", "tavrins-project"},
        {"--Case--File--", "case-file"},
        {"\xE2\x84\xAA"
         "elvin",
         "kelvin"},
        {"\xC4\xB0stanbul", "i-stanbul"},
        {"\xC3\x89tude", "tude"},
    };
    for (const auto& [name, package] : cases)
        EXPECT_EQ(app::workspace::quick_start_package_name(name), package) << name;
}

// Trimming comes before the checks, which is why " .. " is refused like "..". Inner spaces and
// non-ASCII letters stay.
TEST(QuickStartNames, FolderNamesAreTrimmedAndRefusedWhenUnusable) {
    EXPECT_EQ(app::workspace::validate_quick_start_folder_name("  Akte M\xC3\xBCller 2024 ").value(),
              "Akte M\xC3\xBCller 2024");
    EXPECT_EQ(app::workspace::validate_quick_start_folder_name("CON.").value(), "CON.");
    // The control characters include DEL and U+0085, written as C2 85. The literals are split
    // before "b" because b is a hex digit and would otherwise be read as part of the escape.
    for (const char* bad : {"", "   ", ".", " .. ", "a/b", "a\\b", "a:b", "a\"b", "a*b", "a<b", "a>b", "a?b", "a|b",
                            "a\x01"
                            "b",
                            "a\x7F",
                            "a\xC2\x85"
                            "b"})
        EXPECT_EQ(app::workspace::validate_quick_start_folder_name(bad).error(), IpcErrorDto::forbidden()) << bad;
}

TEST_F(QuickStart, WritesTheStarterByteForByteAndImportsIt) {
    const auto out =
        call("workspace_create_quick_start", quick_req("ws-q", "  Akte M\xC3\xBCller 2024 ", parent_, "nextjs"));
    ASSERT_TRUE(out.resolved) << out.json();
    // The display name keeps its outer spaces as sent; only the folder name and the texts in the
    // starter's files use the trimmed form.
    EXPECT_EQ(out.value.find("workspace")->find("displayName")->as_string(), "  Akte M\xC3\xBCller 2024 ");
    EXPECT_EQ(events().size(), 1U);

    const auto folder = parent_ / "Akte M\xC3\xBCller 2024";
    const auto written = tree_of(folder);
    // The import copies the new folder into the workspace's source folder, so both trees must
    // match in paths and bytes.
    EXPECT_EQ(written, tree_of(workspace_root("ws-q") / "source"));
    EXPECT_EQ(written.at("README.md"),
              "# Akte M\xC3\xBCller 2024\r\n\r\nOffline Next.js starter materialized by tavrins.app.\r\n\r\n"
              "No packages are installed during project creation.\r\n");
    EXPECT_EQ(
        written.at("package.json"),
        "{\r\n  \"name\": \"akte-m-ller-2024\",\r\n  \"private\": true,\r\n  \"scripts\": {\r\n"
        "    \"dev\": \"next dev\",\r\n    \"build\": \"next build\",\r\n    \"start\": \"next start\"\r\n  },\r\n"
        "  \"dependencies\": {\r\n    \"next\": \"latest\",\r\n    \"react\": \"latest\",\r\n"
        "    \"react-dom\": \"latest\"\r\n  },\r\n  \"devDependencies\": {\r\n    \"typescript\": \"latest\"\r\n"
        "  }\r\n}\r\n");
    EXPECT_EQ(written.at("app/page.tsx"),
              "export default function Page() {\r\n  return <main>Akte M\xC3\xBCller 2024</main>;\r\n}\r\n");
    EXPECT_EQ(written.at(".tavrin/settings.toml"), "schema_version = 1\r\nstarter = \"nextjs\"\r\n");

    // The stored source path is the project folder, not the managed copy. The ü is expected as raw
    // UTF-8 in the payload, not as a JSON escape.
    const auto payload = runtime_->store_database.fetch_one("SELECT payload_json FROM workspaces")->text(0).value();
    EXPECT_NE(payload.find(fmt::format(R"("source_path":"{}")", folder.string())), std::string::npos) << payload;
}

TEST_F(QuickStart, EachStarterWritesItsOwnFilesAndFolders) {
    struct Case {
        const char* starter;
        std::vector<std::string> paths;
    };
    // The paths stand in the byte order of the map from tree_of: "." sorts before "R", and "R"
    // before the lowercase letters.
    const Case cases[] = {
        {"empty",
         {".tavrin", ".tavrin/settings.toml", ".tavrin/tavrins", ".tavrin/tavrins/get-started.md", "README.md"}},
        {"nextjs",
         {".tavrin", ".tavrin/settings.toml", ".tavrin/tavrins", ".tavrin/tavrins/get-started.md", "README.md", "app",
          "app/page.tsx", "package.json"}},
        {"riraza",
         {".tavrin", ".tavrin/settings.toml", ".tavrin/tavrins", ".tavrin/tavrins/get-started.md", "README.md",
          "package.json", "src", "src/main.ts"}},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(call("workspace_create_quick_start",
                         quick_req(fmt::format("ws-{}", c.starter), c.starter, parent_, c.starter))
                        .resolved);
        std::vector<std::string> paths;
        for (const auto& [path, bytes] : tree_of(parent_ / c.starter)) {
            paths.push_back(path);
            if (bytes == "<dir>") continue;
            EXPECT_TRUE(bytes.ends_with("\r\n")) << path;
            // The first line feed must directly follow a carriage return: with "\r\n" found at
            // index 4, "\n" must be found at 5. A bare line feed ahead of it would break the
            // equation.
            EXPECT_EQ(bytes.find('\n'), bytes.find("\r\n") + 1) << path;
        }
        EXPECT_EQ(paths, c.paths) << c.starter;
    }
    EXPECT_EQ(read_file(parent_ / "riraza" / "src" / "main.ts"),
              "export function main() {\r\n  return \"riraza\";\r\n}\r\n\r\n"
              "if (import.meta.url === `file://${process.argv[1]}`) {\r\n  console.log(main());\r\n}\r\n");
    EXPECT_EQ(read_file(parent_ / "empty" / ".tavrin" / "tavrins" / "get-started.md"),
              "---\r\nname: get-started\r\ndescription: Prepare a first local project plan from the starter files.\r\n"
              "---\r\n\r\n# Get Started\r\n\r\nReview the local files and propose the first useful project steps.\r\n");
}

TEST_F(QuickStart, RefusalsComeBeforeAnythingIsWritten) {
    write_file(parent_ / "a-file", "x");
    fs::create_directory_symlink(parent_, dir_.path() / "home" / "parent-link");
    struct Case {
        std::string name;
        fs::path parent;
        IpcErrorDto error;
    };
    const std::vector<Case> cases{
        {"a/b", parent_, IpcErrorDto::forbidden()},
        {"a:b", parent_, IpcErrorDto::forbidden()},
        {"..", parent_, IpcErrorDto::forbidden()},
        {"   ", parent_, IpcErrorDto::forbidden()},
        {"Akte", "projects", IpcErrorDto::forbidden()},
        {"Akte", parent_.string() + "\\u0000garbage", IpcErrorDto::forbidden()},
        {"Akte", parent_ / "a-file", IpcErrorDto::not_found()},
        {"Akte", dir_.path() / "home" / "parent-link", IpcErrorDto::forbidden()},
        {"Akte", store_root(), IpcErrorDto::forbidden()},
        {"workspace-store", dir_.path() / "data", IpcErrorDto::forbidden()},
        {"a-file", parent_, IpcErrorDto::forbidden()},
    };
    // Taken after the setup, so that a-file is part of the expected state and any folder made by a
    // refused request shows as a difference.
    const auto before = entries_of(parent_);
    for (const auto& c : cases) {
        const auto out = call("workspace_create_quick_start", quick_req("ws", c.name, c.parent, "empty"));
        EXPECT_EQ(out.json(), wire::to_compact_json(wire::ipc_error_to_json(c.error))) << c.name << " in " << c.parent;
    }
    EXPECT_EQ(entries_of(parent_), before);
    EXPECT_EQ(row_count(), 0);
    EXPECT_TRUE(events().empty());
}

TEST_F(QuickStart, AnExistingFolderIsUsedOnlyWhenEmptyAndOnlyAFolderMadeHereIsRemoved) {
    // A hidden file counts as content, so the folder is not empty and the request is a conflict.
    write_file(parent_ / "Busy" / ".hidden", "h");
    EXPECT_EQ(call("workspace_create_quick_start", quick_req("ws", "Busy", parent_, "empty")).json(),
              R"({"kind":"conflict"})");
    EXPECT_EQ(entries_of(parent_ / "Busy"), std::vector<std::string>{".hidden"});

    // The target does not exist, so a check that follows links would take the name for free. The
    // link itself occupies it, hence the conflict.
    fs::create_directory_symlink(dir_.path() / "nowhere", parent_ / "Dangling");
    EXPECT_EQ(call("workspace_create_quick_start", quick_req("ws", "Dangling", parent_, "empty")).json(),
              R"({"kind":"conflict"})");
    // A link to an existing folder is refused as forbidden, before the question whether that
    // folder is empty decides the answer: Busy itself gives a conflict.
    fs::create_directory_symlink(parent_ / "Busy", parent_ / "Pointing");
    EXPECT_EQ(call("workspace_create_quick_start", quick_req("ws", "Pointing", parent_, "empty")).json(),
              R"({"kind":"forbidden"})");

    // A bad workspace id is noticed only by the import: the folder made for
    // the request goes again, an empty folder found in place stays filled.
    EXPECT_EQ(call("workspace_create_quick_start", quick_req("bad id", "Made", parent_, "empty")).json(),
              R"({"kind":"forbidden"})");
    EXPECT_FALSE(fs::exists(parent_ / "Made"));
    fs::create_directories(parent_ / "Found");
    EXPECT_EQ(call("workspace_create_quick_start", quick_req("bad id", "Found", parent_, "empty")).json(),
              R"({"kind":"forbidden"})");
    EXPECT_TRUE(fs::exists(parent_ / "Found" / "README.md"));

    ASSERT_TRUE(call("workspace_create_quick_start", quick_req("ws-1", "First", parent_, "empty")).resolved);
    // The id is already taken, which again ends in a refusal after the folder was made, so Second
    // must be gone. The one event counted below belongs to First; none of the refused requests
    // emits any.
    EXPECT_EQ(call("workspace_create_quick_start", quick_req("ws-1", "Second", parent_, "empty")).json(),
              R"({"kind":"conflict"})");
    EXPECT_FALSE(fs::exists(parent_ / "Second"));
    EXPECT_EQ(events().size(), 1U);
}

TEST_F(QuickStart, TheRequestNeedsAllFourKeysAndAKnownTemplate) {
    const auto unknown = call("workspace_create_quick_start", quick_req("ws", "A", parent_, "vue"));
    EXPECT_FALSE(unknown.resolved);
    // The message lists the accepted template names in order, so a new starter changes this text
    // too.
    EXPECT_NE(unknown.json().find("unknown variant `vue`, expected one of `empty`, `nextjs`, `riraza`"),
              std::string::npos)
        << unknown.json();
    const auto missing =
        call("workspace_create_quick_start", R"({"req":{"workspaceId":"ws","displayName":"A","parentPath":"/"}})");
    EXPECT_NE(missing.json().find("missing field `template`"), std::string::npos) << missing.json();
}

}  // namespace
}  // namespace tavrins::testing
