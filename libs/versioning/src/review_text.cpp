#include "tavrins/versioning/review_text.hpp"

#include <algorithm>
#include <limits>

#include "tavrins/platform/relative_path.hpp"
#include "tavrins/platform/text.hpp"

namespace tavrins::versioning {

std::expected<void, VersioningRefusal> validate_review_path(std::string_view path) {
    if (!platform::is_managed_file_path(path)) return std::unexpected(VersioningRefusal::ReviewPath);
    return {};
}

std::string truncate_text_64k(std::string_view text) {
    return std::string(platform::utf8_prefix(text, kReviewTextBytes));
}

std::uint32_t count_text_lines(std::string_view text) {
    const auto feeds = static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
    const std::size_t lines = feeds + (!text.empty() && text.back() != '\n' ? 1 : 0);
    // An excerpt is at most a few hundred KiB, so this never saturates in practice.
    return static_cast<std::uint32_t>(std::min<std::size_t>(lines, std::numeric_limits<std::uint32_t>::max()));
}

}  // namespace tavrins::versioning
