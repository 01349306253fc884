/*
 * Builds real keys, certificates and signatures with OpenSSL and serves canned answers over HTTPS.
 * TestCa signs itself once, then signs each server certificate that issue_server writes out as PEM
 * files, and UpdateHost loads such a pair to listen on a loopback port. SigningKey builds the
 * minisign texts in memory from one Ed25519 key and a random key id. Handlers on the UpdateHost
 * thread share the status and body fields with the test's setters, guarded by one mutex.
 */
#include "update_test_support.hpp"

#include <httplib.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509v3.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <stdexcept>
#include <vector>

#include <fmt/format.h>

#include "tavrins/testing/eventually.hpp"

namespace tavrins::testing {

namespace {

struct X509Free {
    void operator()(X509* c) const { X509_free(c); }
};
using Cert = std::unique_ptr<X509, X509Free>;

// Turns a failed OpenSSL or file call into an exception, so a helper stops there instead of
// handing on half-made material.
void require(bool ok, const char* what) {
    if (!ok) throw std::runtime_error(what);
}

Pkey ec_key() {
    Pkey key(EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256"));
    require(key != nullptr, "EC key");
    return key;
}

void add_ext(X509* cert, X509* issuer, int nid, const char* value) {
    X509V3_CTX ctx;
    // The context starts uninitialised, and X509V3_set_ctx does not set the configuration
    // database, so it is cleared here.
    X509V3_set_ctx_nodb(&ctx);
    // Issuer and subject are both needed: "hash" is computed from the subject's public key, and
    // "keyid" is copied from the issuer's subject key identifier.
    X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
    X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
    require(ext != nullptr, "extension");
    // X509_add_ext stores a copy at the end of the list, so `ext` still belongs to this function
    // and is freed next.
    X509_add_ext(cert, ext, -1);
    X509_EXTENSION_free(ext);
}

// A null `issuer` makes a self-signed certificate, and `issuer_key` must then be the subject's own
// key. `alt_names` is read only when `ca` is false.
Cert make_cert(const std::string& cn, EVP_PKEY* subject_key, X509* issuer, EVP_PKEY* issuer_key, bool ca,
               const std::string& alt_names) {
    // Shared by every certificate of the process, so no two from one authority carry the same
    // serial number.
    static std::atomic<long> serial{1};
    Cert cert(X509_new());
    // The field counts from zero: 2 means X.509 version 3, the version that allows extensions.
    X509_set_version(cert.get(), 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), serial++);
    // Starting an hour in the past keeps a small clock difference from making the certificate not
    // yet valid.
    X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600);
    X509_gmtime_adj(X509_getm_notAfter(cert.get()), 24 * 3600);
    // Must come before the extensions, because the subject key identifier hashes this key.
    X509_set_pubkey(cert.get(), subject_key);
    X509_NAME* name = X509_get_subject_name(cert.get());
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(cn.c_str()), -1, -1, 0);
    X509* signer = issuer != nullptr ? issuer : cert.get();
    X509_set_issuer_name(cert.get(), X509_get_subject_name(signer));
    add_ext(cert.get(), signer, NID_subject_key_identifier, "hash");
    if (ca) {
        add_ext(cert.get(), signer, NID_basic_constraints, "critical,CA:TRUE");
        add_ext(cert.get(), signer, NID_key_usage, "critical,keyCertSign,cRLSign");
    } else {
        add_ext(cert.get(), signer, NID_authority_key_identifier, "keyid");
        add_ext(cert.get(), signer, NID_basic_constraints, "CA:FALSE");
        add_ext(cert.get(), signer, NID_subject_alt_name, alt_names.c_str());
        add_ext(cert.get(), signer, NID_ext_key_usage, "serverAuth");
    }
    // Signing comes last because the signature covers every field set above. X509_sign returns the
    // signature's length, hence the test for more than 0.
    require(X509_sign(cert.get(), issuer_key, EVP_sha256()) > 0, "sign certificate");
    return cert;
}

// Either pointer may be null to leave that part out; TestCa passes no key, so the authority's
// private key stays in memory.
void write_pem(const std::filesystem::path& path, X509* cert, EVP_PKEY* key) {
    FILE* f = std::fopen(path.c_str(), "w");
    require(f != nullptr, "open pem");
    if (cert != nullptr) PEM_write_X509(f, cert);
    if (key != nullptr) PEM_write_PrivateKey(f, key, nullptr, nullptr, 0, nullptr, nullptr);
    std::fclose(f);
}

std::string ed25519_sign(EVP_PKEY* key, std::string_view message) {
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    std::array<unsigned char, 64> sig{};
    std::size_t len = sig.size();
    // Ed25519 takes no separate digest, so the digest argument is null and the whole message is
    // signed in one call.
    require(EVP_DigestSignInit(ctx, nullptr, nullptr, nullptr, key) == 1, "sign init");
    require(EVP_DigestSign(ctx, sig.data(), &len, reinterpret_cast<const unsigned char*>(message.data()),
                           message.size()) == 1,
            "sign");
    EVP_MD_CTX_free(ctx);
    return std::string(reinterpret_cast<const char*>(sig.data()), len);
}

std::string blake2b512(std::string_view data) {
    std::array<unsigned char, 64> out{};
    unsigned int len = 0;
    EVP_Digest(data.data(), data.size(), out.data(), &len, EVP_blake2b512(), nullptr);
    return std::string(reinterpret_cast<const char*>(out.data()), len);
}

}  // namespace

std::string base64(std::string_view bytes) {
    // Four characters for each started group of three bytes, plus one for the NUL that
    // EVP_EncodeBlock writes. Five bytes give 4 * 2 + 1 = 9, and the resize to n = 8 drops the
    // NUL.
    std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
    const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                  reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(bytes.size()));
    out.resize(static_cast<std::size_t>(n));
    return out;
}

struct TestCa::Impl {
    Pkey key = ec_key();
    Cert cert;
};

TestCa::TestCa(const std::filesystem::path& dir, std::string name)
    : impl_(std::make_unique<Impl>()), dir_(dir), ca_file_(dir / (name + "-ca.pem")) {
    impl_->cert = make_cert(name + " test authority", impl_->key.get(), nullptr, impl_->key.get(), true, {});
    write_pem(ca_file_, impl_->cert.get(), nullptr);
}

TestCa::~TestCa() = default;

// Makes a new key on each call. The file names come from `stem` alone, so repeating a stem
// overwrites the earlier pair.
std::pair<std::filesystem::path, std::filesystem::path> TestCa::issue_server(const std::string& stem,
                                                                             const std::string& alt_names) const {
    Pkey key = ec_key();
    Cert cert = make_cert(stem, key.get(), impl_->cert.get(), impl_->key.get(), false, alt_names);
    const auto cert_path = dir_ / (stem + "-cert.pem");
    const auto key_path = dir_ / (stem + "-key.pem");
    write_pem(cert_path, cert.get(), nullptr);
    write_pem(key_path, nullptr, key.get());
    return {cert_path, key_path};
}

// The key id is random and not derived from the key, so it only links a signature to a public key
// text.
SigningKey::SigningKey() : key_(EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519")), key_id_(8, '\0') {
    require(key_ != nullptr, "Ed25519 key");
    RAND_bytes(reinterpret_cast<unsigned char*>(key_id_.data()), 8);
}

std::string SigningKey::public_key_text() const {
    std::array<unsigned char, 32> raw{};
    std::size_t len = raw.size();
    EVP_PKEY_get_raw_public_key(key_.get(), raw.data(), &len);
    std::string hex;
    for (auto c : key_id_) hex += fmt::format("{:02X}", static_cast<unsigned char>(c));
    // 2 + 8 + 32 = 42 bytes, or 56 Base64 characters. With the 54-character comment and two line
    // ends the text is 112 bytes, which the outer Base64 turns into 152.
    const std::string line = "Ed" + key_id_ + std::string(reinterpret_cast<const char*>(raw.data()), len);
    return base64("untrusted comment: tavrins update key " + hex + "\n" + base64(line) + "\n");
}

std::string SigningKey::minisig(std::string_view tag, const std::string& key_id, std::string_view signed_bytes) const {
    const std::string sig = ed25519_sign(key_.get(), signed_bytes);
    const std::string trusted = "timestamp:1700000000\tfile:tavrins";
    // The second signature covers the first one plus the trusted comment's text, without its
    // "trusted comment: " label, so changing either breaks it. Tag and key id are under neither
    // signature, which lets sign_with_key_id claim another id while both signatures still match
    // the key.
    const std::string global = ed25519_sign(key_.get(), sig + trusted);
    return base64("untrusted comment: signature from tavrins release key\n" + base64(std::string(tag) + key_id + sig) +
                  "\ntrusted comment: " + trusted + "\n" + base64(global) + "\n");
}

std::string SigningKey::sign_with_key_id(std::string_view data, const std::string& key_id) const {
    return minisig("ED", key_id, blake2b512(data));
}

std::string SigningKey::sign(std::string_view data, bool prehashed) const {
    return prehashed ? minisig("ED", key_id_, blake2b512(data)) : minisig("Ed", key_id_, data);
}

struct UpdateHost::Impl {
    httplib::SSLServer server;
    Impl(const std::filesystem::path& cert, const std::filesystem::path& key) : server(cert.c_str(), key.c_str()) {}
};

UpdateHost::UpdateHost(const std::filesystem::path& cert, const std::filesystem::path& key)
    : impl_(std::make_unique<Impl>(cert, key)) {
    auto& server = impl_->server;
    require(server.is_valid(), "test server certificate");
    server.set_read_timeout(testing::kPatience);
    server.set_write_timeout(testing::kPatience);
    server.Get("/stable/latest.json", [this](const httplib::Request&, httplib::Response& res) {
        ++manifest_hits_;
        // Status and body are read under one lock, so a request never sees the status of one
        // set_manifest call with the body of another.
        std::lock_guard lock(mutex_);
        res.status = manifest_status_;
        // A 204 answer has no body; it is also the starting status, until set_manifest is called.
        if (manifest_status_ != 204) res.set_content(manifest_, "application/json");
    });
    server.Get("/pkg", [this](const httplib::Request&, httplib::Response& res) {
        ++package_hits_;
        std::lock_guard lock(mutex_);
        res.status = package_status_;
        res.set_content(package_, "application/octet-stream");
    });
    // Binding before the thread starts makes port_ known to url() as soon as the constructor
    // returns.
    port_ = server.bind_to_any_port("127.0.0.1");
    require(port_ > 0, "bind test server");
    thread_ = std::thread([this] { impl_->server.listen_after_bind(); });
    // stop() only reaches a server that is already running.
    require(testing::eventually([this] { return impl_->server.is_running(); }), "start test server");
}

UpdateHost::~UpdateHost() {
    // stop() makes listen_after_bind return so that the join can finish; only then may the mutex
    // and bodies used by the handlers be destroyed.
    impl_->server.stop();
    thread_.join();
}

void UpdateHost::set_manifest(int status, std::string body) {
    std::lock_guard lock(mutex_);
    manifest_status_ = status;
    manifest_ = std::move(body);
}

void UpdateHost::set_package(int status, std::string body) {
    std::lock_guard lock(mutex_);
    package_status_ = status;
    package_ = std::move(body);
}

std::string UpdateHost::url(std::string_view path) const { return host_url("127.0.0.1", path); }

std::string UpdateHost::host_url(std::string_view host, std::string_view path) const {
    return fmt::format("https://{}:{}{}", host, port_, path);
}

}  // namespace tavrins::testing
