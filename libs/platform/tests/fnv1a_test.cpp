/*
 * Checks the 64-bit FNV-1a hash against known values, through the one-shot functions and through
 * an object fed piece by piece, which must agree.
 */
#include "tavrins/platform/fnv1a.hpp"

#include <string_view>
#include <utility>

#include <fmt/format.h>
#include <gtest/gtest.h>

namespace tavrins::platform {
namespace {

TEST(Fnv1a64, PublishedVectorsAndFixedWidth) {
    const std::pair<std::string_view, std::string_view> cases[] = {
        {"", "cbf29ce484222325"},
        {"a", "af63dc4c8601ec8c"},
        {"abc", "e71fa2190541574b"},
        {"k0", "08be0e07b562230e"},  // a hash with a leading zero digit
    };
    for (const auto& [text, hex] : cases) {
        EXPECT_EQ(fnv1a64_hex(text), hex) << text;
        // The number padded to sixteen digits must equal the hex text, so the leading zero of "k0"
        // may not be lost.
        EXPECT_EQ(fmt::format("{:016x}", fnv1a64(text)), hex) << text;
    }
}

TEST(Fnv1a64, PiecesHashAsTheirConcatenation) {
    Fnv1a64 pieces;
    for (const std::string_view piece : {"ab", "", "c", "def"}) pieces.update(piece);
    EXPECT_EQ(pieces.value(), fnv1a64("abcdef"));
    EXPECT_EQ(pieces.hex(), fnv1a64_hex("abcdef"));
}

}  // namespace
}  // namespace tavrins::platform
