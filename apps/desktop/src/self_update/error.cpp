/*
 * Turns a failure's kind into a fixed sentence and, for the kinds that carry one, adds the detail
 * recorded where it failed.
 */
#include "self_update/error.hpp"

#include <fmt/format.h>

namespace tavrins::app::self_update {

namespace {

// An empty detail leaves no dangling colon: "404" gives "Download request failed with status:
// 404", an empty one just the sentence.
std::string with_detail(std::string_view fixed, const std::string& detail) {
    return detail.empty() ? std::string(fixed) : fmt::format("{}: {}", fixed, detail);
}

}  // namespace

// Cancelled, InvalidPublicKey, WrongKey and SignatureMismatch return their sentence alone, so a
// detail stored with one of them is not shown. The switch has no default, which lets a compiler
// warn when a new kind is added without its text.
std::string UpdateError::text() const {
    switch (kind) {
        case UpdateErrorKind::NotHttps:
            return with_detail("update address is not https", detail);
        case UpdateErrorKind::Transport:
            return with_detail("update request failed", detail);
        case UpdateErrorKind::Cancelled:
            return "update request cancelled";
        case UpdateErrorKind::ManifestStatus:
            return with_detail("Release manifest request failed with status", detail);
        case UpdateErrorKind::ManifestInvalid:
            return with_detail("release manifest could not be read", detail);
        case UpdateErrorKind::ManifestTooLarge:
            return with_detail("release manifest is too large", detail);
        case UpdateErrorKind::NoPackage:
            return with_detail("release manifest has no package for this platform", detail);
        case UpdateErrorKind::DownloadStatus:
            return with_detail("Download request failed with status", detail);
        case UpdateErrorKind::TooLarge:
            return with_detail("update package is too large", detail);
        case UpdateErrorKind::InvalidPublicKey:
            return "the configured update public key is not a valid Ed25519 key";
        case UpdateErrorKind::InvalidSignature:
            return with_detail("update signature could not be decoded", detail);
        case UpdateErrorKind::WrongKey:
            return "update signature was made with another key";
        case UpdateErrorKind::SignatureMismatch:
            return "update signature does not match the package";
        case UpdateErrorKind::Io:
            return with_detail("update package could not be stored", detail);
        case UpdateErrorKind::Install:
            return with_detail("update could not be installed", detail);
    }
    // Reached only by a value outside the enumerators, such as one cast from a number.
    return "update failed";
}

}  // namespace tavrins::app::self_update
