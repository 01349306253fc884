/*
 * Parses minisign keys and signatures and checks a package against them with OpenSSL. Each text is
 * unwrapped twice: `decode_base64` yields the inner text, `lines_of` splits it, and
 * `decode_base64` turns the key or signature line into bytes of a fixed length. `PackageVerifier`
 * hashes the chunks as they arrive, since it learns only in `finish` which signature form it has.
 * `finish` checks the digest or the mapped file, then the trusted comment, and both must pass. The
 * order is construct, `update` for each chunk, `finish` once.
 */
#include "self_update/minisign.hpp"

#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <vector>

#include <openssl/evp.h>

#include "tavrins/platform/read_open.hpp"

namespace tavrins::app::self_update {

namespace {

constexpr std::string_view kUntrusted = "untrusted comment: ";
constexpr std::string_view kTrusted = "trusted comment: ";

UpdateError bad_signature(std::string detail) { return {UpdateErrorKind::InvalidSignature, std::move(detail)}; }

// Splits at "\n"; a line's trailing "\r" is dropped. A final line break
// leaves no empty last line.
std::vector<std::string_view> lines_of(std::string_view text) {
    // The views point into `text`, which the parse functions keep in a local while they read the
    // lines.
    std::vector<std::string_view> out;
    while (!text.empty()) {
        const auto end = text.find('\n');
        auto line = text.substr(0, end);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        out.push_back(line);
        if (end == std::string_view::npos) break;
        text.remove_prefix(end + 1);
    }
    return out;
}

template <std::size_t N>
void copy_bytes(std::array<std::uint8_t, N>& to, std::string_view from) {
    // Precondition: `from` holds at least `N` bytes. The parse functions make sure of it by
    // testing the decoded length (42, 74 or 64) first.
    std::memcpy(to.data(), from.data(), N);
}

struct PkeyDeleter {
    void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
};
struct MdCtxDeleter {
    void operator()(EVP_MD_CTX* c) const { EVP_MD_CTX_free(c); }
};

bool ed25519_verify(const PublicKey& key, std::span<const std::uint8_t, 64> sig,
                    std::span<const unsigned char> message) {
    std::unique_ptr<EVP_PKEY, PkeyDeleter> pkey(
        EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, key.key.data(), key.key.size()));
    std::unique_ptr<EVP_MD_CTX, MdCtxDeleter> ctx(EVP_MD_CTX_new());
    // The digest argument is null because Ed25519 does its own hashing and takes the message in
    // one call.
    if (!pkey || !ctx || EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, pkey.get()) != 1) return false;
    // OpenSSL wants a non-null pointer even for an empty message.
    static const unsigned char kEmpty = 0;
    const unsigned char* data = message.empty() ? &kEmpty : message.data();
    // OpenSSL reports a mismatch as 0 and may report other errors as negative values, so the
    // result is compared with 1 and not taken as true.
    return EVP_DigestVerify(ctx.get(), sig.data(), sig.size(), data, message.size()) == 1;
}

// A read-only mapping of a whole file, released on scope exit.
class MappedFile {
public:
    explicit MappedFile(const std::filesystem::path& path) {
        // The descriptor may close when the constructor ends, as a mapping stays valid without it.
        const platform::Fd fd = platform::open_to_read(path);
        if (!fd) return;
        struct stat st {};
        if (::fstat(fd.get(), &st) == 0) {
            size_ = static_cast<std::size_t>(st.st_size);
            // `mmap` refuses a length of zero, so an empty file counts as read and gives an empty
            // span.
            if (size_ == 0) {
                ok_ = true;
            } else if (void* p = ::mmap(nullptr, size_, PROT_READ, MAP_PRIVATE, fd.get(), 0); p != MAP_FAILED) {
                data_ = p;
                ok_ = true;
            }
        }
    }
    ~MappedFile() {
        if (data_ != nullptr) ::munmap(data_, size_);
    }
    MappedFile(const MappedFile&) = delete;
    MappedFile& operator=(const MappedFile&) = delete;

    [[nodiscard]] bool ok() const { return ok_; }
    [[nodiscard]] std::span<const unsigned char> bytes() const {
        return {static_cast<const unsigned char*>(data_), data_ == nullptr ? 0 : size_};
    }

private:
    void* data_ = nullptr;
    std::size_t size_ = 0;
    bool ok_ = false;
};

}  // namespace

std::optional<std::string> decode_base64(std::string_view text) {
    if (text.empty() || text.size() % 4 != 0) return std::nullopt;
    const bool alphabet = std::all_of(text.begin(), text.end(), [](char c) {
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/' ||
               c == '=';
    });
    const auto first_pad = text.find('=');
    // Padding may stand only in the last two places: "A===" and "QQ==QQ==" fail the first test,
    // "QQ=A" the second.
    if (!alphabet || (first_pad != std::string_view::npos && first_pad < text.size() - 2) ||
        (first_pad == text.size() - 2 && text.back() != '=')) {
        return std::nullopt;
    }
    std::string out(text.size() / 4 * 3, '\0');
    const int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                  reinterpret_cast<const unsigned char*>(text.data()), static_cast<int>(text.size()));
    if (n < 0) return std::nullopt;
    // `EVP_DecodeBlock` counts padding as zero bytes, so these are cut off: "QQ==" decodes to 3
    // bytes, and taking away 2 leaves the single byte "A".
    const std::size_t padding = first_pad == std::string_view::npos ? 0 : text.size() - first_pad;
    out.resize(static_cast<std::size_t>(n) - padding);
    return out;
}

std::expected<PublicKey, UpdateError> parse_public_key(std::string_view base64_text) {
    const auto invalid = std::unexpected(UpdateError{UpdateErrorKind::InvalidPublicKey, {}});
    const auto text = decode_base64(base64_text);
    if (!text) return invalid;
    const auto lines = lines_of(*text);
    if (lines.size() != 2 || !lines[0].starts_with(kUntrusted)) return invalid;
    const auto raw = decode_base64(lines[1]);
    // 42 is 2 bytes of tag, 8 of key id and 32 of key; the fixed offsets below depend on this
    // test.
    if (!raw || raw->size() != 42 || raw->substr(0, 2) != "Ed") return invalid;
    PublicKey key;
    copy_bytes(key.key_id, std::string_view(*raw).substr(2, 8));
    copy_bytes(key.key, std::string_view(*raw).substr(10, 32));
    return key;
}

std::expected<Signature, UpdateError> parse_signature(std::string_view base64_text) {
    const auto text = decode_base64(base64_text);
    if (!text) return std::unexpected(bad_signature("not Base64"));
    const auto lines = lines_of(*text);
    if (lines.size() != 4 || !lines[0].starts_with(kUntrusted) || !lines[2].starts_with(kTrusted)) {
        return std::unexpected(bad_signature("not a minisign signature"));
    }
    const auto raw = decode_base64(lines[1]);
    // 2 bytes of tag, 8 of key id and 64 of signature make 74.
    if (!raw || raw->size() != 74) return std::unexpected(bad_signature("malformed signature line"));
    Signature sig;
    const std::string_view tag = std::string_view(*raw).substr(0, 2);
    // Case matters: `prehashed` stays false for "Ed", which makes `finish` read the package file.
    if (tag == "ED") {
        sig.prehashed = true;
    } else if (tag != "Ed") {
        return std::unexpected(bad_signature("unsupported signature algorithm"));
    }
    copy_bytes(sig.key_id, std::string_view(*raw).substr(2, 8));
    copy_bytes(sig.signature, std::string_view(*raw).substr(10, 64));
    // Kept without its prefix, because the global signature covers only the text after it.
    sig.trusted_comment = std::string(lines[2].substr(kTrusted.size()));
    const auto global = decode_base64(lines[3]);
    if (!global || global->size() != 64) return std::unexpected(bad_signature("malformed trusted comment signature"));
    copy_bytes(sig.global_signature, *global);
    return sig;
}

struct PackageVerifier::Digest {
    std::unique_ptr<EVP_MD_CTX, MdCtxDeleter> ctx{EVP_MD_CTX_new()};
    bool ok = false;
};

PackageVerifier::PackageVerifier() : digest_(std::make_unique<Digest>()) {
    // A context that cannot be created or started leaves `ok` false. The constructor cannot return
    // the error, so `finish` reports it when the signature is prehashed.
    digest_->ok = digest_->ctx && EVP_DigestInit_ex(digest_->ctx.get(), EVP_blake2b512(), nullptr) == 1;
}

PackageVerifier::~PackageVerifier() = default;

void PackageVerifier::update(std::span<const char> chunk) {
    // After one failure the later chunks are skipped, so a digest with a gap is never finalized.
    if (digest_->ok) digest_->ok = EVP_DigestUpdate(digest_->ctx.get(), chunk.data(), chunk.size()) == 1;
}

std::expected<void, UpdateError> PackageVerifier::finish(const PublicKey& key, const Signature& signature,
                                                         const std::filesystem::path& package) {
    // The id is only a label that gives a clearer error; the proof comes from the checks below.
    if (signature.key_id != key.key_id) return std::unexpected(UpdateError{UpdateErrorKind::WrongKey, {}});
    bool verified = false;
    if (signature.prehashed) {
        std::array<unsigned char, 64> digest{};
        unsigned int length = 0;
        // Finalizing uses up the context, so a prehashed signature can be checked once per
        // verifier.
        if (!digest_->ok || EVP_DigestFinal_ex(digest_->ctx.get(), digest.data(), &length) != 1 || length != 64) {
            return std::unexpected(UpdateError{UpdateErrorKind::Io, "cannot hash the package"});
        }
        verified = ed25519_verify(key, signature.signature, digest);
    } else {
        const MappedFile file(package);
        if (!file.ok()) return std::unexpected(UpdateError{UpdateErrorKind::Io, "cannot read the package back"});
        verified = ed25519_verify(key, signature.signature, file.bytes());
    }
    if (!verified) return std::unexpected(UpdateError{UpdateErrorKind::SignatureMismatch, {}});

    // The trusted comment is signed together with the signature itself.
    std::vector<unsigned char> global(signature.signature.begin(), signature.signature.end());
    // With the 64-byte signature and the comment "timestamp:1", this message is 75 bytes long.
    global.insert(global.end(), signature.trusted_comment.begin(), signature.trusted_comment.end());
    if (!ed25519_verify(key, signature.global_signature, global)) {
        return std::unexpected(UpdateError{UpdateErrorKind::SignatureMismatch, {}});
    }
    return {};
}

}  // namespace tavrins::app::self_update
