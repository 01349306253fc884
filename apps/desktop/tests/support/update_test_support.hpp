// Throw-away trust material for the self-update tests: a certificate
// authority and server certificates for a loopback HTTPS server, an Ed25519
// release-signing key, and a server that plays the update host. Everything
// is generated per test run; no private key is ever stored in the tree.
#pragma once

#include <atomic>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

#include <openssl/evp.h>

namespace tavrins::testing {

std::string base64(std::string_view bytes);

struct PkeyFree {
    void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
};
using Pkey = std::unique_ptr<EVP_PKEY, PkeyFree>;

// A certificate authority whose certificate is written to `ca_file`.
class TestCa {
public:
    TestCa(const std::filesystem::path& dir, std::string name);
    ~TestCa();
    TestCa(const TestCa&) = delete;
    TestCa& operator=(const TestCa&) = delete;

    // Writes a server certificate for `alt_names` ("IP:127.0.0.1,DNS:localhost")
    // signed by this authority; gives the certificate and key file paths.
    std::pair<std::filesystem::path, std::filesystem::path> issue_server(const std::string& stem,
                                                                         const std::string& alt_names) const;
    [[nodiscard]] const std::filesystem::path& ca_file() const { return ca_file_; }

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
    std::filesystem::path dir_;
    std::filesystem::path ca_file_;
};

// A release-signing key in the minisign layout.
class SigningKey {
public:
    SigningKey();
    // The 152-character Base64 public key text the updater is configured with.
    [[nodiscard]] std::string public_key_text() const;
    // Base64 of a minisign signature file over `data`; `prehashed` picks
    // "ED" (BLAKE2b-512) over the legacy "Ed".
    [[nodiscard]] std::string sign(std::string_view data, bool prehashed = true) const;
    // The same, but claiming another key id.
    [[nodiscard]] std::string sign_with_key_id(std::string_view data, const std::string& key_id) const;
    [[nodiscard]] const std::string& key_id() const { return key_id_; }

private:
    [[nodiscard]] std::string minisig(std::string_view tag, const std::string& key_id,
                                      std::string_view signed_bytes) const;

    Pkey key_;
    std::string key_id_;  // 8 raw bytes
};

// A loopback HTTPS update host on 127.0.0.1: "/stable/latest.json" and "/pkg".
class UpdateHost {
public:
    UpdateHost(const std::filesystem::path& cert, const std::filesystem::path& key);
    ~UpdateHost();
    UpdateHost(const UpdateHost&) = delete;
    UpdateHost& operator=(const UpdateHost&) = delete;

    void set_manifest(int status, std::string body);
    void set_package(int status, std::string body);
    [[nodiscard]] std::string url(std::string_view path) const;
    [[nodiscard]] std::string host_url(std::string_view host, std::string_view path) const;
    [[nodiscard]] int manifest_hits() const { return manifest_hits_; }
    [[nodiscard]] int package_hits() const { return package_hits_; }

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
    std::thread thread_;
    int port_ = 0;
    std::mutex mutex_;
    int manifest_status_ = 204;
    std::string manifest_;
    int package_status_ = 404;
    std::string package_;
    std::atomic<int> manifest_hits_{0};
    std::atomic<int> package_hits_{0};
};

}  // namespace tavrins::testing
