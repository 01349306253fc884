// Why a check, a download or an install failed. The text is what the
// diagnostics and the menu check's event show; it never carries a key.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace tavrins::app::self_update {

enum class UpdateErrorKind : std::uint8_t {
    NotHttps,           // an address that is not https://
    Transport,          // the request could not be made or was broken off
    Cancelled,          // the process is ending
    ManifestStatus,     // the endpoint answered outside 2xx (other than 204)
    ManifestInvalid,    // the manifest could not be read
    ManifestTooLarge,   // the manifest exceeds its size cap
    NoPackage,          // no package for this platform
    DownloadStatus,     // the download answered outside 2xx
    TooLarge,           // the package exceeds the size cap
    InvalidPublicKey,   // the configured key is not a minisign Ed25519 key
    InvalidSignature,   // the signature text cannot be decoded
    WrongKey,           // signed with another key
    SignatureMismatch,  // the signature does not verify
    Io,                 // the package could not be written or read back
    Install,            // the verified package could not be put in place
};

struct UpdateError {
    UpdateErrorKind kind = UpdateErrorKind::Transport;
    std::string detail;

    [[nodiscard]] std::string text() const;
};

}  // namespace tavrins::app::self_update
