// The one error of every versioning operation, and the refusals of the
// inputs that reach versioning as the user gave them.
#pragma once

#include <cstdint>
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

    static VersioningError io(std::error_code code);
    // The same, saying where: "<where>: <system text>".
    static VersioningError io(std::error_code code, std::string_view where);
    // The current `errno` as an `Io` error.
    static VersioningError io_from_errno();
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

    // The fixed text form, such as "versioning io error: No such file or directory".
    [[nodiscard]] std::string message() const;

    bool operator==(const VersioningError&) const = default;

private:
    VersioningError(Kind kind, std::string detail, std::error_code code = {})
        : kind_(kind), detail_(std::move(detail)), code_(code) {}

    Kind kind_;
    std::string detail_;
    std::error_code code_;
};

// An input versioning refuses before it reads or writes anything. It is not
// a `VersioningError`: nothing failed, and the page is told only which
// refusal it was.
enum class VersioningRefusal : std::uint8_t {
    ReviewPath,          // `validate_review_path`
    BlankCheckpointRef,  // `resolve_checkpoint_ref`: nothing is left after trimming
};

}  // namespace tavrins::versioning
