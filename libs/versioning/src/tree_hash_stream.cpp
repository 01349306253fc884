/*
 * Feeds a tree's files, read in order, into one running reference hash that can go on from a saved
 * state instead of the first file. Resumes are collected before files begin, and a file that
 * vanishes is taken out of the hash again. The caller's callbacks run alongside, with indexes
 * counted over the whole tree.
 */
#include "tree_hash_stream.hpp"

#include <optional>
#include <utility>

namespace tavrins::versioning::detail {

std::expected<TreeHashStream, VersioningError> TreeHashStream::start() {
    auto hasher = TreeRefHasher::start();
    if (!hasher) return std::unexpected(hasher.error());
    return TreeHashStream(std::move(*hasher), 0, {});
}

// `from` must be null or point into `kept`, as its index is found by pointer arithmetic: for
// &kept[2], the first three resumes are retained. A state that cannot be resumed falls back to a
// fresh start.
std::expected<TreeHashStream, VersioningError> TreeHashStream::resume_or_start(std::span<const HashResume> kept,
                                                                               const HashResume* from) {
    if (from == nullptr) return start();
    std::optional<TreeRefHasher> hasher = TreeRefHasher::resume(from->state);
    if (!hasher) return start();
    const auto through = kept.begin() + (from - kept.data()) + 1;
    return TreeHashStream(std::move(*hasher), from->file, std::vector<HashResume>(kept.begin(), through));
}

std::expected<void, VersioningError> TreeHashStream::read(const std::filesystem::path& root,
                                                          std::span<const std::string_view> paths,
                                                          const OrderedReadCallbacks& also, unsigned readers) {
    const std::size_t first = first_file_;
    // read_in_order counts from the first file it reads; the callers count
    // from the tree's first.
    const auto shifted = [first]<class F>(const F& callback) -> F {
        // An absent callback stays absent instead of becoming a wrapper that would call an empty
        // function.
        if (!callback) return nullptr;
        return [&callback, first](std::size_t i, auto&&... rest) {
            return callback(first + i, std::forward<decltype(rest)>(rest)...);
        };
    };
    const OrderedReadCallbacks callbacks{
        .ready = shifted(also.ready),
        .wants_digest =
            also.wants_digest ? shifted(also.wants_digest) : [](std::size_t, const FileStat&) { return false; },
        .begin_file =
            [&](std::size_t i) {
                // Resumes count only files that went into the hash: with `first` 10, `i` 5 and two
                // files vanished, this is file 13.
                hasher_.keep_resume(first + i - left_out_, resumes_);
                // Saved before the path is hashed, so restoring it undoes both the path and any
                // bytes already fed.
                before_file_ = hasher_;
                hasher_.begin_file_joined(paths[first + i]);
            },
        .bytes = [&](std::string_view bytes) { hasher_.bytes(bytes); },
        .end_file =
            [&](std::size_t i, const FileRead& read) {
                if (read.vanished) {
                    hasher_ = *before_file_;
                    ++left_out_;
                } else {
                    hasher_.end_file();
                }
                if (also.end_file) also.end_file(first + i, read);
            },
        .open_copy = shifted(also.open_copy),
        .write_copy = shifted(also.write_copy),
        .close_copy = shifted(also.close_copy),
        .after_read = shifted(also.after_read),
        .watch_writers = also.watch_writers,
    };
    return read_in_order(root, paths.subspan(first), callbacks, readers);
}

}  // namespace tavrins::versioning::detail
