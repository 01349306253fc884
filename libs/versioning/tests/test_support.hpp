// Real folders in temporary directories for the versioning tests.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "tavrins/testing/files.hpp"
#include "tavrins/testing/inode_flags.hpp"
#include "tavrins/testing/temp_dir.hpp"
#include "tavrins/versioning/store.hpp"
#include "tavrins/versioning/tree_digests.hpp"
#include "tavrins/versioning/tree_removal.hpp"

namespace tavrins::versioning::testing {

using tavrins::testing::InodeFlagGuard;
using tavrins::testing::read_file;
using tavrins::testing::TempDir;
using tavrins::testing::write_file;

// Every file below `root` with its bytes, in sorted relative-path text order
// (".tavrins" included, links reported as "-> target").
[[nodiscard]] std::vector<std::pair<std::string, std::string>> tree_contents(const std::filesystem::path& root);

// One fixed-size field of a digest manifest's entries, in this machine's
// byte order as the store writes it.
template <class T>
void append_field(std::string& raw, T value) {
    raw.append(reinterpret_cast<const char*>(&value), sizeof value);
}

// The file entries of a digest manifest as the store writes them, without
// the count before them.
[[nodiscard]] std::string manifest_file_entries(const TreeDigests& files);

// A digest manifest file around `raw`: the magic line, the size of `raw`,
// then `raw` compressed.
[[nodiscard]] std::string manifest_file(std::string_view raw, std::string_view magic = "tavrins-file-digests-1\n");

// Rewrites the digest manifest of snapshot `ref` in the form written before
// manifests recorded folders: its files only.
void write_files_only_manifest(const VersioningStore& store, const std::string& ref);

// Rewrites it in the form written before manifests recorded the folders'
// modes: its files and its folders.
void write_manifest_without_folder_modes(const VersioningStore& store, const std::string& ref);

// The replaced trees of `store` that are still waiting for (or resisted) removal.
[[nodiscard]] std::vector<std::filesystem::path> replaced_trees(const VersioningStore& store);

// A store opened at <temporary>/ws, whose managed source is ws/source.
class StoreTest : public ::testing::Test {
protected:
    void SetUp() override {
        auto opened = open_versioning_store(tmp.path() / "ws");
        ASSERT_TRUE(opened.has_value()) << opened.error().message();
        store = *opened;
    }
    TempDir tmp;
    VersioningStore store;
    std::filesystem::path source = tmp.path() / "ws" / "source";
    TreeRemoval removal;
};

}  // namespace tavrins::versioning::testing
