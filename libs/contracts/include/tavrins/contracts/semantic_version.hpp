// A semantic version: the program's own, a release the update manifest
// offers, and the versions a package lifecycle proposal moves between.
#pragma once

#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tavrins::contracts {

struct SemanticVersion {
    std::uint64_t major = 0;
    std::uint64_t minor = 0;
    std::uint64_t patch = 0;
    std::string pre;
    std::string build;

    // "1.2.3", with "-pre" and "+build" when present; nullopt when malformed.
    [[nodiscard]] static std::optional<SemanticVersion> parse(std::string_view text);
    [[nodiscard]] std::string to_string() const;
    bool operator==(const SemanticVersion&) const = default;
};

// Semantic-version precedence: major, minor and patch numerically, then a
// release above any of its pre-releases, pre-release identifiers one by one
// (numeric ones by value and below alphanumeric ones, the longer list winning
// a tie). Build metadata takes no part, so unequal versions may be equivalent.
[[nodiscard]] std::weak_ordering precedence(const SemanticVersion& a, const SemanticVersion& b);

}  // namespace tavrins::contracts
