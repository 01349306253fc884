// File diffs as the page shows them, for review packets and checkpoint diffs.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tavrins/wire/codec.hpp"

namespace tavrins::app::review_packet {

// One changed stretch of a file, with both sides' text. Where single_hunk_file_diff fills it,
// starts are 1 and lengths count the lines of the text it was given before the 64 KiB cut, so a
// length may exceed the lines the text still holds.
struct ReviewPacketHunkDto {
    std::uint32_t old_start = 0;
    std::uint32_t old_len = 0;
    std::uint32_t new_start = 0;
    std::uint32_t new_len = 0;
    // Tells an empty file (true, empty text) from a side that has no file to show (false, empty
    // text).
    bool old_exists = false;
    bool new_exists = false;
    std::string old_text;
    std::string new_text;

    bool operator==(const ReviewPacketHunkDto&) const = default;

    friend constexpr auto wire_description(wire::Tag<ReviewPacketHunkDto>) {
        using T = ReviewPacketHunkDto;
        // The wire form is listed by hand: a new member needs a field here too, or it is not
        // carried across.
        return wire::record<T>("ReviewPacketHunkDto", wire::field("old_start", &T::old_start),
                               wire::field("old_len", &T::old_len), wire::field("new_start", &T::new_start),
                               wire::field("new_len", &T::new_len), wire::field("old_exists", &T::old_exists),
                               wire::field("new_exists", &T::new_exists), wire::field("old_text", &T::old_text),
                               wire::field("new_text", &T::new_text));
    }
};

struct ReviewPacketFileDiffDto {
    std::string path;
    // The change groups that target this path; may be empty.
    std::vector<std::string> group_ids;
    std::vector<ReviewPacketHunkDto> hunks;

    bool operator==(const ReviewPacketFileDiffDto&) const = default;

    friend constexpr auto wire_description(wire::Tag<ReviewPacketFileDiffDto>) {
        using T = ReviewPacketFileDiffDto;
        return wire::record<T>("ReviewPacketFileDiffDto", wire::field("path", &T::path),
                               wire::field("group_ids", &T::group_ids), wire::field("hunks", &T::hunks));
    }
};

}  // namespace tavrins::app::review_packet
