/*
 * Reads every listed file of a tree in sorted path order through one hasher, giving a reference
 * for the whole tree and each file's size. The first failure ends the run without a partial
 * result.
 */
#include "tavrins/versioning/file_tree.hpp"

#include <array>
#include <utility>

#include "digest.hpp"
#include "tree_io.hpp"

namespace tavrins::versioning {
namespace fs = std::filesystem;

using namespace detail;  // the shared tree reads

std::expected<TreeFingerprint, VersioningError> fingerprint_tree(const fs::path& root) {
    constexpr std::size_t kChunk = 8192;
    std::vector<fs::path> paths;
    if (auto listed = list_tree_files(root, root, paths); !listed) return std::unexpected(listed.error());
    // The reference depends on the order files are hashed in, and a directory listing promises
    // none.
    sort_tree_paths(paths);

    auto hasher = TreeRefHasher::start();
    if (!hasher) return std::unexpected(hasher.error());
    TreeFingerprint fingerprint;
    fingerprint.files.reserve(paths.size());
    std::array<char, kChunk> buffer{};
    for (fs::path& relative : paths) {
        hasher->begin_file(relative);
        auto fd = open_for_reading(root / relative);
        if (!fd) return std::unexpected(fd.error());
        std::uint64_t size = 0;
        for (;;) {
            auto n = read_up_to(fd->get(), buffer.data(), buffer.size(), root / relative);
            if (!n) return std::unexpected(n.error());
            if (*n == 0) break;
            hasher->bytes({buffer.data(), *n});
            // Counts the bytes that were hashed, so size and reference agree even if the file
            // changes during the read.
            size += *n;
        }
        hasher->end_file();
        // The path is moved only here, after its last use in opening and reading.
        fingerprint.files.push_back({std::move(relative), size});
    }
    fingerprint.ref = hasher->finish();
    return fingerprint;
}

std::expected<std::string, VersioningError> file_tree_ref(const fs::path& root) {
    auto fingerprint = fingerprint_tree(root);
    if (!fingerprint) return std::unexpected(fingerprint.error());
    return std::move(fingerprint->ref);
}

}  // namespace tavrins::versioning
