// The application icon as the program carries it: the images rendered at
// build time from its one drawing (share/com.tavrins.matterdesk.svg), the
// same images that are installed into the desktop's icon theme, in a
// generated source (tools/embed_icons).
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace tavrins::shell {

struct IconImage {
    std::uint32_t size;  // pixels square
    std::span<const std::uint8_t> png;
};

inline constexpr std::size_t kDefaultIconSize = 16;
inline constexpr std::size_t kDefaultIconBytes = kDefaultIconSize * kDefaultIconSize * 4;

// 16, 32, 48, 64, 128 and 256 pixels square, smallest first.
[[nodiscard]] std::span<const IconImage> application_icon_images();

// The pixels of the first (16 × 16) image: 8-bit RGBA, rows top to bottom.
[[nodiscard]] std::span<const std::uint8_t, kDefaultIconBytes> default_window_icon_pixels();

}  // namespace tavrins::shell
