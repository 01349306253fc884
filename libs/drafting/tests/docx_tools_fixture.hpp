// The brief that the export is checked with by other programs, exported into
// a folder of the test's own.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tavrins/drafting/brief_layout.hpp"
#include "tavrins/drafting/docx_export.hpp"
#include "tavrins/testing/temp_dir.hpp"

namespace tavrins::drafting {

// Markup characters, quotes, umlauts, a tab and the two formatted sections.
inline DraftArtifact sample_artifact() {
    DraftArtifact a;
    a.artifact_id = "draft:t-1:p-2";
    a.workspace_id = "ws1";
    a.sections = {{"sachverhalt", "Der Kläger & die Beklagte <schließen> \"Verträge\"\nZweite\tZeile", {"c"}, "r", {}},
                  {"antraege", "Die Beklagte zu verurteilen\nKosten", {}, "r", {}},
                  {"beweis", "Zeugin M.", {}, "r", {}}};
    return a;
}

inline std::string read_all(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// The sample's export as "brief.docx" in a fresh folder.
class DocxExportFolder : public ::testing::Test {
protected:
    void SetUp() override {
        paragraphs_ = brief_paragraphs(sample_artifact(), zpo_schriftsatz_skeleton());
        package_ = build_docx_parts(sample_artifact(), zpo_schriftsatz_skeleton());
        container_ = *write_stored_zip(package_.parts);
        std::ofstream(dir_.path() / "brief.docx", std::ios::binary) << container_;
    }

    std::filesystem::path path(const std::string& name) const { return dir_.path() / name; }

    testing::TempDir dir_;
    std::vector<std::string> paragraphs_;
    DocxPackage package_;
    std::string container_;
};

}  // namespace tavrins::drafting
