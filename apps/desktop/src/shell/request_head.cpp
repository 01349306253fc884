/*
 * Parses the head of an HTTP/1.x request strictly and answers questions about it.
 * has_bare_line_feed() can check bytes while they are still arriving; parse_request_head() wants
 * the complete head, closing empty line included, and yields either a RequestHead or a fault text.
 * The lookups and body_framing() then work on the parsed fields, whose names were lowered on the
 * way in. No part here reads the body itself; body_framing() merely says how its end is to be
 * found.
 */
#include "shell/request_head.hpp"

#include <algorithm>
#include <limits>

#include "shell/asset_table.hpp"

namespace tavrins::shell {

namespace {

bool is_token_char(char c) {
    if (c >= '0' && c <= '9') return true;
    // Setting bit 0x20 folds upper case onto lower case: 'A' (0x41) becomes 'a' (0x61). Neighbours
    // stay outside the range, as '@' (0x40) becomes 0x60 and '[' (0x5b) becomes 0x7b.
    if ((c | 0x20) >= 'a' && (c | 0x20) <= 'z') return true;
    return std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}

bool is_token(std::string_view text) { return !text.empty() && std::ranges::all_of(text, is_token_char); }

// Visible bytes only: no space, no control character.
bool is_target(std::string_view text) {
    // Without the cast, bytes from 0x80 up would be negative where char is signed and fail the
    // comparison; with it they are accepted.
    return !text.empty() &&
           std::ranges::all_of(text, [](char c) { return static_cast<unsigned char>(c) > 0x20 && c != 0x7f; });
}

std::string lower(std::string_view text) {
    std::string out(text);
    std::ranges::transform(out, out.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return out;
}

std::string_view trim_blanks(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    return text;
}

std::unexpected<HeadFault> fault(std::string text) { return std::unexpected(HeadFault{std::move(text)}); }

// Whether one comma-separated list field holds `token`, case aside.
bool lists_token(std::string_view value, std::string_view token) {
    // Just the list item is lowered, so `token` must be passed in lower case. Items are compared
    // whole: "Upgrade, Keep-Alive" holds "keep-alive", but "keep-alive-x" does not. On the last
    // item `comma` is npos and substr takes the rest.
    while (!value.empty()) {
        const auto comma = value.find(',');
        if (lower(trim_blanks(value.substr(0, comma))) == token) return true;
        if (comma == std::string_view::npos) break;
        value.remove_prefix(comma + 1);
    }
    return false;
}

}  // namespace

std::optional<std::string_view> RequestHead::field(std::string_view name) const {
    // The comparison is exact and stored names are lower case, so ask for "connection", not
    // "Connection". Of repeated fields the first wins; count() tells whether there are more. The
    // view returned points into this head and must not outlive it.
    const auto found = std::ranges::find(fields, name, &std::pair<std::string, std::string>::first);
    if (found == fields.end()) return std::nullopt;
    return found->second;
}

std::size_t RequestHead::count(std::string_view name) const {
    return static_cast<std::size_t>(std::ranges::count(fields, name, &std::pair<std::string, std::string>::first));
}

std::string_view RequestHead::path() const { return std::string_view(target).substr(0, target.find('?')); }

std::optional<std::string> RequestHead::query_parameter(std::string_view name) const {
    const auto mark = target.find('?');
    if (mark == std::string::npos) return std::nullopt;
    std::string_view query = std::string_view(target).substr(mark + 1);
    while (!query.empty()) {
        const auto amp = query.find('&');
        const std::string_view pair = query.substr(0, amp);
        const auto equals = pair.find('=');
        // Names are compared as sent, without decoding; the value alone is decoded. For
        // "/?a=1&b=x%20y", asking for b gives "x y". A bare "/?b" gives an empty string, which
        // differs from the nullopt of a missing parameter.
        if (pair.substr(0, equals) == name)
            return equals == std::string_view::npos ? std::string() : percent_decode_lossy(pair.substr(equals + 1));
        if (amp == std::string_view::npos) break;
        query.remove_prefix(amp + 1);
    }
    return std::nullopt;
}

bool RequestHead::keeps_alive() const {
    const auto connection = field("connection");
    // The default depends on the version: HTTP/1.0 closes unless the field lists "keep-alive", and
    // HTTP/1.1 stays open unless it lists "close".
    if (!http_1_1) return connection && lists_token(*connection, "keep-alive");
    return !connection || !lists_token(*connection, "close");
}

bool has_bare_line_feed(std::string_view head_so_far, std::size_t from) {
    // `from` lets a caller skip bytes it has already checked. The look back uses the whole head,
    // so a CRLF split between two reads is still recognised: with "GET / HTTP/1.1\r\n" and `from`
    // at 15, the '\r' at 14 is found.
    for (auto at = head_so_far.find('\n', from); at != std::string_view::npos; at = head_so_far.find('\n', at + 1)) {
        if (at == 0 || head_so_far[at - 1] != '\r') return true;
    }
    return false;
}

std::expected<RequestHead, HeadFault> parse_request_head(std::string_view head) {
    if (!head.ends_with("\r\n\r\n")) return fault("the head does not end with an empty line");
    head.remove_suffix(2);  // each line below keeps its own CRLF to cut
    RequestHead out;
    bool first = true;
    while (!head.empty()) {
        const auto end = head.find("\r\n");
        const std::string_view line = head.substr(0, end);
        // `end` cannot be npos here: the head still ends with a CRLF after the cut above, and each
        // round removes exactly one line with its CRLF.
        head.remove_prefix(end + 2);
        // The explicit length 3 keeps the NUL in the set; built from the bare literal, the view
        // would stop before it.
        if (line.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos)
            return fault("a stray line break or NUL in the head");
        if (first) {
            first = false;
            const auto sp1 = line.find(' ');
            const auto sp2 = sp1 == std::string_view::npos ? sp1 : line.find(' ', sp1 + 1);
            if (sp2 == std::string_view::npos) return fault("a malformed request line");
            const auto method = line.substr(0, sp1);
            const auto target = line.substr(sp1 + 1, sp2 - sp1 - 1);
            // The version is everything after the second space, so a target holding a space fails
            // the version check: "GET /a b HTTP/1.1" leaves "b HTTP/1.1".
            const auto version = line.substr(sp2 + 1);
            if (!is_token(method) || !is_target(target)) return fault("a malformed request line");
            if (version != "HTTP/1.1" && version != "HTTP/1.0") return fault("an unsupported HTTP version");
            out.method = std::string(method);
            out.target = std::string(target);
            out.http_1_1 = version == "HTTP/1.1";
            continue;
        }
        const auto colon = line.find(':');
        // The token check also refuses a blank before the colon, as in "Host : x", and a
        // continuation line that starts with a blank.
        if (colon == std::string_view::npos || !is_token(line.substr(0, colon)))
            return fault("a malformed header field");
        out.fields.emplace_back(lower(line.substr(0, colon)), std::string(trim_blanks(line.substr(colon + 1))));
    }
    if (first) return fault("an empty head");
    return out;
}

BodyFraming body_framing(const RequestHead& head) {
    // Checked first, so a transfer-encoding field decides the result even when a content-length is
    // present as well.
    if (head.field("transfer-encoding")) return {BodyFraming::Kind::Unsupported};
    std::optional<std::uint64_t> length;
    for (const auto& [name, value] : head.fields) {
        if (name != "content-length") continue;
        // Digits alone are accepted: "+5", "-1" and the list "5, 5" are all invalid.
        if (value.empty() || !std::ranges::all_of(value, [](char c) { return c >= '0' && c <= '9'; }))
            return {BodyFraming::Kind::Invalid};
        std::uint64_t n = 0;
        for (const char c : value) {
            const auto digit = static_cast<std::uint64_t>(c - '0');
            // Saturates instead of wrapping, so a huge length cannot pass for a small one. The
            // bound is tested before multiplying: after 1844674407370955161 a digit 5 gives
            // exactly the maximum, while a 6 exceeds the bound and is clamped. Once at the
            // maximum, n stays there for further digits.
            n = n > (std::numeric_limits<std::uint64_t>::max() - digit) / 10 ? std::numeric_limits<std::uint64_t>::max()
                                                                             : n * 10 + digit;
        }
        // Repeated fields are compared as numbers, so "5" and "05" agree, while "5" and "6" make
        // the request invalid.
        if (length && *length != n) return {BodyFraming::Kind::Invalid};
        length = n;
    }
    // A length of zero is reported like a missing one: there is no body to read in either case.
    if (!length || *length == 0) return {BodyFraming::Kind::None};
    return {BodyFraming::Kind::Length, *length};
}

}  // namespace tavrins::shell
