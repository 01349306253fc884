/*
 * Checks a ZIP writer, the primitives that read its output back, and a capped raw inflate. Most of
 * the archive tests share one constant archive of two stored members, which the writer itself
 * produces, and address it by fixed byte offsets. The layout test pins those offsets first, so a
 * change to the member names or contents shifts the numbers in the tests after it. Damaged inputs
 * are made by copying that archive and cutting, patching or extending the copy. The inflate tests
 * build their own streams with zlib instead.
 */
#include "tavrins/zip/container.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdint>
#include <expected>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

namespace zip = tavrins::zip;

namespace {

// Negative window bits make zlib emit a bare deflate stream without its header and checksum, which
// is the form a ZIP member holds. The buffer is sized by deflateBound, so a single Z_FINISH call
// can reach Z_STREAM_END; the string is then cut to the bytes really written.
std::string raw_deflate(const std::string& data) {
    z_stream z{};
    EXPECT_EQ(deflateInit2(&z, Z_BEST_COMPRESSION, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY), Z_OK);
    std::string out(deflateBound(&z, data.size()), '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    z.avail_in = static_cast<uInt>(data.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = static_cast<uInt>(out.size());
    EXPECT_EQ(deflate(&z, Z_FINISH), Z_STREAM_END);
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

// Widens both field sizes to one type so a table can hold them together. A width other than 2
// reads four bytes, and the result is dereferenced unchecked, so `at` must leave room for the
// whole field.
std::uint64_t field(const std::string& bytes, std::uint64_t at, int width) {
    return width == 2 ? *zip::read_u16(bytes, at) : *zip::read_u32(bytes, at);
}

// Offsets used below: local headers at 0 and 40, central headers at 77 and 128, end record at 181,
// total size 203. The second member is empty, so its data range has zero length.
const std::string kTwoMembers = [] {
    const std::vector<zip::StoredMember> members{{"a.txt", "hello"}, {"b/c.xml", ""}};
    return *zip::write_stored_zip(members);
}();

}  // namespace

TEST(ZipFieldReads, StayInsideTheBuffer) {
    const std::string bytes("\x01\x02\x03\x04\x05", 5);
    // The low byte comes first: 01 02 reads as 0x0201. Offsets 3 and 1 in the next two checks are
    // the last ones where two and four bytes still fit in five.
    EXPECT_EQ(zip::read_u16(bytes, 0), 0x0201);
    EXPECT_EQ(zip::read_u16(bytes, 3), 0x0504);
    EXPECT_EQ(zip::read_u32(bytes, 1), 0x05040302u);
    // Offset 4 has one byte left, too few for either read. The last value guards against
    // wraparound: adding 2 to it gives 0, so a bounds test written as `at + 2 <= size` would let
    // it through.
    const std::uint64_t outside[] = {4, 5, 6, 0xFFFFFFFF, std::numeric_limits<std::uint64_t>::max() - 1};
    for (const std::uint64_t at : outside) {
        EXPECT_FALSE(zip::read_u16(bytes, at).has_value()) << at;
        EXPECT_FALSE(zip::read_u32(bytes, at).has_value()) << at;
    }
}

TEST(ZipCrc32, MatchesTheZipCheckValues) {
    const std::pair<std::string, std::uint32_t> cases[] = {
        {"", 0}, {"123456789", 0xCBF43926}, {"abc", 0x352441C2}, {"hello", 0x3610A686}};
    for (const auto& [text, crc] : cases) EXPECT_EQ(zip::crc32(text), crc) << text;
}

TEST(ZipStoredWriter, LaysOutEveryFieldOfTheFormat) {
    const std::string& z = kTwoMembers;
    // Local headers: 30 + 5 + 5 and 30 + 7 + 0; directory 46 + 5 and 46 + 7.
    ASSERT_EQ(z.size(), 40u + 37u + 51u + 53u + 22u);
    struct Field {
        std::uint64_t at;
        int width;
        std::uint64_t value;
    };
    // Each position is a header's start plus the field's offset within it: the second central
    // header's name length is at 128 + 28 = 156, and its local header offset at 128 + 42 = 170.
    // The end record gives the directory size as 51 + 53 = 104.
    const Field fields[] = {
        // first local header
        {0, 4, zip::kLocalHeaderSignature},
        {4, 2, 20},
        {6, 2, 0},
        {8, 2, 0},
        {10, 2, 0},
        {12, 2, 0x0021},
        {14, 4, 0x3610A686},
        {18, 4, 5},
        {22, 4, 5},
        {26, 2, 5},
        {28, 2, 0},
        // second local header at 40
        {40, 4, zip::kLocalHeaderSignature},
        {54, 4, 0},
        {58, 4, 0},
        {62, 4, 0},
        {66, 2, 7},
        // first central header at 77
        {77, 4, zip::kCentralHeaderSignature},
        {81, 2, 20},
        {83, 2, 20},
        {85, 2, 0},
        {87, 2, 0},
        {89, 2, 0},
        {91, 2, 0x0021},
        {93, 4, 0x3610A686},
        {97, 4, 5},
        {101, 4, 5},
        {105, 2, 5},
        {107, 2, 0},
        {109, 2, 0},
        {111, 2, 0},
        {113, 2, 0},
        {115, 4, 0},
        {119, 4, 0},
        // second central header at 128 points at the second local header
        {128, 4, zip::kCentralHeaderSignature},
        {156, 2, 7},
        {170, 4, 40},
        // end record at 181
        {181, 4, zip::kEndRecordSignature},
        {185, 2, 0},
        {187, 2, 0},
        {189, 2, 2},
        {191, 2, 2},
        {193, 4, 104},
        {197, 4, 77},
        {201, 2, 0},
    };
    for (const Field& f : fields) EXPECT_EQ(field(z, f.at, f.width), f.value) << "at " << f.at;
    EXPECT_EQ(z.substr(30, 10), "a.txthello");
    // Names follow the 46-byte fixed part: 77 + 46 = 123 here, and 128 + 46 = 174 for the second.
    EXPECT_EQ(z.substr(123, 5), "a.txt");
    EXPECT_EQ(z.substr(174, 7), "b/c.xml");
}

TEST(ZipStoredWriter, ReadsBackThroughTheReadingPrimitives) {
    const auto end = zip::find_end_of_central_directory(kTwoMembers);
    ASSERT_TRUE(end);
    EXPECT_EQ(end->offset, 181u);
    // The limit equals the number of members and is accepted; the last check of this test lowers
    // it to 1 and expects a refusal.
    const auto entries = zip::walk_central_directory(kTwoMembers, *end, 2);
    ASSERT_TRUE(entries);
    ASSERT_EQ(entries->size(), 2u);
    const std::pair<std::string, std::string> expected[] = {{"a.txt", "hello"}, {"b/c.xml", ""}};
    for (std::size_t i = 0; i < 2; ++i) {
        const zip::CentralEntry& entry = (*entries)[i];
        EXPECT_EQ(entry.name, expected[i].first);
        const auto range = zip::local_data_range(kTwoMembers, entry.local_header_offset, entry.compressed_size);
        ASSERT_TRUE(range);
        EXPECT_EQ(range->in(kTwoMembers), expected[i].second);
        EXPECT_EQ(zip::crc32(range->in(kTwoMembers)), entry.crc32);
        EXPECT_EQ(entry.extra, std::string_view());
        // An optional without a value does not equal an empty view, so this also shows that the
        // comment was found inside the archive, not merely left unknown.
        EXPECT_EQ(entry.comment, std::string_view());
    }
    EXPECT_EQ(zip::walk_central_directory(kTwoMembers, *end, 1).error(), zip::ZipError::TooManyEntries);
}

TEST(ZipStoredWriter, RefusesValuesThatDoNotFitTheirField) {
    // One more than a 16-bit length can hold. The member count below has the same limit: 0x10000
    // is refused and 0xFFFF still fits.
    const std::string long_name(0x10000, 'n');
    const std::vector<zip::StoredMember> named{{long_name, "x"}};
    EXPECT_EQ(zip::write_stored_zip(named).error(), zip::WriteError::TooLarge);
    const std::vector<zip::StoredMember> many(0x10000, zip::StoredMember{"m", ""});
    EXPECT_EQ(zip::write_stored_zip(many).error(), zip::WriteError::TooLarge);
    const std::vector<zip::StoredMember> most(0xFFFF, zip::StoredMember{"m", ""});
    EXPECT_TRUE(zip::write_stored_zip(most).has_value());
}

TEST(ZipEndRecord, IsSearchedBehindAtMostTheLargestComment) {
    std::string with_comment = kTwoMembers;
    // The record's last two bytes are its comment length. Setting them to 0xFFFF and appending
    // that many bytes keeps the record consistent while placing it as far from the end as the
    // format allows; one further byte puts it out of reach.
    with_comment[with_comment.size() - 2] = '\xFF';
    with_comment[with_comment.size() - 1] = '\xFF';
    with_comment.append(0xFFFF, '\0');
    const auto found = zip::find_end_of_central_directory(with_comment);
    ASSERT_TRUE(found);
    EXPECT_EQ(found->offset, 181u);
    EXPECT_EQ(found->comment_length, 0xFFFF);
    EXPECT_FALSE(zip::find_end_of_central_directory(with_comment + "x"));

    // The record nearest the end wins over an earlier one.
    const std::string twice = kTwoMembers + kTwoMembers.substr(181);
    EXPECT_EQ(zip::find_end_of_central_directory(twice)->offset, 181u + 22u);
    // Starting one byte into the record loses its signature and leaves 21 bytes, one short of the
    // smallest record.
    EXPECT_FALSE(zip::find_end_of_central_directory(kTwoMembers.substr(182)));
    EXPECT_FALSE(zip::find_end_of_central_directory(std::string(21, '\0')));
    EXPECT_FALSE(zip::find_end_of_central_directory(""));
}

TEST(ZipCentralEntry, RefusesHeadersOutsideOrWithoutSignature) {
    struct Case {
        std::uint64_t offset;
        std::size_t keep;  // archive bytes kept
        zip::ZipError error;
    };
    // The first case expects Truncated although no signature stands there either, so the bounds
    // check has to come before the signature check.
    const Case cases[] = {
        {kTwoMembers.size() - 10, kTwoMembers.size(), zip::ZipError::Truncated},
        {0, kTwoMembers.size(), zip::ZipError::BadSignature},
        {77, 77 + 45, zip::ZipError::Truncated},      // fixed part cut off
        {77, 77 + 46 + 4, zip::ZipError::Truncated},  // name cut off
        {0xFFFFFFFF, kTwoMembers.size(), zip::ZipError::Truncated},
    };
    for (const Case& c : cases) {
        const std::string archive = kTwoMembers.substr(0, c.keep);
        EXPECT_EQ(zip::read_central_entry(archive, c.offset).error(), c.error) << c.offset << " " << c.keep;
    }
    // Only the fixed part and the name must be inside: a comment running past
    // the end leaves the entry readable and its comment unknown.
    std::string cut = kTwoMembers.substr(0, 128);
    // Byte 109 is the low byte of the first entry's comment length, making it 16. The copy ends at
    // 128, right after the name, so the whole comment lies outside. The next offset is still
    // computed from the stated lengths, 144, and may therefore point past the end.
    cut[77 + 32] = '\x10';
    const auto entry = zip::read_central_entry(cut, 77);
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->name, "a.txt");
    EXPECT_FALSE(entry->comment.has_value());
    EXPECT_EQ(entry->next_offset, 77u + 46u + 5u + 16u);
}

TEST(ZipLocalDataRange, ChecksHeaderAndDataInside) {
    struct Case {
        std::uint64_t offset;
        std::uint64_t size;
        zip::ZipError error;
    };
    // Data of the first member starts at 35, so a size of size() - 34 runs one byte over the end.
    const Case cases[] = {
        {77, 5, zip::ZipError::BadSignature},
        {kTwoMembers.size() - 2, 0, zip::ZipError::Truncated},
        {0, 0xFFFFFFFF, zip::ZipError::Truncated},
        {0xFFFFFFFF, 5, zip::ZipError::Truncated},
        {0, kTwoMembers.size() - 34, zip::ZipError::Truncated},
    };
    for (const Case& c : cases) EXPECT_EQ(zip::local_data_range(kTwoMembers, c.offset, c.size).error(), c.error);
    // A header whose 30 bytes run past the end, though its signature fits.
    EXPECT_EQ(zip::local_data_range(kTwoMembers.substr(0, 20), 0, 0).error(), zip::ZipError::Truncated);
    // The largest size that fits is accepted although the member holds only 5 bytes: the range is
    // checked against the archive's end, not against the size in the local header.
    EXPECT_EQ(zip::local_data_range(kTwoMembers, 0, kTwoMembers.size() - 35)->offset, 35u);
}

// The local header's own name and extra lengths place the data, whatever
// the central directory says of them.
TEST(ZipLocalDataStart, CountsTheLocalNameAndExtraField) {
    // Only the 30 fixed bytes are kept, without name or data, yet a start of 39 is expected: the
    // function needs the lengths, not the bytes they describe.
    std::string header = kTwoMembers.substr(0, zip::kLocalHeaderSize);
    header[28] = '\x04';  // an extra field of 4 bytes beside the 5-byte name
    std::string other = header;
    other[0] = 'Q';
    struct Case {
        std::string_view bytes;
        std::expected<std::uint64_t, zip::ZipError> start;
    };
    // The views borrow from `header` and `other`, which must outlive the table. The last two cases
    // are shorter than the signature and one byte short of the fixed part.
    const Case cases[] = {
        {header, 30u + 5u + 4u},
        {kTwoMembers, 30u + 5u},
        {other, std::unexpected(zip::ZipError::BadSignature)},
        {std::string_view(header).substr(0, 3), std::unexpected(zip::ZipError::Truncated)},
        {std::string_view(header).substr(0, 29), std::unexpected(zip::ZipError::Truncated)},
    };
    for (const Case& c : cases) EXPECT_EQ(zip::local_data_start(c.bytes), c.start) << c.bytes.size();
}

TEST(ZipInflate, InflatesUpToTheCapAndNoFurther) {
    const std::string text(200'000, 'a');
    const std::string packed = raw_deflate(text);
    EXPECT_EQ(zip::inflate_raw(packed, text.size()), text);
    EXPECT_EQ(zip::inflate_raw(packed, 1u << 30), text);
    // The cap is inclusive: output of exactly the cap passes above, and one byte less room fails
    // instead of returning a shortened text.
    EXPECT_EQ(zip::inflate_raw(packed, text.size() - 1).error(), zip::InflateError::OutputTooLarge);
    // Even empty input deflates to a stream with an end marker, so a cap of 0 can succeed.
    EXPECT_EQ(zip::inflate_raw(raw_deflate(""), 0), "");
    EXPECT_EQ(zip::inflate_raw(raw_deflate("x"), 0).error(), zip::InflateError::OutputTooLarge);
}

TEST(ZipInflate, ExpectedSizeChangesNoResult) {
    const std::string text(200'000, 'a');
    const std::string packed = raw_deflate(text);
    const std::string broken = packed.substr(0, packed.size() / 2);
    // A braced list deduces a single element type, so this compiles only where size_t and
    // std::uint64_t are the same type; elsewhere the sizes need a cast.
    for (const std::uint64_t cap : {text.size(), text.size() - 1, std::uint64_t{1} << 24}) {
        for (const std::uint64_t expected : {std::uint64_t{0}, std::uint64_t{1}, text.size() - 1, text.size(),
                                             text.size() + 1, std::uint64_t{1} << 24}) {
            SCOPED_TRACE(fmt::format("cap {} expected {}", cap, expected));
            // The expected size is only a hint: too small, exact or too large, it must give the
            // same text or the same error as leaving it out.
            EXPECT_EQ(zip::inflate_raw(packed, cap, expected), zip::inflate_raw(packed, cap));
            EXPECT_EQ(zip::inflate_raw(broken, cap, expected).error(), zip::InflateError::Corrupt);
        }
    }
}

TEST(ZipInflate, RefusesBrokenStreams) {
    const std::string packed = raw_deflate(std::string(5000, 'q') + "tail");
    // No end marker in the first two; in the third, the first byte's low bits select the reserved
    // block type 3. The cap is far above the 5004 bytes of text, so it cannot be what stops them.
    const std::string broken[] = {"", packed.substr(0, packed.size() / 2), std::string("\xFF\xFF\xFF\xFF", 4)};
    for (const std::string& stream : broken) {
        EXPECT_EQ(zip::inflate_raw(stream, 1u << 20).error(), zip::InflateError::Corrupt) << stream.size();
    }
}
