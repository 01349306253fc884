#include "digest.hpp"

#include <algorithm>
#include <array>
#include <system_error>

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

std::expected<TreeRefHasher, VersioningError> TreeRefHasher::start() {
    // OpenSSL's SHA-1 gives the same digests as a collision-detecting SHA-1
    // but cannot detect a collision attack; take_snapshot makes up for that
    // where it matters, before a stored snapshot is trusted by its name.
    auto sha1 = start_digest(EVP_sha1());
    if (!sha1) return std::unexpected(sha1.error());
    return TreeRefHasher(std::move(*sha1));
}

void TreeRefHasher::begin_file_text(std::string_view hash_text) {
    constexpr char kPathEnd = 0x00;
    feed(sha1_.get(), hash_text);
    feed(sha1_.get(), {&kPathEnd, 1});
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
        feed(sha1_.get(), joined.substr(begin, end == std::string_view::npos ? end : end - begin));
        if (end == std::string_view::npos) break;
        feed(sha1_.get(), {&kSeparator, 1});
        begin = end + 1;
    }
    feed(sha1_.get(), {&kPathEnd, 1});
}

void TreeRefHasher::end_file() {
    constexpr char kFileEnd = static_cast<char>(0xFF);
    feed(sha1_.get(), {&kFileEnd, 1});
}

std::string TreeRefHasher::finish() {
    std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
    unsigned int size = 0;
    EVP_DigestFinal_ex(sha1_.get(), digest.data(), &size);
    std::string ref(kFileTreeRefPrefix);
    ref.reserve(ref.size() + size * 2);
    for (unsigned int i = 0; i < size; ++i) fmt::format_to(std::back_inserter(ref), "{:02x}", digest[i]);
    return ref;
}

}  // namespace tavrins::versioning::detail
