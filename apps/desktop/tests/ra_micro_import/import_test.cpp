#include "ra_micro_import/import.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <signal.h>
#include <sys/wait.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "ra_micro_import/staging.hpp"
#include "ra_micro_import/zip_reader.hpp"
#include "ra_micro_zip_support.hpp"
#include "tavrins/platform/durable_changes.hpp"
#include "tavrins/platform/fd.hpp"
#include "tavrins/testing/child_test.hpp"
#include "tavrins/testing/crash_runs.hpp"
#include "tavrins/testing/resident_memory.hpp"
#include "tavrins/testing/seed.hpp"
#include "tavrins/testing/write_order.hpp"
#include "tavrins/wire/codec.hpp"
#include "workspace_fixture.hpp"

namespace tavrins::app::ra_micro_import {
namespace {

namespace fs = std::filesystem;
using testing::read_file;
using testing::stored_zip;
using testing::write_file;
using Kind = wire::IpcErrorDto::Kind;

constexpr std::string_view kCommand = "workspace_import_ra_micro_track_a";

RaMicroImportEntryDto imported(std::string path, std::string_view bytes) {
    return {path, path, "imported", std::nullopt, bytes.size(), content_hash_text(bytes)};
}

RaMicroImportEntryDto skipped(std::string path, std::string_view reason, std::uint64_t length) {
    return {std::move(path), std::nullopt, "skipped", std::string(reason), length, std::nullopt};
}

std::string request(std::string_view id, const fs::path& source, std::string_view kind, std::string_view extra = "") {
    return fmt::format(
        R"({{"req":{{"workspaceId":"{}","displayName":"Akte Meier","sourcePath":"{}","sourceKind":"{}"{}}}}})", id,
        source.string(), kind, extra);
}

// Runs a program the test needs; the test fails when it does not succeed.
void run(const std::vector<std::string>& argv, const fs::path& in) {
    std::vector<std::string> with_dir{"env", "-C", in.string()};
    with_dir.insert(with_dir.end(), argv.begin(), argv.end());
    auto ran = platform::run_process(with_dir, platform::current_environment());
    ASSERT_TRUE(ran.has_value() && ran->succeeded())
        << argv[0] << ": " << (ran ? ran->stderr_bytes : ran.error().text());
}

class RaMicroImport : public testing::WorkspaceFixture {
protected:
    RaMicroImportReq req(std::string id, const fs::path& source, RaMicroImportSourceKindDto kind) {
        return {std::move(id), "Akte Meier", source.string(), kind, std::nullopt};
    }

    // The export the office brings: documents, a nested archive, a database
    // sidecar, a link and a named pipe.
    fs::path office_export() {
        const fs::path source = folder("export");
        write_file(source / "B.txt", "Notiz");
        write_file(source / "a.pdf", "%PDF-a");
        write_file(source / "Akte" / "brief.pdf", "%PDF-brief");
        write_file(source / "Akte" / "anlagen.zip", stored_zip({{"y.odt", "odt"}, {"x.pdf", "%PDF-x"}}));
        write_file(source / "daten.mdb", "database bytes");
        fs::create_symlink(source / "a.pdf", source / "link.pdf");
        EXPECT_EQ(::mkfifo((source / "pipe").c_str(), 0600), 0);
        return source;
    }

    fs::path staging_root() const { return store_root().parent_path() / "import-staging"; }

    // Nothing of a call's staging is left, and nothing but the store and
    // the test's own folders exists.
    void expect_no_leftovers() {
        if (fs::exists(staging_root())) {
            EXPECT_TRUE(fs::is_empty(staging_root()));
        }
        EXPECT_EQ(testing::entries_of(store_root().parent_path()).size(), fs::exists(staging_root()) ? 2u : 1u);
        EXPECT_TRUE(events().empty());
    }
};

TEST_F(RaMicroImport, ImportsAnOfficeExportFolderWithItsBatchRecord) {
    const fs::path source = office_export();
    auto out = call(std::string(kCommand), request("meier", source, "folder"));
    ASSERT_TRUE(out.resolved) << out.json();

    const std::vector<RaMicroImportEntryDto> entries = {
        imported("Akte/anlagen.zip/x.pdf", "%PDF-x"),
        skipped("Akte/anlagen.zip/y.odt", "unrecognized_file", 3),
        imported("Akte/brief.pdf", "%PDF-brief"),
        imported("B.txt", "Notiz"),
        imported("a.pdf", "%PDF-a"),
        skipped("daten.mdb", "unsupported_sidecar", 14),
        skipped("link.pdf", "symlink_omitted", 0),
        skipped("pipe", "unrecognized_file", 0),
    };
    EXPECT_EQ(wire::to_compact_json(*out.value.find("entries")), wire::to_json(entries));
    EXPECT_EQ(out.value.find("importBatchId")->as_string(), "meier-ra-micro-import");
    EXPECT_EQ(out.value.find("sourceSystem")->as_string(), "ra_micro");
    EXPECT_EQ(out.value.find("sourceKind")->as_string(), "folder");
    EXPECT_EQ(out.value.find("documentCount")->as_unsigned(), 4u);
    EXPECT_EQ(out.value.find("skippedCount")->as_unsigned(), 4u);
    EXPECT_EQ(out.value.find("firstCheckpointId")->as_string(), "meier-initial-import");
    EXPECT_EQ(out.value.find("uiState")->as_string(), "success");
    EXPECT_EQ(out.value.find("workspace")->find("managedPath")->as_string(),
              (workspace_root("meier") / "source").string());

    auto managed = testing::tree_snapshot(workspace_root("meier") / "source");
    std::erase_if(managed, [](const auto& file) { return file.first.starts_with(".tavrins/"); });
    EXPECT_EQ(managed, (std::map<std::string, std::string>{{"Akte/anlagen.zip/x.pdf", "%PDF-x"},
                                                           {"Akte/brief.pdf", "%PDF-brief"},
                                                           {"B.txt", "Notiz"},
                                                           {"a.pdf", "%PDF-a"}}));

    std::string golden = read_file(fs::path(DESKTOP_TEST_DATA) / "ra_micro_batch_record.json");
    golden.replace(golden.find("@SOURCE@"), 8, fs::canonical(source).string());
    EXPECT_EQ(read_file(workspace_root("meier") / ".tavrins" / "imports" / "meier-ra-micro-import.json"), golden);
    EXPECT_EQ(row_count(), 1);
    expect_no_leftovers();
}

TEST_F(RaMicroImport, ImportsAZipExportInNameOrder) {
    std::string archive = stored_zip(
        {{"b.pdf", "b"}, {"A.pdf", "A"}, {"a.zip", stored_zip({{"x.txt", "x"}})}, {"daten.mdb", "db"}, {"l", "b.pdf"}});
    testing::put_central_u32(archive, 4, testing::kExternalAttributes, 0xA1FF0000);
    const fs::path zip = folder("in") / "export.zip";
    write_file(zip, archive);

    auto out = call(std::string(kCommand), request("zipped", zip, "zip"));
    ASSERT_TRUE(out.resolved) << out.json();
    const std::vector<RaMicroImportEntryDto> entries = {
        imported("A.pdf", "A"), imported("a.zip/x.txt", "x"), imported("b.pdf", "b"),
        skipped("daten.mdb", "unsupported_sidecar", 2), skipped("l", "unsafe_symlink", 0)};
    EXPECT_EQ(wire::to_compact_json(*out.value.find("entries")), wire::to_json(entries));
    EXPECT_EQ(out.value.find("importBatchId")->as_string(), "zipped-ra-micro-import");
    const std::string record =
        read_file(workspace_root("zipped") / ".tavrins" / "imports" / "zipped-ra-micro-import.json");
    EXPECT_NE(record.find(R"("sourceKind": "zip")"), std::string::npos) << record;
    EXPECT_NE(record.find(fmt::format(R"("sourcePath": "{}")", fs::canonical(zip).string())), std::string::npos);
    expect_no_leftovers();
}

TEST_F(RaMicroImport, TakesWhatInfoZipStoresAndBlocksWhatItDeflates) {
    const fs::path tree = folder("matter");
    write_file(tree / "Akte" / "klage.pdf", std::string(5000, 'k'));
    write_file(tree / "Akte" / "Scan.TIFF", "tiff bytes");
    write_file(tree / "notes.odt", "skipped");
    write_file(tree / "Brief.DOCX", std::string(3000, 'd'));
    write_file(tree / "leer.txt", "");
    const fs::path work = folder("zips");
    run({"zip", "-q", "-0", "-r", (work / "stored.zip").string(), "."}, tree);
    run({"zip", "-q", "-9", "-r", (work / "deflated.zip").string(), "."}, tree);

    auto out = call(std::string(kCommand), request("stored", work / "stored.zip", "zip"));
    ASSERT_TRUE(out.resolved) << out.json();
    run({"unzip", "-qq", "-o", (work / "stored.zip").string(), "-d", (work / "unzipped").string()}, work);
    auto expected = testing::tree_snapshot(work / "unzipped");
    std::erase_if(expected, [](const auto& file) { return classify_import_file(file.first).has_value(); });
    auto managed = testing::tree_snapshot(workspace_root("stored") / "source");
    std::erase_if(managed, [](const auto& file) { return file.first.starts_with(".tavrins/"); });
    EXPECT_EQ(managed, expected);
    EXPECT_EQ(managed.size(), 4u);

    out = call(std::string(kCommand), request("deflated", work / "deflated.zip", "zip"));
    EXPECT_EQ(out.json(), R"({"kind":"gateBlocked"})");
    EXPECT_FALSE(fs::exists(workspace_root("deflated")));
    expect_no_leftovers();
}

// A Mac's copy of a matter brings the AppleDouble file of each document
// beside it, and its archiver a "__MACOSX/" folder of them; as a folder and
// as an archive of it the Mac's files are skipped, the real files imported.
TEST_F(RaMicroImport, SkipsAMacsMetadataAndImportsTheRealFiles) {
    const std::string fork = std::string(kAppleDoubleMagic) + std::string("\x00\x02\x00\x00Mac OS X", 12);
    const fs::path tree = folder("mac");
    write_file(tree / "Akte" / "Brief.pdf", "%PDF-brief");
    write_file(tree / "Akte" / "._Brief.pdf", fork);
    write_file(tree / "Akte" / "._anlagen.zip", fork);
    write_file(tree / "Akte" / "._notiz.txt", "a real note");
    write_file(tree / "Akte" / "anlagen.zip", stored_zip({{"x.pdf", "%PDF-x"}, {"__MACOSX/._x.pdf", fork}}));
    write_file(tree / "__MACOSX" / "Akte" / "._Brief.pdf", fork);
    write_file(tree / "__MACOSX" / "Akte" / "notes.pdf", "no magic");
    const fs::path zip = folder("zips") / "mac.zip";
    run({"zip", "-q", "-0", "-r", zip.string(), "."}, tree);

    const std::vector<RaMicroImportEntryDto> entries = {
        skipped("Akte/._Brief.pdf", "unsupported_sidecar", fork.size()),
        skipped("Akte/._anlagen.zip", "unsupported_sidecar", fork.size()),
        imported("Akte/._notiz.txt", "a real note"),
        imported("Akte/Brief.pdf", "%PDF-brief"),
        skipped("Akte/anlagen.zip/__MACOSX/._x.pdf", "unsupported_sidecar", fork.size()),
        imported("Akte/anlagen.zip/x.pdf", "%PDF-x"),
        skipped("__MACOSX/Akte/._Brief.pdf", "unsupported_sidecar", fork.size()),
        skipped("__MACOSX/Akte/notes.pdf", "unsupported_sidecar", 8),
    };
    for (const auto& [id, source, kind] : {std::tuple{"folder", tree, "folder"}, std::tuple{"zipped", zip, "zip"}}) {
        auto out = call(std::string(kCommand), request(id, source, kind));
        ASSERT_TRUE(out.resolved) << id << ": " << out.json();
        EXPECT_EQ(wire::to_compact_json(*out.value.find("entries")), wire::to_json(entries)) << id;
        EXPECT_EQ(out.value.find("documentCount")->as_unsigned(), 3u) << id;
        auto managed = testing::tree_snapshot(workspace_root(id) / "source");
        std::erase_if(managed, [](const auto& file) { return file.first.starts_with(".tavrins/"); });
        EXPECT_EQ(managed, (std::map<std::string, std::string>{{"Akte/._notiz.txt", "a real note"},
                                                               {"Akte/Brief.pdf", "%PDF-brief"},
                                                               {"Akte/anlagen.zip/x.pdf", "%PDF-x"}}))
            << id;
    }
    expect_no_leftovers();
}

TEST_F(RaMicroImport, RefusesRequestsBeforeTouchingAnything) {
    const fs::path source = office_export();
    write_file(folder("in") / "export.zip", stored_zip({{"a.pdf", "a"}}));
    write_file(store_root() / "inside.zip", stored_zip({{"a.pdf", "a"}}));
    fs::create_directories(store_root() / "inside");
    fs::create_symlink(source, folder("links") / "export");
    const fs::path home = source.parent_path();
    const std::vector<std::pair<std::string, std::string>> cases = {
        {request("w", "/does/not/exist", "folder", R"(,"dryRun":true)"), R"({"kind":"gateBlocked"})"},
        {request("w", "relative/export", "folder"), R"({"kind":"forbidden"})"},
        {request("w", source.string() + "\\u0000garbage", "folder"), R"({"kind":"forbidden"})"},
        {request("w", (home / "export" / ".." / "export").string(), "folder"), R"({"kind":"forbidden"})"},
        {request("w", home / "links" / "export", "folder"), R"({"kind":"forbidden"})"},
        {request("w", home / "missing", "folder"), R"({"kind":"notFound"})"},
        {request("w", source / "a.pdf", "folder"), R"({"kind":"notFound"})"},
        {request("w", source / "pipe", "zip"), R"({"kind":"notFound"})"},
        {request("w", source, "zip"), R"({"kind":"notFound"})"},
        {request("w", store_root(), "folder"), R"({"kind":"forbidden"})"},
        {request("w", store_root() / "inside", "folder"), R"({"kind":"forbidden"})"},
        {request("w", store_root().parent_path(), "folder"), R"({"kind":"forbidden"})"},
        {request("w", store_root() / "inside.zip", "zip"), R"({"kind":"forbidden"})"},
    };
    for (const auto& [payload, answer] : cases) {
        auto out = call(std::string(kCommand), payload);
        EXPECT_FALSE(out.resolved) << payload;
        EXPECT_EQ(out.json(), answer) << payload;
    }
    EXPECT_FALSE(fs::exists(staging_root()));
    EXPECT_EQ(row_count(), 0);

    // Not set, or set to false, imports.
    EXPECT_TRUE(call(std::string(kCommand), request("w1", source, "folder", R"(,"dryRun":null)")).resolved);
    EXPECT_TRUE(call(std::string(kCommand), request("w2", source, "folder", R"(,"dryRun":false)")).resolved);
    EXPECT_EQ(row_count(), 2);
}

TEST_F(RaMicroImport, HostileArchivesInsideAFolderWriteNothingOutsideStaging) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"escaping name", stored_zip({{"../../../../evil.pdf", "evil"}})},
        {"absolute name", stored_zip({{"/tmp/evil.pdf", "evil"}})},
        {"nested escaping name", stored_zip({{"in.zip", stored_zip({{"../evil.pdf", "evil"}})}})},
        {"crc mismatch",
         [] {
             std::string z = stored_zip({{"a.pdf", "a"}});
             testing::put_central_u32(z, 0, testing::kCrc, 1);
             return z;
         }()},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const auto& [label, archive] = cases[i];
        const fs::path source = folder(fmt::format("hostile{}", i));
        write_file(source / "a.pdf", "fine");
        write_file(source / "Akte" / "anlagen.zip", archive);
        auto out = call(std::string(kCommand), request(fmt::format("h{}", i), source, "folder"));
        EXPECT_EQ(out.json(), i < 3 ? R"({"kind":"forbidden"})" : R"({"kind":"gateBlocked"})") << label;
    }
    EXPECT_FALSE(fs::exists("/tmp/evil.pdf"));
    EXPECT_FALSE(fs::exists(store_root().parent_path() / "evil.pdf"));
    EXPECT_FALSE(fs::exists(dir_.path() / "evil.pdf"));
    EXPECT_EQ(row_count(), 0);
    expect_no_leftovers();
}

TEST_F(RaMicroImport, ArchivesBeyondThirtyTwoBitOffsetsAreBlockedUnread) {
    const fs::path source = folder("huge");
    write_file(source / "a.pdf", "a");
    {
        const platform::Fd file(::open((source / "big.zip").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600));
        ASSERT_EQ(::ftruncate(file.get(), static_cast<off_t>(kMaxZipFileBytes) + 1), 0);
    }
    EXPECT_EQ(call(std::string(kCommand), request("folder", source, "folder")).json(), R"({"kind":"gateBlocked"})");
    EXPECT_EQ(call(std::string(kCommand), request("zip", source / "big.zip", "zip")).json(),
              R"({"kind":"gateBlocked"})");
    expect_no_leftovers();
}

// A large export whose central directory already breaks the limits: a
// member declared above 64 MiB, or members declared above 256 MiB in all. It
// is refused from the directory, without the archive or a member being read
// into memory.
TEST_F(RaMicroImport, AnArchiveItsDirectoryRefusesIsNotReadIntoMemory) {
    constexpr std::uint64_t kLead = std::uint64_t{256} << 20;  // a hole in the file: costs no disk
    const std::vector<std::pair<std::string, std::vector<std::uint32_t>>> cases = {
        {"one member too large", {std::uint32_t{200} << 20}},
        {"members too large together",
         {std::uint32_t{60} << 20, std::uint32_t{60} << 20, std::uint32_t{60} << 20, std::uint32_t{60} << 20,
          std::uint32_t{60} << 20}},
    };
    for (const auto& [label, sizes] : cases) {
        SCOPED_TRACE(label);
        testing::ZipMembers members;
        for (std::size_t i = 0; i < sizes.size(); ++i) members.emplace_back(fmt::format("m{}.pdf", i), "%PDF");
        std::string archive = stored_zip(members);
        for (std::size_t i = 0; i < sizes.size(); ++i) {
            for (const auto field : {testing::kCompressedSize, testing::kUncompressedSize})
                testing::put_central_u32(archive, i, field, sizes[i]);
            const auto at = testing::central_header_at(archive, i) + testing::kLocalHeaderOffset;
            testing::put_u32(archive, at, static_cast<std::uint32_t>(zip::read_u32(archive, at).value() + kLead));
        }
        const auto directory_at = testing::end_record_at(archive) + 16;
        testing::put_u32(archive, directory_at,
                         static_cast<std::uint32_t>(zip::read_u32(archive, directory_at).value() + kLead));
        const fs::path source = folder(fmt::format("large{}", sizes.size())) / "export.zip";
        {
            const platform::Fd file(::open(source.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600));
            ASSERT_EQ(::pwrite(file.get(), archive.data(), archive.size(), static_cast<off_t>(kLead)),
                      static_cast<ssize_t>(archive.size()));
        }
        const std::size_t before = testing::resident_bytes();
        testing::reset_peak_resident();
        EXPECT_EQ(call(std::string(kCommand), request("large", source, "zip")).json(), R"({"kind":"gateBlocked"})");
        EXPECT_LT(testing::peak_resident_bytes(), before + (std::size_t{32} << 20));
        expect_no_leftovers();
    }
}

TEST_F(RaMicroImport, AnExportChangedWhileReadFailsTheImport) {
    using Change = std::function<void(const fs::path&)>;
    const std::vector<std::tuple<std::string, Change, bool>> cases = {
        {"file added", [](const fs::path& s) { write_file(s / "neu.pdf", "n"); }, true},
        {"file removed", [](const fs::path& s) { fs::remove(s / "B.txt"); }, true},
        {"file rewritten", [](const fs::path& s) { write_file(s / "a.pdf", "%PDF-b"); }, true},
        {"skipped file touched",
         [](const fs::path& s) {
             const timespec times[2] = {{0, UTIME_OMIT}, {12345, 678}};
             ASSERT_EQ(::utimensat(AT_FDCWD, (s / "daten.mdb").c_str(), times, 0), 0);
         },
         true},
        {"empty folder added", [](const fs::path& s) { fs::create_directory(s / "leer"); }, false},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const auto& [label, change, fails] = cases[i];
        const fs::path source = folder(fmt::format("changing{}", i));
        write_file(source / "a.pdf", "%PDF-a");
        write_file(source / "B.txt", "Notiz");
        write_file(source / "daten.mdb", "db");
        ImportSeams seams;
        seams.after_read = [&] { change(source); };
        auto out = import_ra_micro_track_a(
            *runtime_, req(fmt::format("c{}", i), source, RaMicroImportSourceKindDto::Folder), seams);
        if (fails) {
            ASSERT_FALSE(out) << label;
            EXPECT_EQ(out.error(), wire::IpcErrorDto::internal("RA-Micro import source changed during import"))
                << label;
            EXPECT_FALSE(fs::exists(workspace_root(fmt::format("c{}", i)))) << label;
        } else {
            EXPECT_TRUE(out) << label;
        }
    }
    EXPECT_EQ(row_count(), 1);
    expect_no_leftovers();
}

TEST_F(RaMicroImport, UnreadableFilesFailTheImportWhateverTheirType) {
    const fs::path source = office_export();
    write_file(folder("in") / "export.zip", stored_zip({{"a.pdf", "a"}}));
    const auto refuse = [](std::string_view path) {
        return [path = std::string(path)](std::string_view met) { return met == path ? EACCES : 0; };
    };
    ImportSeams seams;
    seams.read_fault = refuse("daten.mdb");
    EXPECT_EQ(import_ra_micro_track_a(*runtime_, req("r1", source, RaMicroImportSourceKindDto::Folder), seams).error(),
              wire::IpcErrorDto::internal("read source file: Permission denied: daten.mdb"));
    seams.read_fault = refuse("export.zip");
    EXPECT_EQ(import_ra_micro_track_a(*runtime_,
                                      req("r2", folder("in") / "export.zip", RaMicroImportSourceKindDto::Zip), seams)
                  .error(),
              wire::IpcErrorDto::internal("read source ZIP: Permission denied: export.zip"));
    EXPECT_EQ(row_count(), 0);
    expect_no_leftovers();
}

TEST_F(RaMicroImport, AFailedBatchRecordLeavesNoWorkspace) {
    const fs::path source = office_export();
    ImportSeams seams;
    // A plain file where the records' folder belongs.
    seams.before_batch_record = [](const fs::path& workspace) { write_file(workspace / ".tavrins" / "imports", "x"); };
    auto out = import_ra_micro_track_a(*runtime_, req("failing", source, RaMicroImportSourceKindDto::Folder), seams);
    ASSERT_FALSE(out);
    EXPECT_EQ(out.error().kind, Kind::Internal);
    EXPECT_TRUE(out.error().message.starts_with("create import metadata dir: ")) << out.error().message;
    EXPECT_EQ(row_count(), 0);
    EXPECT_FALSE(fs::exists(workspace_root("failing")));
    expect_no_leftovers();
}

TEST_F(RaMicroImport, AnIdInUseFailsOnlyOnceTheExportIsStaged) {
    const fs::path source = office_export();
    ASSERT_TRUE(call(std::string(kCommand), request("twice", source, "folder")).resolved);
    EXPECT_EQ(call(std::string(kCommand), request("twice", source, "folder")).json(), R"({"kind":"conflict"})");
    EXPECT_EQ(call(std::string(kCommand), request("not/one", source, "folder")).json(), R"({"kind":"forbidden"})");
    EXPECT_EQ(row_count(), 1);
    expect_no_leftovers();
}

TEST(ImportStaging, MakesPrivateFoldersAndGivesUpAfterAHundredTakenNames) {
    testing::TempDir dir;
    const fs::path root = dir.path() / "import-staging";
    std::vector<platform::LockedFolder> locked;
    for (int attempt = 0; attempt < 99; ++attempt) {
        auto made = create_import_staging_dir(root, kStagingPrefix, 42, 1700);
        ASSERT_TRUE(made.has_value());
        locked.push_back(std::move(*made));
    }
    auto last = create_import_staging_dir(root, kStagingPrefix, 42, 1700);
    ASSERT_TRUE(last.has_value());
    EXPECT_EQ(last->path().filename(), "tavrins-s01-ra-micro-42-1700-99");
    EXPECT_EQ(fs::status(last->path()).permissions(), fs::perms::owner_all);
    EXPECT_EQ(fs::status(root).permissions(), fs::perms::owner_all);
    EXPECT_EQ(create_import_staging_dir(root, kStagingPrefix, 42, 1700).error(), wire::IpcErrorDto::conflict());
    EXPECT_TRUE(create_import_staging_dir(root, kStagingPrefix, 42, 1701).has_value());
    // Dropping a staging folder removes it; the refused attempts left nothing.
    const fs::path gone = last->path();
    last = std::unexpected(wire::IpcErrorDto::conflict());
    EXPECT_FALSE(fs::exists(gone));
    EXPECT_EQ(testing::entries_of(root).size(), 99u);
}

TEST(ImportStaging, ANewStagingRootIsOnTheDiskBeforeTheFirstImportGoesOn) {
    // Every staging folder stands in it, and a start after a power cut finds
    // a dead import's folder only through its entry in the data folder.
    testing::TempDir dir;
    const fs::path data = dir.path() / "data";
    fs::create_directory(data);
    const fs::path root = data / "import-staging";
    platform::WriteRecorder recorder;
    std::optional<platform::LockedFolder> staging;
    {
        const platform::RecordingScope scope(recorder);
        auto made = create_import_staging_dir(root, kStagingPrefix, 42, 1700);
        ASSERT_TRUE(made.has_value());
        staging.emplace(std::move(*made));
    }
    const auto events = recorder.events();
    EXPECT_TRUE(std::ranges::any_of(events, [&](const auto& e) { return testing::covers(e, root); }))
        << testing::shown(events);
    EXPECT_EQ(testing::unflushed(events), "");
}

constexpr std::string_view kChildStoreVariable = "TAVRINS_IMPORT_CHILD_STORE";

// The child: imports <dir>/home/export into the store the parent made, and
// stops for ever once the export is staged, to be killed there.
TEST(ImportCrashChild, StagesAndWaits) {
    const char* store = std::getenv(kChildStoreVariable.data());
    if (store == nullptr) GTEST_SKIP() << "only run as the crash test's child";
    auto runtime = runtime::initialize_app_runtime(store);
    if (!runtime) std::_Exit(2);
    const fs::path dir = fs::path(store).parent_path().parent_path();
    ImportSeams seams;
    seams.after_read = [&] {
        write_file(dir / "child-staged", "");
        for (;;) ::pause();
    };
    const RaMicroImportReq req{"killed", "Akte Meier", (dir / "home" / "export").string(),
                               RaMicroImportSourceKindDto::Folder, std::nullopt};
    (void)import_ra_micro_track_a(**runtime, req, seams);
    std::_Exit(3);
}

// What a kill during an import leaves: its staging folder, whose lock died
// with the process. The next start removes it, and only it: a live import's
// folder and anything else in the staging root stay.
TEST_F(RaMicroImport, AStartAfterAKilledImportRemovesItsStagingFolder) {
    (void)office_export();
    const pid_t child =
        testing::start_child_test("ImportCrashChild.StagesAndWaits", kChildStoreVariable, store_root().string());
    ASSERT_GT(child, 0);
    testing::wait_for_marker(dir_.path() / "child-staged");
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    ASSERT_TRUE(fs::exists(dir_.path() / "child-staged")) << "the child never staged its export";
    const auto left = testing::entries_of(staging_root());
    ASSERT_EQ(left.size(), 1u);
    ASSERT_TRUE(left[0].starts_with(kStagingPrefix));
    EXPECT_TRUE(fs::exists(staging_root() / left[0] / "a.pdf"));

    auto live = create_import_staging_dir(staging_root(), kStagingPrefix, 7, 7);
    ASSERT_TRUE(live.has_value());
    write_file(staging_root() / "not-staging.txt", "kept");
    restart();
    EXPECT_EQ(testing::entries_of(staging_root()),
              (std::vector<std::string>{"not-staging.txt", live->path().filename().string()}));
    EXPECT_EQ(row_count(), 0);
}

constexpr std::string_view kKillVariable = "TAVRINS_IMPORT_KILL";

// The child: "<workspace id>:<store root>". Imports <dir>/home/export,
// marking when the export has been read, and exits.
TEST(ImportCrashChild, ImportsOnce) {
    const char* spec = std::getenv(kKillVariable.data());
    if (spec == nullptr) GTEST_SKIP() << "only run as the crash test's child";
    const std::string text(spec);
    const fs::path store = text.substr(text.find(':') + 1);
    auto runtime = runtime::initialize_app_runtime(store);
    if (!runtime) std::_Exit(2);
    const fs::path dir = store.parent_path().parent_path();
    ImportSeams seams;
    seams.after_read = [&] { write_file(dir / "child-read", ""); };
    const RaMicroImportReq req{text.substr(0, text.find(':')), "Akte Meier", (dir / "home" / "export").string(),
                               RaMicroImportSourceKindDto::Folder, std::nullopt};
    std::_Exit(import_ra_micro_track_a(**runtime, req, seams) ? 0 : 3);
}

// Kills anywhere from the end of the read to the end of the import: after
// the next start the workspace is listed with its whole batch record, or
// neither it nor its folder exists.
TEST_F(RaMicroImport, AKilledImportIsListedWithItsRecordOrNotAtAll) {
    const auto runs = testing::crash_runs(6);
    ASSERT_TRUE(runs.has_value()) << runs.error();
    const fs::path source = folder("export");
    // A record of many entries takes a while to write.
    for (int i = 0; i < 2000; ++i) write_file(source / fmt::format("akte-{:04}.pdf", i), "%PDF-");
    const auto spec = [&](std::string_view id) { return fmt::format("{}:{}", id, store_root().string()); };
    const fs::path marker = dir_.path() / "child-read";
    const auto span = testing::time_child_test("ImportCrashChild.ImportsOnce", kKillVariable, spec("timed"), marker);
    ASSERT_TRUE(span.has_value()) << "the child's import failed";
    std::mt19937 random(tavrins::testing::test_seed());
    std::uniform_int_distribution<long> delay_us(0, span->count());
    int listed = 0;
    for (int run = 0; run < *runs; ++run) {
        const std::string id = fmt::format("killed-{}", run);
        fs::remove(marker);
        ASSERT_TRUE(testing::kill_child_test_after("ImportCrashChild.ImportsOnce", kKillVariable, spec(id), marker,
                                                   std::chrono::microseconds(delay_us(random))));
        restart();
        const fs::path record = workspace_root(id) / ".tavrins" / "imports" / (id + "-ra-micro-import.json");
        const auto listing = call("workspace_list", "null").json();
        if (runtime::load_workspace_row(*runtime_, id)) {
            ++listed;
            EXPECT_NE(listing.find(fmt::format(R"("{}")", id)), std::string::npos) << "run " << run;
            const auto written = wire::parse_json(read_file(record));
            ASSERT_TRUE(written.has_value()) << "run " << run << ": no whole batch record";
            EXPECT_EQ(written->find("entries")->as_array().size(), 2000u) << "run " << run;
        } else {
            EXPECT_EQ(listing.find(fmt::format(R"("{}")", id)), std::string::npos) << "run " << run;
            EXPECT_FALSE(fs::exists(workspace_root(id))) << "run " << run;
        }
    }
    std::cout << fmt::format("{} kills, {} imports listed with their record, {} gone\n", *runs, listed, *runs - listed);
}

TEST(ImportEntries, ChecksPathsAndClassifiesNames) {
    for (const std::string_view refused :
         {"", "/a", "a\\b", "a//b", "a/", "./a", "a/./b", "a/../b", "..", "C:/a", "a:b", "a/C:b"})
        EXPECT_FALSE(validate_archive_path(refused)) << refused;
    EXPECT_FALSE(validate_archive_path(std::string_view("a\0b", 3)));
    for (const std::string_view accepted : {"a", "a/b.pdf", "a b/c.pdf", ".hidden/x.pdf"})
        EXPECT_TRUE(validate_archive_path(accepted)) << accepted;

    const std::vector<std::pair<std::string_view, std::optional<std::string_view>>> names = {
        {"Scan.TIFF", std::nullopt},     {"brief.DOCX", std::nullopt},         {".pdf", std::nullopt},
        {"Akte/x.eml", std::nullopt},    {"daten.MDB", "unsupported_sidecar"}, {"notes.odt", "unrecognized_file"},
        {"README", "unrecognized_file"}, {"ab", "unrecognized_file"},          {"a.pdf/b", "unrecognized_file"},
    };
    for (const auto& [name, reason] : names) EXPECT_EQ(classify_import_file(name), reason) << name;
    EXPECT_TRUE(is_zip_name("Anlagen.ZIP"));
    EXPECT_FALSE(is_zip_name("zip"));
    EXPECT_EQ(content_hash_text("abc"), "tavrins-s01:3:e71fa2190541574b");
    EXPECT_EQ(content_hash_text(""), "tavrins-s01:0:cbf29ce484222325");
}

}  // namespace
}  // namespace tavrins::app::ra_micro_import
