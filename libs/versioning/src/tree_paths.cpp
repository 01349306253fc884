#include "tavrins/versioning/file_tree.hpp"

#include <algorithm>
#include <optional>
#include <string>
#include <string_view>

#include <fmt/format.h>

#include "tavrins/platform/text.hpp"
#include "tree_io.hpp"

namespace tavrins::versioning {
namespace fs = std::filesystem;

using namespace detail;  // the shared tree reads

namespace {

// `path` below `base` by components, or nothing when `base` is no prefix.
std::optional<fs::path> relative_below(const fs::path& base, const fs::path& path) {
    auto p = path.begin();
    for (const fs::path& component : base) {
        if (component.empty()) continue;
        while (p != path.end() && p->empty()) ++p;
        if (p == path.end() || *p != component) return std::nullopt;
        ++p;
    }
    fs::path rest;
    for (; p != path.end(); ++p) {
        if (!p->empty()) rest /= *p;
    }
    return rest;
}

}  // namespace

std::expected<void, VersioningError> list_tree_files(const fs::path& base, const fs::path& folder,
                                                     std::vector<fs::path>& out) {
    return for_each_entry(folder, [&](const fs::path& path, EntryKind kind) -> std::expected<void, VersioningError> {
        if (kind == EntryKind::Folder) return list_tree_files(base, path, out);
        auto relative = relative_below(base, path);
        if (!relative) return std::unexpected(VersioningError::invalid_layout("prefix not found"));
        out.push_back(std::move(*relative));
        return {};
    });
}

bool tree_path_less(const fs::path& a, const fs::path& b) {
    // std::string_view compares chars as unsigned bytes.
    if (a.is_absolute() || b.is_absolute()) {
        return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(),
                                            [](const fs::path& x, const fs::path& y) {
                                                return std::string_view(x.native()) < std::string_view(y.native());
                                            });
    }
    // A relative path's components are the runs between its separators,
    // compared in place: sorting a whole tree builds no component paths.
    std::string_view x = a.native();
    std::string_view y = b.native();
    const auto next = [](std::string_view& rest) {
        while (rest.starts_with('/')) rest.remove_prefix(1);
        const std::size_t end = std::min(rest.find('/'), rest.size());
        const std::string_view component = rest.substr(0, end);
        rest.remove_prefix(end);
        return component;
    };
    for (;;) {
        const std::string_view cx = next(x);
        const std::string_view cy = next(y);
        if (cx.empty() || cy.empty()) return cx.empty() && !cy.empty();
        if (cx != cy) return cx < cy;
    }
}

void sort_tree_paths(std::vector<fs::path>& paths) { std::stable_sort(paths.begin(), paths.end(), tree_path_less); }

std::string tree_path_hash_text(const fs::path& relative) {
    std::string out;
    for (const fs::path& component : relative) {
        if (component.empty()) continue;
        if (!out.empty()) out.push_back('\\');
        out += platform::lossy_utf8(component.native());
    }
    return out;
}

std::expected<std::string, VersioningError> tree_entry_path_text(const fs::path& relative) {
    // Shown as the reference hashes it: a name that is no UTF-8 still has a
    // text, where refusing it would refuse the whole diff. A "\" is a
    // character of a name here, and stays one, so that "a\b.txt" is not
    // shown as the file "b.txt" in a folder "a".
    std::string text = platform::lossy_utf8(relative.native());
    bool ok = !text.empty() && !text.starts_with('/');
    for (std::size_t begin = 0; ok && begin <= text.size();) {
        const std::size_t end = std::min(text.find('/', begin), text.size());
        ok = std::string_view(text).substr(begin, end - begin) != "..";
        begin = end + 1;
    }
    if (!ok) {
        return std::unexpected(
            VersioningError::invalid_layout(fmt::format("invalid workspace-relative path in file tree: {}", text)));
    }
    return text;
}

}  // namespace tavrins::versioning
