/*
 * Builds the store's errors and renders them as text. Each factory pairs a kind with a detail; the
 * io ones also keep the error code and, when given a path, the place it concerns. message() later
 * picks the wording by kind.
 */
#include "tavrins/versioning/error.hpp"

#include <cerrno>

#include <fmt/format.h>

#include "tavrins/store/shown_path.hpp"

namespace tavrins::versioning {

VersioningError VersioningError::io(std::error_code code) { return {Kind::Io, code.message(), code}; }

VersioningError VersioningError::io(std::error_code code, const std::filesystem::path& path, std::string_view at) {
    std::string where = store::shown_path(path);
    // A rename passes "to" and its target as `at`, so the place reads as source, "to", target; an
    // empty `at` adds no trailing space.
    if (!at.empty()) where = fmt::format("{} {}", where, at);
    return {Kind::Io, code.message(), code, std::move(where)};
}

// Call it straight after the failed system call: any call between may overwrite errno.
VersioningError VersioningError::io_from_errno(const std::filesystem::path& path) {
    return io(std::error_code(errno, std::generic_category()), path);
}

VersioningError VersioningError::io_renaming_from_errno(const std::filesystem::path& from,
                                                        const std::filesystem::path& to) {
    // Saved before the paths are formatted, since that work may itself change errno.
    const std::error_code code(errno, std::generic_category());
    return io(code, from, fmt::format("to {}", store::shown_path(to)));
}

VersioningError VersioningError::json(std::string reader_text) { return {Kind::Json, std::move(reader_text)}; }

VersioningError VersioningError::repository_init(std::string library_text) {
    return {Kind::RepositoryInit, std::move(library_text)};
}

VersioningError VersioningError::repository_open(std::string library_text) {
    return {Kind::RepositoryOpen, std::move(library_text)};
}

VersioningError VersioningError::hash(std::string digest_hex) { return {Kind::Hash, std::move(digest_hex)}; }

VersioningError VersioningError::invalid_layout(std::string message) {
    return {Kind::InvalidLayout, std::move(message)};
}

std::string VersioningError::message() const {
    switch (kind_) {
        case Kind::Io:
            // An error built from a code alone has no place, so the text stops after the detail.
            if (where_.empty()) return fmt::format("versioning io error: {}", detail_);
            return fmt::format("versioning io error: {}: {}", detail_, where_);
        case Kind::Json:
            return fmt::format("versioning json error: {}", detail_);
        case Kind::RepositoryInit:
            return fmt::format("{} init error: {}", kRepositoryLibraryName, detail_);
        case Kind::RepositoryOpen:
            return fmt::format("{} open error: {}", kRepositoryLibraryName, detail_);
        case Kind::Hash:
            return fmt::format("{} hash error: Detected SHA-1 collision attack with digest {}", kRepositoryLibraryName,
                               detail_);
        case Kind::InvalidLayout:
            return fmt::format("invalid versioning layout: {}", detail_);
    }
    // Reached when `kind_` matches no case above: the bare detail is returned without a prefix.
    return detail_;
}

}  // namespace tavrins::versioning
