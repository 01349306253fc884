/*
 * Writes files into a temporary folder and reads them back whole, checks which system error a
 * failed read returns, and compares CRC-32 results with known values.
 */
#include "tavrins/platform/whole_file.hpp"

#include <fstream>

#include <gtest/gtest.h>

#include "tavrins/platform/crc32.hpp"
#include "tavrins/testing/temp_dir.hpp"

namespace tavrins::platform {
namespace {

namespace fs = std::filesystem;

TEST(ReadWholeFile, ReadsEveryBytePastOneBufferIncludingNuls) {
    testing::TempDir dir;
    std::string bytes(200'000, 'a');
    // A reader that treated the content as a C string would stop here, losing the last 130,000
    // bytes.
    bytes[70'000] = '\0';
    bytes.back() = '\n';
    // The temporary stream closes at the end of this statement, so the bytes are in the file
    // before the read.
    std::ofstream(dir.path() / "big.bin", std::ios::binary) << bytes;
    auto read = read_whole_file(dir.path() / "big.bin");
    ASSERT_TRUE(read.has_value());
    EXPECT_EQ(*read, bytes);

    std::ofstream(dir.path() / "empty.bin", std::ios::binary).flush();
    EXPECT_EQ(read_whole_file(dir.path() / "empty.bin"), std::string());
}

TEST(ReadWholeFile, AMissingFileOrAFolderIsTheSystemsError) {
    testing::TempDir dir;
    fs::create_directories(dir.path() / "folder");
    const struct {
        fs::path path;
        std::errc expected;
    } cases[] = {
        {dir.path() / "missing", std::errc::no_such_file_or_directory},
        {dir.path() / "folder", std::errc::is_a_directory},
    };
    for (const auto& c : cases) {
        auto read = read_whole_file(c.path);
        ASSERT_FALSE(read.has_value()) << c.path;
        EXPECT_EQ(read.error(), std::make_error_code(c.expected)) << c.path;
    }
}

TEST(Crc32, MatchesTheZipCheckValues) {
    EXPECT_EQ(crc32(""), 0u);
    EXPECT_EQ(crc32("123456789"), 0xCBF43926u);
    // The explicit length keeps the NUL; from the bare literal the view would be empty and give 0.
    EXPECT_EQ(crc32(std::string_view("\0", 1)), 0xD202EF8Du);
}

}  // namespace
}  // namespace tavrins::platform
