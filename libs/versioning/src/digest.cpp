#include "digest.hpp"

#include <algorithm>
#include <array>
#include <cstring>
#include <system_error>
#include <tuple>

#include <fmt/format.h>

#include "tavrins/platform/text.hpp"
#include "tavrins/versioning/file_tree.hpp"

namespace tavrins::versioning::detail {

std::expected<DigestContext, VersioningError> start_digest(const EVP_MD* md) {
    DigestContext ctx(EVP_MD_CTX_new());
    if (!ctx || EVP_DigestInit_ex(ctx.get(), md, nullptr) != 1) {
        return std::unexpected(VersioningError::io(std::make_error_code(std::errc::not_enough_memory)));
    }
    return ctx;
}

FileDigest finish_file_digest(EVP_MD_CTX* sha256) {
    std::array<unsigned char, EVP_MAX_MD_SIZE> full{};
    unsigned int size = 0;
    EVP_DigestFinal_ex(sha256, full.data(), &size);
    FileDigest digest{};
    std::copy_n(full.begin(), digest.size(), digest.begin());
    return digest;
}

// SHA1_Init and its kin are deprecated in favour of EVP, which has no way to
// take a digest's state out; they stay in OpenSSL 3 and use the same code.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"

static_assert(sizeof(SHA_CTX) == std::tuple_size_v<TreeHashState>);

std::expected<TreeRefHasher, VersioningError> TreeRefHasher::start() {
    // OpenSSL's SHA-1 gives the same digests as a collision-detecting SHA-1
    // but cannot detect a collision attack; take_snapshot makes up for that
    // where it matters, before a stored snapshot is trusted by its name.
    TreeRefHasher hasher;
    if (SHA1_Init(&hasher.sha1_) != 1) {
        return std::unexpected(VersioningError::io(std::make_error_code(std::errc::not_enough_memory)));
    }
    return hasher;
}

std::optional<TreeRefHasher> TreeRefHasher::resume(const TreeHashState& state) {
    TreeRefHasher hasher;
    std::memcpy(&hasher.sha1_, state.data(), state.size());
    // A partial block is always shorter than a block.
    if (hasher.sha1_.num >= SHA_CBLOCK) return std::nullopt;
    hasher.last_resume_at_ = hasher.fed();
    return hasher;
}

void TreeRefHasher::feed_sha1(std::string_view bytes) { SHA1_Update(&sha1_, bytes.data(), bytes.size()); }

void TreeRefHasher::bytes(std::string_view chunk) { feed_sha1(chunk); }

void TreeRefHasher::keep_resume(std::uint64_t file, std::vector<HashResume>& resumes) {
    if (fed() - last_resume_at_ < kHashResumeEvery) return;
    HashResume& resume = resumes.emplace_back();
    resume.file = file;
    std::memcpy(resume.state.data(), &sha1_, resume.state.size());
    last_resume_at_ = fed();
}

std::uint64_t TreeRefHasher::fed() const {
    // The length is kept in bits, split over two words.
    return ((static_cast<std::uint64_t>(sha1_.Nh) << 32) | sha1_.Nl) / 8;
}

std::string TreeRefHasher::finish() {
    std::array<unsigned char, SHA_DIGEST_LENGTH> digest{};
    SHA1_Final(digest.data(), &sha1_);
    std::string ref(kFileTreeRefPrefix);
    ref.reserve(ref.size() + digest.size() * 2);
    for (const unsigned char byte : digest) fmt::format_to(std::back_inserter(ref), "{:02x}", byte);
    return ref;
}

#pragma GCC diagnostic pop

void TreeRefHasher::begin_file_text(std::string_view hash_text) {
    constexpr char kPathEnd = 0x00;
    feed_sha1(hash_text);
    feed_sha1({&kPathEnd, 1});
}

void TreeRefHasher::begin_file(const std::filesystem::path& relative) {
    begin_file_text(tree_path_hash_text(relative));
}

void TreeRefHasher::begin_file_joined(std::string_view joined) {
    // Valid UTF-8 is hashed as it stands but for its separators, without
    // building the text; anything else takes the replacement of invalid parts.
    if (!platform::is_valid_utf8(joined)) return begin_file(std::filesystem::path(std::string(joined)));
    constexpr char kSeparator = '\\';
    constexpr char kPathEnd = 0x00;
    for (std::size_t begin = 0;;) {
        const std::size_t end = joined.find('/', begin);
        feed_sha1(joined.substr(begin, end == std::string_view::npos ? end : end - begin));
        if (end == std::string_view::npos) break;
        feed_sha1({&kSeparator, 1});
        begin = end + 1;
    }
    feed_sha1({&kPathEnd, 1});
}

void TreeRefHasher::end_file() {
    constexpr char kFileEnd = static_cast<char>(0xFF);
    feed_sha1({&kFileEnd, 1});
}

}  // namespace tavrins::versioning::detail
