/*
 * Parses version strings of the form major.minor.patch with optional pre-release and build parts,
 * orders them by precedence and prints them. Parsing cuts the suffixes off from the right before
 * it reads the three numbers. Ordering compares the numbers first and then the pre-release part
 * identifier by identifier; the build text takes no part in it, so versions that differ only there
 * are equivalent.
 */
#include "tavrins/contracts/semantic_version.hpp"

#include <charconv>
#include <tuple>
#include <vector>

#include <fmt/format.h>

namespace tavrins::contracts {

namespace {

bool parse_number(std::string_view text, std::uint64_t& out) {
    // A lone "0" is a valid number, but "01" is refused.
    if (text.empty() || (text.size() > 1 && text.front() == '0')) return false;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
    // Both conditions are needed: the error code catches overflow of 64 bits, and the end check
    // catches trailing characters, as in "3.4" or "3x", where from_chars stops early without an
    // error.
    return ec == std::errc{} && end == text.data() + text.size();
}

bool is_numeric_identifier(std::string_view id) {
    return !id.empty() && id.find_first_not_of("0123456789") == std::string_view::npos;
}

// Numeric identifiers may be longer than any integer type, so they compare
// by length first (leading zeros aside) and then digit by digit.
std::weak_ordering compare_numeric(std::string_view a, std::string_view b) {
    // An all-zero identifier strips to an empty view, so "0" and "00" compare as equal. After
    // stripping, "9" against "10" is settled by length, 1 against 2, where a plain text comparison
    // would put "10" first.
    const auto strip = [](std::string_view s) {
        const auto first = s.find_first_not_of('0');
        return first == std::string_view::npos ? std::string_view{} : s.substr(first);
    };
    a = strip(a);
    b = strip(b);
    if (a.size() != b.size()) return a.size() <=> b.size();
    return a.compare(b) <=> 0;
}

std::weak_ordering compare_identifier(std::string_view a, std::string_view b) {
    const bool na = is_numeric_identifier(a);
    const bool nb = is_numeric_identifier(b);
    if (na && nb) return compare_numeric(a, b);
    // A numeric identifier sorts below one holding any other character, so "1" comes before
    // "alpha".
    if (na != nb) return na ? std::weak_ordering::less : std::weak_ordering::greater;
    return a.compare(b) <=> 0;
}

std::vector<std::string_view> split_identifiers(std::string_view pre) {
    std::vector<std::string_view> out;
    for (std::size_t from = 0;;) {
        const auto dot = pre.find('.', from);
        out.push_back(pre.substr(from, dot == std::string_view::npos ? std::string_view::npos : dot - from));
        if (dot == std::string_view::npos) return out;
        from = dot + 1;
    }
}

}  // namespace

std::weak_ordering precedence(const SemanticVersion& a, const SemanticVersion& b) {
    if (auto c = std::tie(a.major, a.minor, a.patch) <=> std::tie(b.major, b.minor, b.patch); c != 0) return c;
    // Comparing the two emptiness flags puts the version without a pre-release part higher: for
    // 1.0.0 against 1.0.0-rc it is true against false, which is greater. Two empty parts are
    // equivalent.
    if (a.pre.empty() || b.pre.empty()) return a.pre.empty() <=> b.pre.empty();
    const auto ids_a = split_identifiers(a.pre);
    const auto ids_b = split_identifiers(b.pre);
    for (std::size_t i = 0; i < ids_a.size() && i < ids_b.size(); ++i) {
        if (auto c = compare_identifier(ids_a[i], ids_b[i]); c != 0) return c;
    }
    // With all shared identifiers equal, the longer list wins, so "alpha" sorts before "alpha.1".
    return ids_a.size() <=> ids_b.size();
}

std::optional<SemanticVersion> SemanticVersion::parse(std::string_view text) {
    SemanticVersion v;
    // The build part has to go first because it may itself contain a dash: in "1.0.0+a-b" a search
    // for the dash first would take "b" as the pre-release part.
    if (auto plus = text.find('+'); plus != std::string_view::npos) {
        v.build = std::string(text.substr(plus + 1));
        text = text.substr(0, plus);
        if (v.build.empty()) return std::nullopt;
    }
    // Only the first dash separates, so "1.0.0-a-b" gives the pre-release text "a-b".
    if (auto dash = text.find('-'); dash != std::string_view::npos) {
        v.pre = std::string(text.substr(dash + 1));
        text = text.substr(0, dash);
        if (v.pre.empty()) return std::nullopt;
    }
    const auto d1 = text.find('.');
    const auto d2 = d1 == std::string_view::npos ? d1 : text.find('.', d1 + 1);
    if (d2 == std::string_view::npos) return std::nullopt;
    if (!parse_number(text.substr(0, d1), v.major) || !parse_number(text.substr(d1 + 1, d2 - d1 - 1), v.minor) ||
        !parse_number(text.substr(d2 + 1), v.patch)) {
        return std::nullopt;
    }
    return v;
}

std::string SemanticVersion::to_string() const {
    std::string out = fmt::format("{}.{}.{}", major, minor, patch);
    if (!pre.empty()) out += "-" + pre;
    if (!build.empty()) out += "+" + build;
    return out;
}

}  // namespace tavrins::contracts
