#pragma once
// The one owner of OpenSSL digest contexts in the versioning code, and the
// one place that knows how a file tree's reference is hashed.

#include <openssl/evp.h>
#include <openssl/sha.h>

#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tavrins/versioning/error.hpp"
#include "tavrins/versioning/tree_digests.hpp"
#include "tavrins/versioning/tree_stat_cache.hpp"

namespace tavrins::versioning::detail {

struct DigestContextFree {
    void operator()(EVP_MD_CTX* ctx) const { EVP_MD_CTX_free(ctx); }
};
using DigestContext = std::unique_ptr<EVP_MD_CTX, DigestContextFree>;

// A context set up for `md`; running out of memory is the only failure.
[[nodiscard]] std::expected<DigestContext, VersioningError> start_digest(const EVP_MD* md);

inline void feed(EVP_MD_CTX* ctx, std::string_view bytes) { EVP_DigestUpdate(ctx, bytes.data(), bytes.size()); }

// The first 128 bits of a finished SHA-256, as a file's digest.
[[nodiscard]] FileDigest finish_file_digest(EVP_MD_CTX* sha256);

// The reference rule: for each file in path order its hash text, 0x00, its
// bytes, 0xFF, all through one SHA-1; the reference is the prefix and the
// digest in lowercase hex.
//
// The SHA-1 is OpenSSL's low-level one, the only one whose state can be
// taken out and put back: a later fingerprint of a tree whose first files
// are unchanged goes on from where the stream stood after them.
class TreeRefHasher {
public:
    [[nodiscard]] static std::expected<TreeRefHasher, VersioningError> start();
    // Goes on from a state `state()` gave; nothing when it is no such state.
    [[nodiscard]] static std::optional<TreeRefHasher> resume(const TreeHashState& state);

    // A file's path as it is hashed (tree_path_hash_text), then 0x00.
    void begin_file_text(std::string_view hash_text);
    void begin_file(const std::filesystem::path& relative);
    // The same for a relative path given as its components joined by "/".
    void begin_file_joined(std::string_view joined);
    void bytes(std::string_view chunk);
    void end_file();
    // Before file `file`'s hash text: adds where the stream stands to
    // `resumes` once it has moved kHashResumeEvery bytes on since it started
    // or resumed, or since the last resume added.
    void keep_resume(std::uint64_t file, std::vector<HashResume>& resumes);
    [[nodiscard]] std::string finish();

private:
    TreeRefHasher() = default;
    void feed_sha1(std::string_view bytes);
    [[nodiscard]] std::uint64_t fed() const;
    SHA_CTX sha1_{};
    std::uint64_t last_resume_at_ = 0;
};

}  // namespace tavrins::versioning::detail
