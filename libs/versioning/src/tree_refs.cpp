/*
 * Recognises snapshot names that are a tree ref plus a number, and refuses refs that could not
 * stand as a single path component.
 */
#include "tavrins/versioning/file_tree.hpp"

#include <algorithm>

#include <fmt/format.h>

namespace tavrins::versioning {

std::string_view tree_ref_of_snapshot(std::string_view name) {
    constexpr std::size_t kRefSize = kFileTreeRefPrefix.size() + 40;
    // The size check leaves room for "-" and at least one digit. After a prefix and 40 lowercase
    // hex digits, "-2" or "-10" is cut off, while "-1" and "-02" give the whole name back.
    if (name.size() < kRefSize + 2 || !name.starts_with(kFileTreeRefPrefix) || name[kRefSize] != '-') return name;
    const auto is_digit = [](char c) { return c >= '0' && c <= '9'; };
    const auto is_lower_hex = [&](char c) { return is_digit(c) || (c >= 'a' && c <= 'f'); };
    const std::string_view digest = name.substr(kFileTreeRefPrefix.size(), 40);
    const std::string_view number = name.substr(kRefSize + 1);
    // Later trees are numbered from 2, written without leading zeros.
    const bool numbered =
        std::all_of(number.begin(), number.end(), is_digit) && !number.starts_with('0') && number != "1";
    if (!numbered || !std::all_of(digest.begin(), digest.end(), is_lower_hex)) return name;
    return name.substr(0, kRefSize);
}

std::expected<void, VersioningError> validate_file_tree_ref(std::string_view ref) {
    // Without these checks a ref joined to a folder could name that folder, its parent or
    // something deeper.
    const bool ok = !ref.empty() && ref != "." && ref != ".." && ref.find('/') == std::string_view::npos &&
                    ref.find('\\') == std::string_view::npos;
    if (ok) return {};
    return std::unexpected(VersioningError::invalid_layout(fmt::format("invalid file tree ref: {}", ref)));
}

}  // namespace tavrins::versioning
