/*
 * Compares two paths step by step, purely as text and without asking the file system, and yields
 * the steps that path has beyond root. Empty and "." steps are skipped on both sides, so
 * "/a/./b/c" below "/a/b/" gives {"c"}, and equal paths give an empty list rather than nullopt.
 */
#include "tavrins/platform/path_below.hpp"

namespace tavrins::platform {

namespace fs = std::filesystem;

namespace {

// A step that leads nowhere: the empty one after a final separator, or ".".
bool names_no_step(const fs::path& step) { return step.empty() || step == "."; }

}  // namespace

std::optional<std::vector<std::string>> steps_below(const fs::path& path, const fs::path& root) {
    if (root.empty()) return std::nullopt;
    auto p = path.begin();
    const auto next_step = [&]() -> const fs::path* {
        while (p != path.end() && names_no_step(*p)) ++p;
        return p == path.end() ? nullptr : &*p;
    };
    for (const auto& step : root) {
        if (names_no_step(step)) continue;
        const fs::path* own = next_step();
        // A ".." is refused on either side, since without the file system its target is unknown.
        if (step == ".." || own == nullptr || *own != step) return std::nullopt;
        ++p;
    }
    std::vector<std::string> steps;
    while (const fs::path* own = next_step()) {
        if (*own == "..") return std::nullopt;
        steps.push_back(own->string());
        ++p;
    }
    return steps;
}

bool lies_at_or_below(const fs::path& path, const fs::path& root) { return steps_below(path, root).has_value(); }

}  // namespace tavrins::platform
