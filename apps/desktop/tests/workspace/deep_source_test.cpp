// A source that holds a path deeper than the managed copy or its snapshot
// can keep (3,999 bytes below the source, so that the store's longer prefix
// passes the system's limit on a whole path): the matter is refused with an
// answer that names the file's folders after the system's text, and nothing
// of it is left, whether it came as a folder, as an import folder or as an
// import archive.
#include <string>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "ra_micro_import/import.hpp"
#include "ra_micro_zip_support.hpp"
#include "workspace/create.hpp"
#include "workspace_fixture.hpp"

namespace tavrins::testing {
namespace {

using app::ra_micro_import::RaMicroImportReq;
using app::ra_micro_import::RaMicroImportSourceKindDto;

// Nineteen folders of 200 bytes and a 180-byte document name: 3,999 bytes
// in all.
std::string deep_relative_path() {
    std::string path;
    for (int i = 0; i < 19; ++i) path += fmt::format("{:02}{}/", i, std::string(198, 'o'));
    path += std::string(176, 'f') + ".pdf";
    return path;
}

class DeepSource : public WorkspaceFixture {
protected:
    // The answer must be internal, name the file's first folder after the
    // system's "File name too long", and leave no row, no workspace folder
    // and no staging folder behind.
    void expect_refused_naming_it(const wire::IpcErrorDto& error, std::string_view id) {
        EXPECT_EQ(error.kind, wire::IpcErrorDto::Kind::Internal);
        const std::string& message = error.message;
        const std::size_t named = message.find("File name too long: ");
        ASSERT_NE(named, std::string::npos) << message.substr(0, 300);
        EXPECT_NE(message.find(kFirstFolder, named), std::string::npos) << message.substr(0, 300);
        EXPECT_FALSE(fs::exists(workspace_root(id))) << id;
        EXPECT_EQ(row_count(), 0);
        const fs::path staging = store_root().parent_path() / "import-staging";
        if (fs::exists(staging)) {
            EXPECT_TRUE(fs::is_empty(staging));
        }
    }

    const std::string relative = deep_relative_path();
    const std::string kFirstFolder = "00" + std::string(198, 'o');
};

TEST_F(DeepSource, IsRefusedNamingTheFileByEveryRoute) {
    ASSERT_EQ(relative.size(), 3999u);
    const fs::path source = folder("deep");
    write_file(source / "brief.pdf", "%PDF-brief");
    write_file(source / relative, "%PDF-deep");
    write_file(folder("zip") / "export.zip", stored_zip({{"brief.pdf", "%PDF-brief"}, {relative, "%PDF-deep"}}));

    auto created = app::workspace::create_managed_workspace(*runtime_, {"deep", "Akte", source, source, false});
    ASSERT_FALSE(created.has_value());
    expect_refused_naming_it(created.error(), "deep");

    const struct {
        const char* id;
        fs::path source;
        RaMicroImportSourceKindDto kind;
    } imports[] = {
        {"deep-folder", source, RaMicroImportSourceKindDto::Folder},
        {"deep-zip", folder("zip") / "export.zip", RaMicroImportSourceKindDto::Zip},
    };
    for (const auto& i : imports) {
        SCOPED_TRACE(i.id);
        auto imported = app::ra_micro_import::import_ra_micro_track_a(
            *runtime_, RaMicroImportReq{i.id, "Akte", i.source.string(), i.kind, std::nullopt});
        ASSERT_FALSE(imported.has_value());
        expect_refused_naming_it(imported.error(), i.id);
    }
}

}  // namespace
}  // namespace tavrins::testing
