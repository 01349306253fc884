// The one error of every versioning operation, and the refusals of the
// inputs that reach versioning as the user gave them.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

namespace tavrins::versioning {

// The name this system gives the git repository library at the start of the
// repository and hash messages.
inline constexpr std::string_view kRepositoryLibraryName = "libgit2";

class VersioningError {
public:
    enum class Kind : std::uint8_t { Io, Json, RepositoryInit, RepositoryOpen, Hash, InvalidLayout };

    // A failure that concerns no one file (memory ran out).
    static VersioningError io(std::error_code code);
    // A file-system failure on `path`, which the message names after the
    // system's text (store::shown_path), with `at` after it where a place
    // inside the file is known ("line 3").
    static VersioningError io(std::error_code code, const std::filesystem::path& path, std::string_view at = {});
    // The current `errno` as an `Io` error on `path`.
    static VersioningError io_from_errno(const std::filesystem::path& path);
    // The current `errno` as an `Io` error of renaming `from` to `to`, naming both.
    static VersioningError io_renaming_from_errno(const std::filesystem::path& from, const std::filesystem::path& to);
    static VersioningError json(std::string reader_text);
    static VersioningError repository_init(std::string library_text);
    static VersioningError repository_open(std::string library_text);
    // `digest_hex`: the digest the SHA-1 computation reports, lowercase hex.
    static VersioningError hash(std::string digest_hex);
    static VersioningError invalid_layout(std::string message);

    [[nodiscard]] Kind kind() const { return kind_; }
    // The payload: the system text of an `Io` error, the reader's text, the
    // library's text, the digest or the layout message.
    [[nodiscard]] const std::string& detail() const { return detail_; }
    [[nodiscard]] std::error_code io_code() const { return code_; }
    // Which file or folder an `Io` error concerns, as the message shows it;
    // empty when it concerns none.
    [[nodiscard]] const std::string& where() const { return where_; }

    // The fixed text form, such as "versioning io error: No such file or
    // directory", followed for an `Io` error by ": " and where().
    [[nodiscard]] std::string message() const;

    bool operator==(const VersioningError&) const = default;

private:
    VersioningError(Kind kind, std::string detail, std::error_code code = {}, std::string where = {})
        : kind_(kind), detail_(std::move(detail)), code_(code), where_(std::move(where)) {}

    Kind kind_;
    std::string detail_;
    std::error_code code_;
    std::string where_;
};

// An input versioning refuses before it reads or writes anything. It is not
// a `VersioningError`: nothing failed, and the page is told only which
// refusal it was.
enum class VersioningRefusal : std::uint8_t {
    ReviewPath,          // `validate_review_path`
    BlankCheckpointRef,  // `resolve_checkpoint_ref`: nothing is left after trimming
};

}  // namespace tavrins::versioning
