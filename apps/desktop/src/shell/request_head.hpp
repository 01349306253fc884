// The head of one HTTP/1.1 request as the serve front door reads it: the
// request line and the header fields, checked strictly, before any byte of
// the body is taken from the connection.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tavrins::shell {

// The largest head the door reads; a longer one is refused whole.
inline constexpr std::size_t kMaxRequestHeadBytes = 64 * 1024;

struct RequestHead {
    std::string method;
    std::string target;  // as sent: path, then "?" and the query
    bool http_1_1 = true;
    std::vector<std::pair<std::string, std::string>> fields;  // names in lower case, values trimmed

    // The first field of that (lower-case) name.
    [[nodiscard]] std::optional<std::string_view> field(std::string_view name) const;
    [[nodiscard]] std::size_t count(std::string_view name) const;
    // The target before any "?".
    [[nodiscard]] std::string_view path() const;
    // The percent-decoded value of one query parameter.
    [[nodiscard]] std::optional<std::string> query_parameter(std::string_view name) const;
    // Whether the client asked to keep the connection after the answer.
    [[nodiscard]] bool keeps_alive() const;
};

// Why a head could not be read as a request; each is answered 400.
struct HeadFault {
    std::string text;
};

// Whether the bytes of a head received so far hold, at `from` or later, a
// line feed without its carriage return. Such a head can never end with
// "\r\n\r\n", so it is refused as soon as the line feed arrives instead of
// waiting for an end that cannot come.
[[nodiscard]] bool has_bare_line_feed(std::string_view head_so_far, std::size_t from = 0);

// Reads a head that ends with its empty line ("\r\n\r\n" included).
[[nodiscard]] std::expected<RequestHead, HeadFault> parse_request_head(std::string_view head);

// How the body that follows a head is framed.
struct BodyFraming {
    enum class Kind : std::uint8_t { None, Length, Unsupported, Invalid };
    Kind kind = Kind::None;
    std::uint64_t length = 0;  // for Length; saturates instead of overflowing
};

// Content-Length decides; any Transfer-Encoding is unsupported, and lengths
// that disagree or are not decimal digits are invalid.
[[nodiscard]] BodyFraming body_framing(const RequestHead& head);

}  // namespace tavrins::shell
