#include "tavrins/versioning/review_text.hpp"

#include <algorithm>
#include <limits>

namespace tavrins::versioning {
namespace {

bool is_drive_prefix(std::string_view component) {
    if (component.size() < 2 || component[1] != ':') return false;
    const char letter = component[0];
    return (letter >= 'A' && letter <= 'Z') || (letter >= 'a' && letter <= 'z');
}

}  // namespace

std::expected<void, VersioningRefusal> validate_review_path(std::string_view path) {
    const auto refused = std::unexpected(VersioningRefusal::ReviewPath);
    if (path.empty() || path == "." || path.find('\\') != std::string_view::npos) return refused;
    if (path.starts_with(".tavrins/") || path.starts_with('/')) return refused;
    // Only the first component can carry a drive ("C:x" is "C:" then "x").
    if (is_drive_prefix(path)) return refused;
    for (std::size_t begin = 0; begin <= path.size();) {
        const std::size_t end = std::min(path.find('/', begin), path.size());
        if (path.substr(begin, end - begin) == "..") return refused;
        begin = end + 1;
    }
    return {};
}

std::string truncate_text_64k(std::string_view text) {
    if (text.size() <= kReviewTextBytes) return std::string(text);
    std::size_t cut = kReviewTextBytes;
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
    return std::string(text.substr(0, cut));
}

std::uint32_t count_text_lines(std::string_view text) {
    const auto feeds = static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
    const std::size_t lines = feeds + (!text.empty() && text.back() != '\n' ? 1 : 0);
    // An excerpt is at most a few hundred KiB, so this never saturates in practice.
    return static_cast<std::uint32_t>(std::min<std::size_t>(lines, std::numeric_limits<std::uint32_t>::max()));
}

}  // namespace tavrins::versioning
