// Ed25519 signatures in the minisign layout.
//
// The public key is Base64 of a two-line text: an untrusted comment, then
// Base64 of "Ed" + 8-byte key id + 32-byte key. A signature is Base64 of a
// four-line text: an untrusted comment, Base64 of an algorithm tag + key id +
// 64-byte signature, a trusted comment, and Base64 of a 64-byte signature over
// the first signature followed by the trusted comment. Both signature forms
// are accepted: "Ed" signs the package itself, "ED" signs its BLAKE2b-512
// digest. The trusted comment's signature is always checked.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "self_update/error.hpp"

namespace tavrins::app::self_update {

using KeyId = std::array<std::uint8_t, 8>;

struct PublicKey {
    KeyId key_id{};
    std::array<std::uint8_t, 32> key{};
};

struct Signature {
    bool prehashed = false;  // "ED": signs the BLAKE2b-512 digest
    KeyId key_id{};
    std::array<std::uint8_t, 64> signature{};
    std::string trusted_comment;
    std::array<std::uint8_t, 64> global_signature{};
};

[[nodiscard]] std::expected<PublicKey, UpdateError> parse_public_key(std::string_view base64_text);
[[nodiscard]] std::expected<Signature, UpdateError> parse_signature(std::string_view base64_text);

// Strict Base64 with padding; nullopt on any other character or length.
[[nodiscard]] std::optional<std::string> decode_base64(std::string_view text);

// Follows a package as it streams in, then checks it against a signature.
class PackageVerifier {
public:
    PackageVerifier();
    ~PackageVerifier();
    PackageVerifier(const PackageVerifier&) = delete;
    PackageVerifier& operator=(const PackageVerifier&) = delete;

    void update(std::span<const char> chunk);
    // `package` is the file that received every chunk; the legacy form reads
    // it back (mapped, not copied), because it signs the whole content.
    [[nodiscard]] std::expected<void, UpdateError> finish(const PublicKey& key, const Signature& signature,
                                                          const std::filesystem::path& package);

private:
    struct Digest;
    std::unique_ptr<Digest> digest_;
};

}  // namespace tavrins::app::self_update
