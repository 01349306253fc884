#include "self_update/error.hpp"

#include <fmt/format.h>

namespace tavrins::self_update {

namespace {

std::string with_detail(std::string_view fixed, const std::string& detail) {
    return detail.empty() ? std::string(fixed) : fmt::format("{}: {}", fixed, detail);
}

}  // namespace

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
    return "update failed";
}

std::string_view reason_phrase(long status) {
    switch (status) {
        case 200:
            return "OK";
        case 201:
            return "Created";
        case 202:
            return "Accepted";
        case 204:
            return "No Content";
        case 206:
            return "Partial Content";
        case 301:
            return "Moved Permanently";
        case 302:
            return "Found";
        case 303:
            return "See Other";
        case 304:
            return "Not Modified";
        case 307:
            return "Temporary Redirect";
        case 308:
            return "Permanent Redirect";
        case 400:
            return "Bad Request";
        case 401:
            return "Unauthorized";
        case 403:
            return "Forbidden";
        case 404:
            return "Not Found";
        case 405:
            return "Method Not Allowed";
        case 406:
            return "Not Acceptable";
        case 408:
            return "Request Timeout";
        case 410:
            return "Gone";
        case 411:
            return "Length Required";
        case 413:
            return "Payload Too Large";
        case 429:
            return "Too Many Requests";
        case 431:
            return "Request Header Fields Too Large";
        case 500:
            return "Internal Server Error";
        case 501:
            return "Not Implemented";
        case 502:
            return "Bad Gateway";
        case 503:
            return "Service Unavailable";
        case 504:
            return "Gateway Timeout";
        default:
            return {};
    }
}

std::string status_text(long status) {
    const auto phrase = reason_phrase(status);
    return phrase.empty() ? fmt::format("{}", status) : fmt::format("{} {}", status, phrase);
}

}  // namespace tavrins::self_update
