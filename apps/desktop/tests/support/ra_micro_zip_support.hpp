// Small archives for the import's tests, built with the program's own
// stored writer and then bent field by field into what a test needs.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "tavrins/zip/container.hpp"

namespace tavrins::testing {

using ZipMembers = std::vector<std::pair<std::string, std::string>>;

inline std::string stored_zip(const ZipMembers& members) {
    std::vector<zip::StoredMember> parts;
    for (const auto& [name, data] : members) parts.push_back({name, data});
    auto archive = zip::write_stored_zip(parts);
    EXPECT_TRUE(archive.has_value());
    return archive ? *archive : std::string();
}

inline void put_u16(std::string& bytes, std::uint64_t at, std::uint16_t value) {
    for (int i = 0; i < 2; ++i) bytes[at + i] = static_cast<char>((value >> (8 * i)) & 0xFF);
}

inline void put_u32(std::string& bytes, std::uint64_t at, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<char>((value >> (8 * i)) & 0xFF);
}

// Where the archive's end record and its i-th central directory header start.
inline std::uint64_t end_record_at(std::string_view archive) {
    auto end = zip::find_end_of_central_directory(archive);
    EXPECT_TRUE(end.has_value());
    return end ? end->offset : 0;
}

inline std::uint64_t central_header_at(std::string_view archive, std::size_t index) {
    auto end = zip::find_end_of_central_directory(archive);
    EXPECT_TRUE(end.has_value());
    if (!end) return 0;
    auto entries = zip::walk_central_directory(archive, *end, 0xFFFF);
    EXPECT_TRUE(entries.has_value() && index < entries->size());
    return entries && index < entries->size() ? (*entries)[index].header_offset : 0;
}

// Offsets of the central directory header's fields.
inline constexpr std::uint64_t kFlags = 8;
inline constexpr std::uint64_t kMethod = 10;
inline constexpr std::uint64_t kCrc = 16;
inline constexpr std::uint64_t kCompressedSize = 20;
inline constexpr std::uint64_t kUncompressedSize = 24;
inline constexpr std::uint64_t kExternalAttributes = 38;
inline constexpr std::uint64_t kLocalHeaderOffset = 42;

inline void put_central_u32(std::string& archive, std::size_t index, std::uint64_t field, std::uint32_t value) {
    put_u32(archive, central_header_at(archive, index) + field, value);
}

inline void put_central_u16(std::string& archive, std::size_t index, std::uint64_t field, std::uint16_t value) {
    put_u16(archive, central_header_at(archive, index) + field, value);
}

// `levels` archives, each the only member "n.zip" of the next, around one
// "x.pdf".
inline std::string nested_zip(int levels) {
    std::string archive = stored_zip({{"x.pdf", "%PDF"}});
    for (int i = 1; i < levels; ++i) archive = stored_zip({{"n.zip", archive}});
    return archive;
}

}  // namespace tavrins::testing
