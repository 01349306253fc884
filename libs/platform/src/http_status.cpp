/*
 * Looks up the standard phrase for an HTTP status by binary search in a table fixed at compile
 * time, and joins number and phrase for display. A status outside the table gives an empty phrase.
 */
#include "tavrins/platform/http_status.hpp"

#include <algorithm>
#include <array>
#include <utility>

#include <fmt/format.h>

namespace tavrins::platform {

namespace {

// Sorted by status.
constexpr std::array<std::pair<long, std::string_view>, 28> kReasonPhrases{{
    {200, "OK"},
    {201, "Created"},
    {202, "Accepted"},
    {204, "No Content"},
    {206, "Partial Content"},
    {301, "Moved Permanently"},
    {302, "Found"},
    {303, "See Other"},
    {304, "Not Modified"},
    {307, "Temporary Redirect"},
    {308, "Permanent Redirect"},
    {400, "Bad Request"},
    {401, "Unauthorized"},
    {403, "Forbidden"},
    {404, "Not Found"},
    {405, "Method Not Allowed"},
    {406, "Not Acceptable"},
    {408, "Request Timeout"},
    {410, "Gone"},
    {411, "Length Required"},
    {413, "Payload Too Large"},
    {429, "Too Many Requests"},
    {431, "Request Header Fields Too Large"},
    {500, "Internal Server Error"},
    {501, "Not Implemented"},
    {502, "Bad Gateway"},
    {503, "Service Unavailable"},
    {504, "Gateway Timeout"},
}};

// lower_bound relies on this order, so an entry added in the wrong place stops the build instead
// of making lookups miss.
static_assert(std::ranges::is_sorted(kReasonPhrases, {}, &std::pair<long, std::string_view>::first));

}  // namespace

std::string_view reason_phrase(long status) {
    const auto found = std::ranges::lower_bound(kReasonPhrases, status, {}, &std::pair<long, std::string_view>::first);
    // lower_bound gives the first entry not below the status: 418 lands on 429 and 600 on the end,
    // so both tests are needed.
    return found != kReasonPhrases.end() && found->first == status ? found->second : std::string_view{};
}

std::string status_text(long status) {
    const auto phrase = reason_phrase(status);
    // 404 gives "404 Not Found", while 418, which the table lacks, gives just "418".
    return phrase.empty() ? fmt::format("{}", status) : fmt::format("{} {}", status, phrase);
}

}  // namespace tavrins::platform
