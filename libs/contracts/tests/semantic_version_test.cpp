/*
 * Pins down version parsing, which must reject malformed text and round-trip a full version, and
 * the ordering given by precedence().
 */
#include "tavrins/contracts/semantic_version.hpp"

#include <gtest/gtest.h>

namespace tavrins::contracts {
namespace {

// For literals known to be valid: value() throws on a failed parse, so a typo fails the test.
SemanticVersion v(std::string_view text) { return SemanticVersion::parse(text).value(); }

TEST(SemanticVersion, ParsesAndCompares) {
    EXPECT_FALSE(SemanticVersion::parse("1.2").has_value());
    EXPECT_FALSE(SemanticVersion::parse("01.2.3").has_value());
    auto parsed = SemanticVersion::parse("1.2.3-rc.1+b5");
    ASSERT_TRUE(parsed.has_value());
    EXPECT_EQ(parsed->to_string(), "1.2.3-rc.1+b5");
}

TEST(VersionPrecedence, OrdersBySemanticVersionRules) {
    // Each version ranks strictly below the next.
    const char* ladder[] = {"1.0.0-alpha",  "1.0.0-alpha.1", "1.0.0-alpha.beta", "1.0.0-beta",
                            "1.0.0-beta.2", "1.0.0-beta.11", "1.0.0-rc.1",       "1.0.0",
                            "1.0.1",        "1.2.0",         "1.10.0",           "2.0.0"};
    for (std::size_t i = 0; i + 1 < std::size(ladder); ++i) {
        // Adjacent pairs suffice if the order is transitive; "beta.2" before "beta.11" needs
        // numeric, not textual, comparison.
        EXPECT_TRUE(precedence(v(ladder[i]), v(ladder[i + 1])) < 0) << ladder[i] << " < " << ladder[i + 1];
        EXPECT_TRUE(precedence(v(ladder[i + 1]), v(ladder[i])) > 0) << ladder[i + 1] << " > " << ladder[i];
    }
    // Build metadata survives to_string() but does not affect rank.
    EXPECT_TRUE(precedence(v("1.0.0+build.1"), v("1.0.0+build.2")) == 0);
    // Both numbers exceed 64 bits, and comparing them as text would put "1…" before "9…".
    EXPECT_TRUE(precedence(v("1.0.0-99999999999999999999"), v("1.0.0-100000000000000000000")) < 0);
}

}  // namespace
}  // namespace tavrins::contracts
