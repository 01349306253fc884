/*
 * Builds the nested node tree of a folder under a depth limit and an entry limit, and finds the
 * entries on disk that a listed path stands for. The walk and the search share one classification
 * of entries and one text conversion, so a path taken from a node leads back to its entry. The
 * walk goes depth first: each folder reads a bounded, sorted list of children, then each child
 * spends one unit of a common budget before its own subtree is read. An error below fails the
 * whole tree, while the search passes over what it cannot read.
 */
#include "workspace/file_tree.hpp"

#include <algorithm>
#include <queue>

#include <fmt/format.h>

#include "runtime/ipc_error/os.hpp"
#include "runtime/ipc_error/platform.hpp"
#include "tavrins/platform/text.hpp"
#include "tavrins/store/workspace_layout.hpp"
#include "workspace/git.hpp"

namespace tavrins::app::workspace {
namespace {

namespace fs = std::filesystem;
using wire::IpcErrorDto;

struct TreeEntry {
    fs::path path;
    std::string name;
    bool is_directory = false;
};

// File stands for whatever is neither a folder nor a link, so pipes and devices are listed as
// files too.
enum class EntryClass : unsigned char { Skip, Directory, File };

// Tree order: directories first, then the name's UTF-8 bytes, then the full
// path component by component for names that converted alike.
bool tree_order_less(const TreeEntry& a, const TreeEntry& b) {
    // A folder "z" comes before a file "a".
    if (a.is_directory != b.is_directory) return a.is_directory;
    if (a.name != b.name) return a.name < b.name;
    return a.path.compare(b.path) < 0;
}

EntryClass classify_tree_entry(const fs::directory_entry& entry, std::error_code& ec) {
    const std::string raw = entry.path().filename().native();
    if (platform::is_valid_utf8(raw) && (raw == "node_modules" || is_repository_entry_name(raw)))
        return EntryClass::Skip;
    // What no checkpoint keeps is not shown as the matter's.
    if (store::is_records_entry_name(raw)) return EntryClass::Skip;
    // The status is that of the entry itself, not of a link's target; otherwise a link to a folder
    // would be classed as a folder and descended into.
    const fs::file_status status = entry.symlink_status(ec);
    if (ec) return EntryClass::Skip;
    if (fs::is_symlink(status)) return EntryClass::Skip;
    return fs::is_directory(status) ? EntryClass::Directory : EntryClass::File;
}

struct Children {
    std::vector<TreeEntry> entries;
    bool overflow = false;
};

// The first `limit` listable entries in tree order; never holds more than
// `limit` at a time, however large the directory.
wire::CommandResult<Children> read_tree_children(const fs::path& dir, std::size_t limit) {
    std::error_code ec;
    fs::directory_iterator it(dir, ec);
    if (ec) return std::unexpected(runtime::into_ipc_error("read workspace tree", ec, dir));
    // The top of the queue is the entry that comes last in tree order, the one to give up when a
    // better one arrives. With limit 2 and names read as c, a, b, the queue holds c and a, then b
    // replaces c, and the result is a, b with overflow set.
    std::priority_queue<TreeEntry, std::vector<TreeEntry>, decltype(&tree_order_less)> kept(&tree_order_less);
    Children out;
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        const EntryClass kind = classify_tree_entry(*it, ec);
        if (ec) return std::unexpected(runtime::into_ipc_error("read workspace entry", ec, it->path()));
        if (kind == EntryClass::Skip) continue;
        TreeEntry entry{it->path(), platform::lossy_utf8(it->path().filename().native()),
                        kind == EntryClass::Directory};
        if (kept.size() < limit) {
            kept.push(std::move(entry));
            continue;
        }
        out.overflow = true;
        if (!kept.empty() && tree_order_less(entry, kept.top())) {
            kept.pop();
            kept.push(std::move(entry));
        }
    }
    // A failed increment turns the iterator into the end iterator, so the loop stops as if
    // finished; only this check tells a read error from a complete listing.
    if (ec) return std::unexpected(runtime::into_ipc_error("read workspace entry", ec, dir));
    while (!kept.empty()) {
        out.entries.push_back(kept.top());
        kept.pop();
    }
    // The queue gives up its entries last one first, so they are turned round into tree order.
    std::ranges::reverse(out.entries);
    return out;
}

// Stops at the first listable entry. The walk asks this where it may not descend, so that a folder
// holding nothing but skipped entries does not count as truncated.
wire::CommandResult<bool> directory_has_visible_entry(const fs::path& dir) {
    std::error_code ec;
    fs::directory_iterator it(dir, ec);
    if (ec) return std::unexpected(runtime::into_ipc_error("read workspace tree", ec, dir));
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        const EntryClass kind = classify_tree_entry(*it, ec);
        if (ec) return std::unexpected(runtime::into_ipc_error("read workspace entry", ec, it->path()));
        if (kind != EntryClass::Skip) return true;
    }
    if (ec) return std::unexpected(runtime::into_ipc_error("read workspace entry", ec, dir));
    return false;
}

// How a name or a relative path is shown: as text. A "\" is a character of a
// name on this system and is shown as one, so that a file "a\b.txt" and a
// file "b.txt" in a folder "a" are listed apart.
std::string listed_text(std::string_view native) { return platform::lossy_utf8(native); }

std::string relative_text(const fs::path& root, const fs::path& path) {
    return listed_text(path.lexically_relative(root).native());
}

// Each folder is looked at once, so the look costs at most one listing of
// every folder whose listed path leads to `rest`.
void find_listed(const fs::path& dir, std::string_view rest, std::size_t most, std::vector<fs::path>& found) {
    std::error_code ec;
    for (fs::directory_iterator it(dir, ec); !ec && it != fs::directory_iterator() && found.size() < most;
         it.increment(ec)) {
        std::error_code inspecting;
        const EntryClass kind = classify_tree_entry(*it, inspecting);
        if (inspecting || kind == EntryClass::Skip) continue;
        const std::string shown = listed_text(it->path().filename().native());
        // A name holds no "/", so a match counts only where the path ends or a "/" follows. For
        // "a/b.txt" the folder "a" matches and is searched for "b.txt"; for "ab" the entry "a" is
        // dropped. Several folders shown alike are all searched, until `most` entries are found.
        if (!rest.starts_with(shown)) continue;
        const std::string_view after = rest.substr(shown.size());
        if (after.empty()) {
            found.push_back(it->path());
        } else if (after.front() == '/' && kind == EntryClass::Directory) {
            find_listed(it->path(), after.substr(1), most, found);
        }
    }
}

// One Walk is passed by reference through the whole recursion, so entries spent in one subtree are
// gone for its later siblings. `root` is a reference and must outlive the walk.
struct Walk {
    const fs::path& root;
    std::uint32_t max_depth;
    std::uint32_t budget;
};

wire::CommandResult<FileTree> walk_workspace_tree(Walk& walk, const fs::path& path, std::string rel,
                                                  std::uint32_t depth) {
    std::error_code ec;
    const fs::file_status status = fs::symlink_status(path, ec);
    // A missing path can come back as a status without an error; without this it would pass as a
    // file below.
    if (!ec && status.type() == fs::file_type::not_found)
        ec = std::make_error_code(std::errc::no_such_file_or_directory);
    if (ec) return std::unexpected(runtime::into_ipc_error("inspect workspace tree", ec, path));
    // Children that are links were already left out, so this meets a root that is a link or an
    // entry that became one since the listing.
    if (fs::is_symlink(status)) return std::unexpected(IpcErrorDto::forbidden());

    FileTree out;
    FileTreeNodeDto& node = out.root;
    const std::string own = path.filename().native();
    if (!own.empty() && platform::is_valid_utf8(own)) {
        node.name = own;
    } else {
        // A name that is not UTF-8 is replaced by the node's whole relative path. This has to read
        // `rel` before it is moved into the node's path.
        node.name = depth == 0 ? "workspace" : rel;
    }
    node.path = std::move(rel);
    if (!fs::is_directory(status)) {
        node.kind = FileTreeNodeKindDto::File;
        return out;
    }
    node.kind = FileTreeNodeKindDto::Directory;
    if (depth >= walk.max_depth || walk.budget == 0) {
        auto visible = directory_has_visible_entry(path);
        if (!visible) return std::unexpected(std::move(visible.error()));
        out.truncated = *visible;
        return out;
    }
    // One more than the budget is enough to notice a remainder: with budget 2 and three files, all
    // three are read, two are listed and the third finds the budget at 0 and sets truncated.
    auto children = read_tree_children(path, static_cast<std::size_t>(walk.budget) + 1);
    if (!children) return std::unexpected(std::move(children.error()));
    out.truncated = children->overflow;
    for (const TreeEntry& entry : children->entries) {
        if (walk.budget == 0) {
            out.truncated = true;
            break;
        }
        --walk.budget;
        auto child = walk_workspace_tree(walk, entry.path, relative_text(walk.root, entry.path), depth + 1);
        if (!child) return std::unexpected(std::move(child.error()));
        out.truncated = out.truncated || child->truncated;
        node.children.push_back(std::move(child->root));
    }
    return out;
}

}  // namespace

std::vector<fs::path> find_listed_entries(const fs::path& root, std::string_view listed, std::size_t most) {
    std::vector<fs::path> found;
    if (!listed.empty()) find_listed(root, listed, most, found);
    return found;
}

wire::CommandResult<FileTree> read_file_tree(const fs::path& root, std::uint32_t max_depth, std::uint32_t max_entries) {
    Walk walk{root, max_depth, max_entries};
    return walk_workspace_tree(walk, root, "", 0);
}

}  // namespace tavrins::app::workspace
