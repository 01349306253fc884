#include "tavrins/platform/path_below.hpp"

#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace tavrins::platform {
namespace {

struct BelowCase {
    const char* path;
    const char* root;
    std::optional<std::vector<std::string>> steps;  // nothing: not at or below
};

class PathBelow : public ::testing::TestWithParam<BelowCase> {};

TEST_P(PathBelow, ComparesWholeComponentsAsWritten) {
    const auto& c = GetParam();
    EXPECT_EQ(steps_below(c.path, c.root), c.steps) << c.path << " against " << c.root;
    EXPECT_EQ(lies_at_or_below(c.path, c.root), c.steps.has_value()) << c.path << " against " << c.root;
}

using Steps = std::vector<std::string>;

INSTANTIATE_TEST_SUITE_P(Table, PathBelow,
                         ::testing::Values(BelowCase{"/a/b/c", "/a", Steps{"b", "c"}},
                                           // a separator at the end of the root, of the path, or of both
                                           BelowCase{"/a/b", "/a/", Steps{"b"}}, BelowCase{"/a/b/", "/a", Steps{"b"}},
                                           BelowCase{"/a/", "/a/", Steps{}},
                                           // equal paths
                                           BelowCase{"/a", "/a", Steps{}}, BelowCase{"/", "/", Steps{}},
                                           // a longer name is not a folder below
                                           BelowCase{"/ab", "/a", std::nullopt}, BelowCase{"/a", "/ab", std::nullopt},
                                           BelowCase{"/a", "/a/b", std::nullopt},
                                           // "." names no step, in the path or in the root
                                           BelowCase{"/a/./b", "/a", Steps{"b"}}, BelowCase{"/a/b", "/a/.", Steps{"b"}},
                                           BelowCase{"/./a", "/a", Steps{}},
                                           // ".." may climb out, wherever it stands
                                           BelowCase{"/a/../b", "/a", std::nullopt},
                                           BelowCase{"/a/b/..", "/a", std::nullopt},
                                           BelowCase{"/a/../a/b", "/a", std::nullopt},
                                           BelowCase{"/a/b", "/a/b/..", std::nullopt},
                                           // the root of the file system, relative paths, no root
                                           BelowCase{"/a", "/", Steps{"a"}}, BelowCase{"a/b", "/a", std::nullopt},
                                           BelowCase{"a/b", "a", Steps{"b"}}, BelowCase{"/a", "", std::nullopt}));

}  // namespace
}  // namespace tavrins::platform
