#include "tavrins/platform/shown_path.hpp"

#include <array>
#include <string_view>

#include <gtest/gtest.h>

#include "tavrins/platform/durable_changes.hpp"

namespace tavrins::platform {
namespace {

using namespace std::string_view_literals;

// The anchors are the caller's: a path is shown from the first component
// that is one of them, whole components only, and as given without one.
TEST(ShownPath, StartsAtTheFirstAnchorTheCallerNames) {
    constexpr auto kAnchors = std::to_array({"store"sv, "staging"sv});
    const struct {
        std::string_view path;
        std::string_view shown;
    } cases[] = {
        {"/home/jo/.local/share/app/store/w1/a.txt", "store/w1/a.txt"},
        {"/home/jo/app/staging/s1", "staging/s1"},
        {"/data/store/x/staging/y", "store/x/staging/y"},  // the first anchor wins
        {"/home/jo/stores/a.txt", "/home/jo/stores/a.txt"},
        {"docs/a.txt", "docs/a.txt"},
        {"/home/jo/app/store", "store"},
    };
    for (const auto& c : cases) EXPECT_EQ(shown_path(c.path, kAnchors), c.shown) << c.path;
    EXPECT_EQ(shown_path("/home/jo/app/store/a", {}), "/home/jo/app/store/a");
    EXPECT_EQ(shown_path("/d/store/\xff.txt", kAnchors), "store/\xef\xbf\xbd.txt");
}

TEST(ShownPath, ADiskErrorShowsItsPathFromTheAnchors) {
    constexpr auto kAnchors = std::to_array({"store"sv});
    const DiskError error{DiskError::Action::Write, "/home/jo/app/store/w1/manifest.json",
                          std::make_error_code(std::errc::no_space_on_device)};
    EXPECT_EQ(error.message(kAnchors), "No space left on device: store/w1/manifest.json");
    EXPECT_EQ(error.message({}), "No space left on device: /home/jo/app/store/w1/manifest.json");
}

}  // namespace
}  // namespace tavrins::platform
