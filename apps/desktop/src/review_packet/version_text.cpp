#include "review_packet/version_text.hpp"

#include <cstdint>
#include <limits>

namespace tavrins::app::review_packet {

namespace {

using contracts::SemanticVersion;

constexpr std::uint64_t kLargestNumber = std::numeric_limits<std::uint32_t>::max();

bool fits_version_text(const SemanticVersion& v) {
    return v.pre.empty() && v.build.empty() && v.major <= kLargestNumber && v.minor <= kLargestNumber &&
           v.patch <= kLargestNumber;
}

// The library reads each number without a sign and without leading zeros;
// versions have always been read with one "+" and any leading zeros before
// each number, so those are dropped first. Whatever else a text holds, the
// library refuses it or reads it as a pre-release or build, which this form
// refuses in turn.
std::string without_signs_and_leading_zeros(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t from = 0;;) {
        const auto dot = text.find('.', from);
        std::string_view number = text.substr(from, dot == std::string_view::npos ? dot : dot - from);
        if (number.starts_with('+')) number.remove_prefix(1);
        while (number.size() > 1 && number.front() == '0') number.remove_prefix(1);
        out += number;
        if (dot == std::string_view::npos) return out;
        out += '.';
        from = dot + 1;
    }
}

}  // namespace

wire::CommandResult<SemanticVersion> parse_semver_text(std::string_view text) {
    auto version = SemanticVersion::parse(without_signs_and_leading_zeros(text));
    if (!version || !fits_version_text(*version)) return std::unexpected(wire::IpcErrorDto::gate_blocked());
    return std::move(*version);
}

wire::CommandResult<std::string> semver_text(const SemanticVersion& version) {
    if (!fits_version_text(version)) return std::unexpected(wire::IpcErrorDto::gate_blocked());
    return version.to_string();
}

}  // namespace tavrins::app::review_packet
