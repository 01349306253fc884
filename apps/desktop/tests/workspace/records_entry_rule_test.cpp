// One rule says which entries of a managed copy are the program's own
// (".tavrins", at any depth): a packet may not write there, a save point does
// not keep it, a diff does not show it and the page's tree does not list it.
// Each path here goes through all four, and they agree.
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "tavrins/versioning/checkpoint.hpp"
#include "tavrins/versioning/save_point.hpp"
#include "tavrins/versioning/store.hpp"
#include "tavrins/writeback/writeback.hpp"
#include "workspace_fixture.hpp"

namespace tavrins::testing {
namespace {

class RecordsEntryRule : public WorkspaceFixture {};

// Every file path of a tree node and the nodes below it.
void collect_files(const wire::Value& node, std::set<std::string>& out) {
    if (node.find("kind")->as_string() == "file") out.insert(node.find("path")->as_string());
    for (const auto& child : node.find("children")->as_array()) collect_files(child, out);
}

TEST_F(RecordsEntryRule, WritebackSavePointDiffAndFileTreeAgree) {
    const struct {
        std::string path;
        bool matters;  // the matter's own file, not the program's
    } cases[] = {
        {"docs/a.txt", true},
        {".Tavrins/x.txt", true},  // the name is matched exactly
        {"docs/.tavrins-notes.txt", true},
        {"notes.tavrins", true},
        {".tavrins", false},  // a file of that name, at the top
        {"docs/.tavrins/x.txt", false},
        {"a/b/.tavrins/c/d.txt", false},
        {"docs/deep/.tavrins", false},
    };
    const fs::path source = folder("src");
    write_file(source / "brief.txt", "first");
    const auto created = call("workspace_create", fmt::format(R"({{"req":["ws","Matter","{}"]}})", source.string()));
    ASSERT_TRUE(created.resolved) << created.json();
    const fs::path managed = workspace_root("ws") / "source";
    for (const auto& c : cases) write_file(managed / c.path, c.path);

    const auto saved = call("versioning_create_save_point", R"({"req":{"workspaceId":"ws","label":"Paths"}})");
    ASSERT_TRUE(saved.resolved) << saved.json();
    const auto diffed = call("versioning_diff", R"({"req":{"workspaceId":"ws","fromRef":"initial","toRef":"Paths"}})");
    ASSERT_TRUE(diffed.resolved) << diffed.json();
    std::set<std::string> changed;
    for (const auto& path : diffed.value.find("changedPaths")->as_array()) changed.insert(path.as_string());
    const auto tree = call("workspace_file_tree", R"({"req":{"workspaceId":"ws","maxDepth":8,"maxEntries":256}})");
    ASSERT_TRUE(tree.resolved) << tree.json();
    std::set<std::string> listed;
    collect_files(*tree.value.find("root"), listed);

    const auto store = versioning::open_versioning_store(workspace_root("ws")).value();
    const auto point = versioning::read_save_point(store, "Paths").value();
    const auto manifest = versioning::read_checkpoint_manifest(store, point.checkpoint_id).value();
    const fs::path snapshot = versioning::layout_of(store).file_trees / manifest.file_tree_ref;

    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(writeback::validate_writeback_path(c.path).has_value(), c.matters);
        EXPECT_EQ(fs::is_regular_file(snapshot / c.path), c.matters);
        EXPECT_EQ(changed.contains(c.path), c.matters);
        EXPECT_EQ(listed.contains(c.path), c.matters);
        // The program's entries stay in the managed copy as they were.
        EXPECT_EQ(read_file(managed / c.path), c.path);
    }
    EXPECT_TRUE(listed.contains("brief.txt"));
}

}  // namespace
}  // namespace tavrins::testing
