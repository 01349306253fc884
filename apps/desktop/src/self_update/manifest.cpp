/*
 * Decides from a manifest's JSON whether there is a release to offer, and prepares release notes
 * for display. `read_manifest` decodes the text into `ReleaseManifest`, checks the version and
 * date, compares the version with the running one, and only then picks the package address and
 * signature. It ends in one of three ways: an error, an empty optional when nothing newer is
 * offered, or a `Release`. `release_note_lines` is a separate step for the notes of such a
 * release.
 */
#include "self_update/manifest.hpp"

#include <map>

#include <fmt/format.h>

#include "tavrins/platform/text.hpp"
#include "tavrins/wire/codec.hpp"

namespace tavrins::app::self_update {

namespace {

struct PlatformEntry {
    std::string url;
    std::string signature;

    friend constexpr auto wire_description(wire::Tag<PlatformEntry>) {
        using T = PlatformEntry;
        return wire::record<T>("PlatformEntry", wire::field("url", &T::url), wire::field("signature", &T::signature))
            .cases(wire::Case::snake, wire::Case::snake);
    }
};

// Everything but `version` is optional, because the choice between the `platforms` map and the
// top-level pair depends on which are present; `read_manifest` settles it after decoding.
struct ReleaseManifest {
    std::string version;
    std::optional<std::string> notes;
    std::optional<std::string> pub_date;
    std::optional<std::map<std::string, PlatformEntry>> platforms;
    std::optional<std::string> url;
    std::optional<std::string> signature;

    friend constexpr auto wire_description(wire::Tag<ReleaseManifest>) {
        using T = ReleaseManifest;
        return wire::record<T>("ReleaseManifest", wire::field("version", &T::version), wire::field("notes", &T::notes),
                               wire::field("pub_date", &T::pub_date), wire::field("platforms", &T::platforms),
                               wire::field("url", &T::url), wire::field("signature", &T::signature))
            .cases(wire::Case::snake, wire::Case::snake);
    }
};

bool digits(std::string_view s, std::size_t from, std::size_t count, int& out) {
    // Tested before any character is read, so a caller may ask for digits past the end and simply
    // gets false.
    if (from + count > s.size()) return false;
    out = 0;
    for (std::size_t i = from; i < from + count; ++i) {
        if (s[i] < '0' || s[i] > '9') return false;
        out = out * 10 + (s[i] - '0');
    }
    return true;
}

// "2024-05-01T12:00:00Z", "…T12:00:00.123+02:00": date, time, optional
// fraction, then Z or a numeric offset.
bool is_rfc3339(std::string_view s) {
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
    // The size test must come before the fixed positions are indexed. The shortest accepted text,
    // "2024-05-01T12:00:00Z", has exactly 20 characters, so `s[19]` below exists too.
    if (!digits(s, 0, 4, year) || s.size() < 20 || s[4] != '-' || !digits(s, 5, 2, month) || s[7] != '-' ||
        !digits(s, 8, 2, day) || (s[10] != 'T' && s[10] != 't' && s[10] != ' ') || !digits(s, 11, 2, hour) ||
        s[13] != ':' || !digits(s, 14, 2, minute) || s[16] != ':' || !digits(s, 17, 2, second)) {
        return false;
    }
    // Second 60 is let through for leap seconds, which RFC 3339 allows.
    if (month < 1 || month > 12 || day < 1 || day > 31 || hour > 23 || minute > 59 || second > 60) return false;
    std::size_t i = 19;
    if (s[i] == '.') {
        const std::size_t start = ++i;
        while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i;
        // A point needs at least one digit after it, so a time ending in "12:00:00.Z" fails.
        if (i == start) return false;
    }
    const auto zone = s.substr(i);
    if (zone == "Z" || zone == "z") return true;
    int oh = 0, om = 0;
    return zone.size() == 6 && (zone[0] == '+' || zone[0] == '-') && digits(zone, 1, 2, oh) && zone[3] == ':' &&
           digits(zone, 4, 2, om) && oh <= 23 && om <= 59;
}

UpdateError invalid(std::string detail) { return {UpdateErrorKind::ManifestInvalid, std::move(detail)}; }

}  // namespace

std::vector<std::string> release_note_lines(std::string_view notes) {
    std::vector<std::string> out;
    while (!notes.empty()) {
        const auto end = notes.find('\n');
        const auto line = platform::trim_white_space(notes.substr(0, end));
        if (!line.empty()) out.emplace_back(line);
        // The last line has no break after it. Without this exit, `end + 1` would wrap to 0 and
        // the loop would never finish.
        if (end == std::string_view::npos) break;
        notes.remove_prefix(end + 1);
    }
    return out;
}

std::expected<std::optional<Release>, UpdateError> read_manifest(std::string_view json,
                                                                 const contracts::SemanticVersion& running,
                                                                 std::string_view platform) {
    auto manifest = wire::from_json<ReleaseManifest>(json);
    if (!manifest) return std::unexpected(invalid(manifest.error()));
    auto version = contracts::SemanticVersion::parse(manifest->version);
    if (!version) return std::unexpected(invalid(fmt::format("`{}` is not a semantic version", manifest->version)));
    if (manifest->pub_date && !is_rfc3339(*manifest->pub_date)) {
        return std::unexpected(invalid(fmt::format("`{}` is not an RFC 3339 date-time", *manifest->pub_date)));
    }
    // The date is checked earlier, so a bad `pub_date` is an error even for an old version. The
    // package fields come later, so a manifest for the running version needs no entry for this
    // platform. Equal precedence counts as nothing to offer.
    if (contracts::precedence(*version, running) <= 0) return std::nullopt;

    Release release{std::move(*version), manifest->notes.value_or(""), {}, {}};
    // Once `platforms` is present it alone decides: a map without this key gives `NoPackage`, even
    // with a top-level `url` and `signature` beside it.
    if (manifest->platforms) {
        const auto entry = manifest->platforms->find(std::string(platform));
        if (entry == manifest->platforms->end())
            return std::unexpected(UpdateError{UpdateErrorKind::NoPackage, std::string(platform)});
        release.url = entry->second.url;
        release.signature = entry->second.signature;
    } else if (manifest->url && manifest->signature) {
        release.url = *manifest->url;
        release.signature = *manifest->signature;
    } else {
        return std::unexpected(invalid("neither `platforms` nor `url` and `signature`"));
    }
    return release;
}

}  // namespace tavrins::app::self_update
