#include "tavrins/versioning/review_text.hpp"

#include <algorithm>
#include <cstring>
#include <limits>

#include "tavrins/platform/text.hpp"
#include "tavrins/store/workspace_layout.hpp"

namespace tavrins::versioning {

std::expected<void, VersioningRefusal> validate_review_path(std::string_view path) {
    if (!store::is_managed_file_path(path)) return std::unexpected(VersioningRefusal::ReviewPath);
    return {};
}

std::string truncate_text_64k(std::string text) {
    text.resize(platform::utf8_prefix(text, kReviewTextBytes).size());
    return text;
}

std::uint32_t count_text_lines(std::string_view text) {
    if (text.empty()) return 0;
    // memchr takes the long stretches between line feeds many bytes at a time.
    std::size_t feeds = 0;
    const char* const end = text.data() + text.size();
    for (const char* at = text.data(); (at = static_cast<const char*>(std::memchr(at, '\n', end - at))) != nullptr;
         ++at) {
        ++feeds;
    }
    const std::size_t lines = feeds + (text.back() != '\n' ? 1 : 0);
    // An excerpt is at most a few hundred KiB, so this never saturates in practice.
    return static_cast<std::uint32_t>(std::min<std::size_t>(lines, std::numeric_limits<std::uint32_t>::max()));
}

}  // namespace tavrins::versioning
