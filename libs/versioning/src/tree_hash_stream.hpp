#pragma once
// The reference's SHA-1 stream over a tree's files, fed as they are read in
// path order: started at the first file, or resumed from a state a stat
// cache kept, with the resumes for the next stat cache kept along it.
//
// Every fingerprint of a tree goes through it: the read of a source tree,
// the read back of a staged restore and the first snapshot of a new copy.

#include <cstddef>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "digest.hpp"
#include "tavrins/versioning/error.hpp"
#include "tavrins/versioning/tree_stat_cache.hpp"
#include "tree_scan.hpp"

namespace tavrins::versioning::detail {

class TreeHashStream {
public:
    // The stream from the first file.
    [[nodiscard]] static std::expected<TreeHashStream, VersioningError> start();

    // Goes on from `from`, one of `kept` (a stat cache's resumes), with the
    // resumes of `kept` up to it: they stand for the same stream. Without
    // `from`, or when it holds no state this machine's SHA-1 could have
    // written, the stream starts at the first file.
    [[nodiscard]] static std::expected<TreeHashStream, VersioningError> resume_or_start(
        std::span<const HashResume> kept, const HashResume* from);

    // The index of the first file the stream still has to be fed.
    [[nodiscard]] std::size_t first_file() const { return first_file_; }

    // Reads `paths[first_file()...]` (below `root`, components joined by
    // "/") once each, in order, into the stream. `also` is read_in_order's
    // callbacks without `begin_file` and `bytes`, which are the stream's;
    // its indices are those of `paths`. `end_file` runs after the stream took
    // the file's end. A file whose read found it vanished adds nothing: the
    // stream goes on from where it stood before the file, as for a tree
    // without it, and the resumes kept count the files without it too.
    [[nodiscard]] std::expected<void, VersioningError> read(const std::filesystem::path& root,
                                                            std::span<const std::string_view> paths,
                                                            const OrderedReadCallbacks& also,
                                                            unsigned readers = kReadThreads);

    // The reference, once every file went in.
    [[nodiscard]] std::string finish() { return hasher_.finish(); }

    // The resumes kept: those gone on from, then those kept along the read.
    [[nodiscard]] std::vector<HashResume> take_resumes() { return std::move(resumes_); }

private:
    TreeHashStream(TreeRefHasher hasher, std::size_t first_file, std::vector<HashResume> resumes)
        : hasher_(std::move(hasher)), first_file_(first_file), resumes_(std::move(resumes)) {}

    TreeRefHasher hasher_;
    std::size_t first_file_ = 0;
    std::vector<HashResume> resumes_;
    // Where the stream stood before the file being read, and how many
    // vanished files it has left out so far.
    std::optional<TreeRefHasher> before_file_;
    std::size_t left_out_ = 0;
};

}  // namespace tavrins::versioning::detail
