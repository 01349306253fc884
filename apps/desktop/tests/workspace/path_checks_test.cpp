/*
 * Pins the rules that workspace ids and source paths must pass, and the JSON form of a workspace
 * record and of a request holding only an id. The id and overlap tests hand in literals, while the
 * canonicalizing and git tests build real folders in a TempDir, because links and file types
 * matter there. Functions that can refuse return a result whose error is an IpcErrorDto, so the
 * tables compare the exact error and not merely the failure.
 */
#include "workspace/path_checks.hpp"

#include <gtest/gtest.h>

#include "workspace/commands.hpp"
#include "workspace_fixture.hpp"

namespace tavrins::app::workspace {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;
using testing::write_file;
using wire::IpcErrorDto;

TEST(ValidateIdentifier, AcceptsOnlyAsciiLettersDigitsHyphensAndUnderscoresOfAnyLength) {
    for (const std::string& good :
         std::vector<std::string>{"ws-1", "Akte_2024", "A", "0", "-", "__", std::string(5000, 'a')})
        EXPECT_EQ(validate_identifier(good).value(), good);
    // The explicit length 4 keeps the NUL and the x behind it in the string. Without it the
    // literal would end at "ws", which is a valid id, and the case would fail.
    for (const std::string& bad : std::vector<std::string>{"", ".", "..", "a/b", "a\\b", "a.b", "a b", "ws ",
                                                           "M\xC3\xBCller", "c:x", "\t", std::string("ws\0x", 4)})
        EXPECT_EQ(validate_identifier(bad).error(), IpcErrorDto::forbidden()) << bad;
}

TEST(CanonicalizeSourcePath, RefusesRelativeParentReferencesAndLinksAndResolvesLinksAbove) {
    TempDir dir;
    // Results come back with links resolved, so the expected paths must be built on a resolved
    // base. If the temp folder itself lay below a link, they would not match.
    const auto real = fs::canonical(dir.path());
    fs::create_directories(real / "matters" / "a");
    write_file(real / "matters" / "a" / "note.txt", "x");
    fs::create_directory_symlink(real / "matters", real / "link");

    // Both functions run on the same path. They part only on the regular file, which is a valid
    // source path but answers not_found as a source folder.
    struct Case {
        fs::path path;
        wire::CommandResult<fs::path> source_path;
        wire::CommandResult<fs::path> source_dir;
    };
    // A link is refused as the last component, also when "/", "/." or "//./" follows it, but is
    // resolved further up: link/a becomes matters/a. A ".." is refused even where it leads back to
    // an existing folder, whereas a "." is dropped. The length 18 is 10 for "/matters/a", 1 for
    // the NUL and 7 for "garbage".
    const std::vector<Case> cases{
        {"matters/a", std::unexpected(IpcErrorDto::forbidden()), std::unexpected(IpcErrorDto::forbidden())},
        {real / "matters" / "a" / ".." / "a", std::unexpected(IpcErrorDto::forbidden()),
         std::unexpected(IpcErrorDto::forbidden())},
        {real / "missing", std::unexpected(IpcErrorDto::not_found()), std::unexpected(IpcErrorDto::not_found())},
        // The system would read the folder before the NUL.
        {real.string() + std::string("/matters/a\0garbage", 18), std::unexpected(IpcErrorDto::forbidden()),
         std::unexpected(IpcErrorDto::forbidden())},
        {real / "link", std::unexpected(IpcErrorDto::forbidden()), std::unexpected(IpcErrorDto::forbidden())},
        {real.string() + "/link/", std::unexpected(IpcErrorDto::forbidden()),
         std::unexpected(IpcErrorDto::forbidden())},
        {real.string() + "/link/.", std::unexpected(IpcErrorDto::forbidden()),
         std::unexpected(IpcErrorDto::forbidden())},
        {real.string() + "/link//./", std::unexpected(IpcErrorDto::forbidden()),
         std::unexpected(IpcErrorDto::forbidden())},
        {real.string() + "/matters/a/", real / "matters" / "a", real / "matters" / "a"},
        {real / "link" / "a", real / "matters" / "a", real / "matters" / "a"},
        {real / "." / "matters" / "a", real / "matters" / "a", real / "matters" / "a"},
        {real / "matters" / "a" / "note.txt", real / "matters" / "a" / "note.txt",
         std::unexpected(IpcErrorDto::not_found())},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(canonicalize_source_path(c.path), c.source_path) << c.path;
        EXPECT_EQ(canonicalize_source_dir(c.path), c.source_dir) << c.path;
    }
}

TEST(HasGitDir, SeesAGitFolderOrAGitFile) {
    TempDir dir;
    fs::create_directories(dir.path() / "repo" / ".git");
    // In a linked worktree .git is a file naming the real git folder. Its presence is enough: the
    // test does not create /elsewhere.
    write_file(dir.path() / "worktree" / ".git", "gitdir: /elsewhere\n");
    fs::create_directories(dir.path() / "plain");
    EXPECT_TRUE(has_git_dir(dir.path() / "repo"));
    EXPECT_TRUE(has_git_dir(dir.path() / "worktree"));
    EXPECT_FALSE(has_git_dir(dir.path() / "plain"));
    EXPECT_FALSE(has_git_dir(dir.path() / "missing"));
}

// Either argument may be the outer folder, and equal paths overlap. A plain text prefix test would
// wrongly find /data/storex inside /data/store.
TEST(PathsOverlap, ComparesWholeComponents) {
    EXPECT_TRUE(paths_overlap("/data/store", "/data/store/workspaces/w"));
    EXPECT_TRUE(paths_overlap("/data", "/data/store"));
    EXPECT_TRUE(paths_overlap("/data/store", "/data/store"));
    EXPECT_FALSE(paths_overlap("/data/store", "/data/storex"));
    EXPECT_FALSE(paths_overlap("/data/a", "/data/b"));
}

TEST(WorkspaceRecordToDto, WritesSixKeysInOrderWithTheManagedPathAsText) {
    // The record holds seven values, but "later" has no key in the JSON. The byte FF is not valid
    // UTF-8, so the path text carries the replacement character U+FFFD, bytes EF BF BD, in its
    // place.
    const runtime::WorkspaceRecord record{"ws-1",
                                          "Akte",
                                          "archived",
                                          fs::path("/store/workspaces/ws-1/\xFF"
                                                   "source"),
                                          "ws-1-initial-import",
                                          "later",
                                          runtime::WorkspaceSourceModeDto::CopyIn};
    EXPECT_EQ(wire::to_json(workspace::workspace_record_to_dto(record)),
              R"({"workspaceId":"ws-1","displayName":"Akte","state":"archived",)"
              "\"managedPath\":\"/store/workspaces/ws-1/\xEF\xBF\xBDsource\","
              R"("initialCheckpointId":"ws-1-initial-import","sourceMode":"copy-in"})");
}

// Every request whose only field is the workspace id reads the same way.
TEST(WorkspaceOnlyRequest, ReadsAnObjectOrAOneElementArray) {
    struct Case {
        const char* json;
        std::optional<std::string> id;
        const char* error;
    };
    // Unknown keys are ignored, but an array must hold exactly one element. An empty id is read
    // without error, since reading checks only the shape; validate_identifier is what refuses it.
    const Case cases[] = {
        {R"({"workspaceId":"w1"})", "w1", ""},
        {R"({"workspaceId":"w1","x":true})", "w1", ""},
        {R"(["w1"])", "w1", ""},
        {R"({"workspaceId":""})", "", ""},
        {R"({})", std::nullopt, "missing field `workspaceId`"},
        {R"({"workspaceId":7})", std::nullopt, "invalid type"},
        {R"([])", std::nullopt, "invalid length"},
        {R"(["w1","w2"])", std::nullopt, "invalid length"},
        {R"("w1")", std::nullopt, "invalid type"},
    };
    for (const auto& c : cases) {
        auto read = wire::from_value<workspace::WorkspaceGetReq>(testing::json(c.json));
        if (c.id) {
            ASSERT_TRUE(read.has_value()) << c.json;
            EXPECT_EQ(read->workspace_id, *c.id);
        } else {
            ASSERT_FALSE(read.has_value()) << c.json;
            // Only the start of the message is compared, so the detail after "invalid type" or
            // "invalid length" may vary.
            EXPECT_TRUE(read.error().message.starts_with(c.error)) << c.json << ": " << read.error().message;
        }
    }
}

}  // namespace
}  // namespace tavrins::app::workspace
