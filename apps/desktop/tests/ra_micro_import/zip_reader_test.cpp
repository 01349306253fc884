/*
 * Builds small ZIP archives in memory, bends chosen header fields and checks what read_import_zip
 * writes, reports or refuses. Archives come from stored_zip, and the put_ helpers then patch the
 * central directory or the end record, so a rule can be tried on an archive that is otherwise
 * good. The fixture gives each test one staging folder and a report that read() fills. Tests that
 * run many archives use local reports but share that folder, so a single emptiness check at the
 * end covers all their refusals.
 */
#include "ra_micro_import/zip_reader.hpp"

#include <filesystem>
#include <functional>
#include <string>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "ra_micro_zip_support.hpp"
#include "tavrins/testing/files.hpp"
#include "tavrins/testing/temp_dir.hpp"

namespace tavrins::app::ra_micro_import {
namespace {

namespace fs = std::filesystem;
using testing::stored_zip;
using testing::ZipMembers;
using Kind = wire::IpcErrorDto::Kind;

class ZipReader : public ::testing::Test {
protected:
    wire::CommandResult<void> read(std::string_view archive, std::string_view prefix = "") {
        return read_import_zip(archive, prefix, staging(), report_);
    }
    fs::path staging() const { return dir_.path() / "staging"; }
    std::vector<std::string> paths() const {
        std::vector<std::string> out;
        for (const auto& e : report_.entries) out.push_back(e.original_path);
        return out;
    }

    // The folder has to exist up front: fs::is_empty throws on a missing path, and it is called
    // after refusals that wrote nothing.
    void SetUp() override { fs::create_directory(staging()); }

    testing::TempDir dir_;
    ImportReport report_;
};

TEST_F(ZipReader, HandsMembersOnInNameByteOrderWithNestedArchivesAtTheirPlace) {
    // In byte order 'A' (0x41) comes before 'a' (0x61) and 'b' (0x62), so A.pdf leads although
    // b.pdf was added first. The nested x.txt takes the place of its archive's name, between the
    // two.
    const std::string archive =
        stored_zip({{"b.pdf", "b"}, {"A.pdf", "A"}, {"a.zip", stored_zip({{"x.txt", "x"}})}, {"Akte/", ""}});
    ASSERT_TRUE(read(archive));
    EXPECT_EQ(paths(), (std::vector<std::string>{"A.pdf", "a.zip/x.txt", "b.pdf"}));
    EXPECT_EQ(testing::tree_snapshot(staging()),
              (std::map<std::string, std::string>{{"A.pdf", "A"}, {"a.zip/x.txt", "x"}, {"b.pdf", "b"}}));
    EXPECT_EQ(report_.entries[0].content_hash, content_hash_text("A"));
}

TEST_F(ZipReader, FolderEntriesLeaveNoTraceAndPrefixesNameEveryEntry) {
    // The prefix is put in front of names as it stands, so it has to bring its own closing slash.
    ASSERT_TRUE(read(stored_zip({{"Akte/", ""}, {"Akte/x.pdf", "x"}, {"notes.odt", "nn"}}), "Export/anlagen.zip/"));
    ASSERT_EQ(report_.entries.size(), 2u);
    EXPECT_EQ(report_.entries[0].original_path, "Export/anlagen.zip/Akte/x.pdf");
    EXPECT_EQ(report_.entries[0].imported_path, "Export/anlagen.zip/Akte/x.pdf");
    // An unrecognized file still gets an entry; the 2 is the length of its content "nn".
    EXPECT_EQ(report_.entries[1], (RaMicroImportEntryDto{"Export/anlagen.zip/notes.odt", std::nullopt, "skipped",
                                                         "unrecognized_file", 2, std::nullopt}));
}

TEST_F(ZipReader, ASymlinkMemberIsSkippedWhateverItsName) {
    std::string archive = stored_zip({{"link.pdf", "/etc/passwd"}, {"z.pdf", "z"}});
    // The upper 16 bits hold the Unix mode: 0xA1FF is octal 120777, a symbolic link. A .pdf name
    // is otherwise imported, so the mode alone causes the skip.
    testing::put_central_u32(archive, 0, testing::kExternalAttributes, 0xA1FF0000);
    ASSERT_TRUE(read(archive));
    // The link's 11 bytes of target text are not counted: the size in its entry is 0.
    EXPECT_EQ(report_.entries[0],
              (RaMicroImportEntryDto{"link.pdf", std::nullopt, "skipped", "unsafe_symlink", 0, std::nullopt}));
    EXPECT_FALSE(fs::exists(staging() / "link.pdf"));
}

TEST_F(ZipReader, TwoMembersAtOneImportedPathConflict) {
    EXPECT_EQ(read(stored_zip({{"a.pdf", "1"}, {"a.pdf", "2"}})).error().kind, Kind::Conflict);
}

TEST_F(ZipReader, DecodesNamesAsUtf8OrWindows1252) {
    std::string flagged = stored_zip({{"\xE4.pdf", "x"}});
    // Flag 0x0800 declares the name to be UTF-8. A lone 0xE4 followed by a dot is not valid UTF-8,
    // and a flagged name gets no second try as Windows-1252.
    testing::put_central_u16(flagged, 0, testing::kFlags, 0x0800);
    EXPECT_EQ(read(flagged).error().kind, Kind::GateBlocked);
    EXPECT_TRUE(fs::is_empty(staging()));

    // Unflagged names are kept if they are valid UTF-8, as E2 82 AC is, and are otherwise read as
    // Windows-1252: E4 becomes C3 A4 and 80 becomes E2 82 AC. 81 has no character there and
    // becomes U+0081.
    ASSERT_TRUE(read(stored_zip({{"\xE4.pdf", "x"}, {"\x81.pdf", "y"}, {"\xE2\x82\xAC.pdf", "z"}, {"\x80.txt", "w"}})));
    // The order is that of the decoded names. By raw bytes, 80.txt would come first, but decoded
    // it starts with E2 and ends up last.
    EXPECT_EQ(paths(),
              (std::vector<std::string>{"\xC2\x81.pdf", "\xC3\xA4.pdf", "\xE2\x82\xAC.pdf", "\xE2\x82\xAC.txt"}));
}

TEST_F(ZipReader, RefusesNamesThatCouldLeaveTheStagingFolderBeforeAnyOtherRule) {
    // The explicit length 7 keeps the zero byte inside the name; without it the string would end
    // after "a".
    for (const std::string& name : std::vector<std::string>{"../x.pdf", "/x.pdf", "a\\b.pdf", "C:/x.pdf", "a:b.pdf",
                                                            std::string("a\0b.pdf", 7), "a//b.pdf", "./x.pdf", "/"}) {
        ImportReport report;
        // The harmless ok.pdf beside the bad name must not be written either, which the check
        // after the loop confirms.
        EXPECT_EQ(read_import_zip(stored_zip({{"ok.pdf", "o"}, {name, "evil"}}), "", staging(), report).error().kind,
                  Kind::Forbidden)
            << name;
        // A deflated member with such a name is refused for its name.
        std::string deflated = stored_zip({{name, "evil"}});
        // Method 8 under an acceptable name gives GateBlocked, so Forbidden here shows that the
        // name rule wins.
        testing::put_central_u16(deflated, 0, testing::kMethod, 8);
        EXPECT_EQ(read_import_zip(deflated, "", staging(), report).error().kind, Kind::Forbidden) << name;
        // And so is one at any depth.
        EXPECT_EQ(
            read_import_zip(stored_zip({{"in.zip", stored_zip({{name, "evil"}})}}), "", staging(), report).error().kind,
            Kind::Forbidden)
            << name;
    }
    EXPECT_TRUE(fs::is_empty(staging()));
    // This is where "../x.pdf" would land if it were resolved against the staging folder.
    EXPECT_FALSE(fs::exists(dir_.path() / "x.pdf"));
}

TEST_F(ZipReader, RefusesBrokenArchivesBeforeWritingAnything) {
    const std::string good = stored_zip({{"a.pdf", "first"}, {"b.pdf", "second member"}});
    using Bend = std::function<void(std::string&)>;
    // Sizes sit just past their edge: 21 bytes is one less than an end record, and 67'108'865 is
    // 64 MiB plus one. Most bends hit member 1, so a sound a.pdf comes before the damage and must
    // still not be written.
    const std::vector<std::pair<std::string, Bend>> cases = {
        {"shorter than an end record", [](std::string& z) { z.resize(21); }},
        {"no end record", [](std::string& z) { z.resize(z.size() - 1); }},
        {"cut inside the data", [](std::string& z) { z = z.substr(0, 40) + z.substr(z.size() - 120); }},
        {"directory outside", [](std::string& z) { testing::put_u32(z, testing::end_record_at(z) + 16, 0xFFFFFFF0); }},
        {"header outside",
         [](std::string& z) { testing::put_central_u32(z, 1, testing::kLocalHeaderOffset, 0xFFFFFFFF); }},
        {"data outside",
         [](std::string& z) {
             // Both sizes change together, because a stored member with unequal sizes is a case of
             // its own below.
             testing::put_central_u32(z, 1, testing::kCompressedSize, 0xFFFFFFFF);
             testing::put_central_u32(z, 1, testing::kUncompressedSize, 0xFFFFFFFF);
         }},
        {"wrong central signature", [](std::string& z) { z[testing::central_header_at(z, 1)] = 'X'; }},
        {"wrong local signature", [](std::string& z) { z[0] = 'X'; }},
        {"crc mismatch", [](std::string& z) { testing::put_central_u32(z, 1, testing::kCrc, 0x12345678); }},
        {"deflated", [](std::string& z) { testing::put_central_u16(z, 1, testing::kMethod, 8); }},
        {"compressed differs", [](std::string& z) { testing::put_central_u32(z, 1, testing::kCompressedSize, 3); }},
        {"member over 64 MiB",
         [](std::string& z) { testing::put_central_u32(z, 1, testing::kUncompressedSize, 67'108'865); }},
    };
    for (const auto& [label, bend] : cases) {
        // Each bend works on a fresh copy, so damage does not add up from case to case.
        std::string archive = good;
        bend(archive);
        ImportReport report;
        auto read = read_import_zip(archive, "", staging(), report);
        ASSERT_FALSE(read) << label;
        EXPECT_EQ(read.error().kind, Kind::GateBlocked) << label;
        EXPECT_TRUE(report.entries.empty()) << label;
    }
    EXPECT_TRUE(fs::is_empty(staging()));
}

TEST_F(ZipReader, HoldsItsLimitsAtTheirEdges) {
    const auto accepts = [this](const std::string& archive) {
        ImportReport report;
        return read_import_zip(archive, "", staging(), report).has_value();
    };
    // Entries: 2048 are read, 2049 are refused.
    ZipMembers many;
    // The trailing slash makes these folder entries, so the count is tested without writing 2048
    // files.
    for (int i = 0; i < 2049; ++i) many.push_back({fmt::format("f{:04}/", i), ""});
    EXPECT_FALSE(accepts(stored_zip(many)));
    many.pop_back();
    EXPECT_TRUE(accepts(stored_zip(many)));

    // The total counts folder entries too: 256 MiB in all is read, one byte more is not.
    std::string folders = stored_zip({{"a/", ""}, {"b/", ""}, {"c/", ""}, {"d/", ""}});
    // Four times 64 MiB is exactly 256 MiB. Only the declared size grows, so no such data has to
    // be built.
    for (std::size_t i = 0; i < 4; ++i) testing::put_central_u32(folders, i, testing::kUncompressedSize, 64 << 20);
    EXPECT_TRUE(accepts(folders));
    testing::put_central_u32(folders, 3, testing::kUncompressedSize, (64 << 20) + 1);
    EXPECT_FALSE(accepts(folders));

    // A comment of 65,535 bytes is read past; an end record further back is not found.
    std::string commented = stored_zip({{"a.pdf", "a"}});
    // Offset 20 in the end record is the comment length, a 16-bit field, so 0xFFFF is the longest
    // comment it can state.
    testing::put_u16(commented, testing::end_record_at(commented) + 20, 0xFFFF);
    EXPECT_TRUE(accepts(commented + std::string(0xFFFF, 'c')));
    EXPECT_FALSE(accepts(commented + std::string(0x10000, 'c')));

    // A member of exactly 64 MiB is taken.
    EXPECT_TRUE(accepts(stored_zip({{"big.pdf", std::string(64 << 20, 'b')}})));
}

TEST_F(ZipReader, BoundsArchivesWithinArchives) {
    const auto accepts = [this](const std::string& archive) {
        ImportReport report;
        return read_import_zip(archive, "", staging(), report).has_value();
    };
    // Eight levels below the top are read, a ninth is refused.
    EXPECT_TRUE(accepts(testing::nested_zip(9)));
    // The argument counts the top archive too: 10 means nine levels below it.
    EXPECT_FALSE(accepts(testing::nested_zip(10)));

    // Two members sharing one stretch of data add up to more than the archive.
    const std::string data(4096, 'a');
    std::string shared = stored_zip({{"a.pdf", data}, {"b.pdf", ""}});
    // b.pdf now points at the local header of a.pdf. Its checksum and sizes are set to match that
    // data, so what remains to refuse is the sum: 8192 bytes claimed from an archive holding 4096
    // plus headers.
    testing::put_central_u32(shared, 1, testing::kLocalHeaderOffset, 0);
    testing::put_central_u32(shared, 1, testing::kCrc, zip::crc32(data));
    testing::put_central_u32(shared, 1, testing::kCompressedSize, 4096);
    testing::put_central_u32(shared, 1, testing::kUncompressedSize, 4096);
    EXPECT_FALSE(accepts(shared));

    // 33 nested archives of 2,000 entries each pass 65,536 entries in all.
    ZipMembers folders;
    // 2000 stays under the limit of 2048 for a single archive, so only the overall count can
    // refuse.
    for (int i = 0; i < 2000; ++i) folders.push_back({fmt::format("d{:04}/", i), ""});
    const std::string inner = stored_zip(folders);
    ZipMembers outer;
    for (int i = 0; i < 33; ++i) outer.push_back({fmt::format("n{:02}.zip", i), inner});
    EXPECT_FALSE(accepts(stored_zip(outer)));
    // 32 archives make 64,000 inner entries, or 64,032 with the outer ones, which fits; 33 make
    // 66,000, which does not.
    outer.pop_back();
    EXPECT_TRUE(accepts(stored_zip(outer)));
}

}  // namespace
}  // namespace tavrins::app::ra_micro_import
