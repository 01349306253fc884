/*
 * Parses literal request heads, with no socket involved, and checks the fields read from them, the
 * malformed heads refused, and how the body's length is decided. That last step is separate:
 * body_framing takes a head that has already parsed, so contradictory lengths are its finding and
 * not a parse failure.
 */
#include "shell/request_head.hpp"

#include <gtest/gtest.h>

namespace tavrins::shell {
namespace {

TEST(RequestHead, ReadsTheRequestLineAndFields) {
    // The odd spellings are deliberate: %20 must decode to a space, the spaces around t must be
    // trimmed, names are looked up in lower case, and Close must count despite its capital and the
    // keep-alive before it.
    const auto head = parse_request_head(
        "GET /__bridge/events?a=1&token=a%20b HTTP/1.1\r\nHost: 127.0.0.1:1421\r\nX-Tavrins-Token:  t \r\n"
        "Connection: keep-alive, Close\r\n\r\n");
    ASSERT_TRUE(head.has_value()) << head.error().text;
    EXPECT_EQ(head->method, "GET");
    EXPECT_EQ(head->path(), "/__bridge/events");
    EXPECT_EQ(head->query_parameter("token"), "a b");
    EXPECT_EQ(head->query_parameter("missing"), std::nullopt);
    EXPECT_EQ(head->field("host"), "127.0.0.1:1421");
    EXPECT_EQ(head->field("x-tavrins-token"), "t");
    EXPECT_FALSE(head->keeps_alive());
    // Without a Connection field the version decides: 1.1 keeps the connection, 1.0 ends it.
    EXPECT_TRUE(parse_request_head("GET / HTTP/1.1\r\nHost: h\r\n\r\n")->keeps_alive());
    EXPECT_FALSE(parse_request_head("GET / HTTP/1.0\r\nHost: h\r\n\r\n")->keeps_alive());
}

TEST(RequestHead, RefusesMalformedHeads) {
    for (const char* bad : {
             "GET / HTTP/1.1\r\nHost: h\r\n",              // no empty line
             "GET /\r\n\r\n",                              // no version
             "GET / HTTP/2.0\r\n\r\n",                     // a version this door does not speak
             "G(T / HTTP/1.1\r\n\r\n",                     // not a method
             "GET / x HTTP/1.1\r\n\r\n",                   // a space in the target
             "GET / HTTP/1.1\r\nHost h\r\n\r\n",           // no colon
             "GET / HTTP/1.1\r\nHost : h\r\n\r\n",         // a space before the colon
             "GET / HTTP/1.1\r\nA: b\r\n folded\r\n\r\n",  // a folded line
             "GET / HTTP/1.1\r\nA: b\nHost: h\r\n\r\n",    // a bare line feed
             "\r\n\r\n",                                   // nothing
         }) {
        EXPECT_FALSE(parse_request_head(bad).has_value()) << bad;
    }
}

// The fields are whole lines with their own line ends, or empty; length is 0 for every kind but
// Length.
struct FramingCase {
    const char* fields;
    BodyFraming::Kind kind;
    std::uint64_t length;
};

TEST(RequestHead, FramesTheBodyByItsLength) {
    using enum BodyFraming::Kind;
    for (const auto& [fields, kind, length] : {
             // A length too large for 64 bits becomes UINT64_MAX and stays a Length, while equal
             // repeats count as one and differing ones are Invalid.
             FramingCase{"", None, 0},
             FramingCase{"Content-Length: 0\r\n", None, 0},
             FramingCase{"Content-Length: 12\r\n", Length, 12},
             FramingCase{"Content-Length: 12\r\nContent-Length: 12\r\n", Length, 12},
             FramingCase{"Content-Length: 99999999999999999999999\r\n", Length, UINT64_MAX},
             FramingCase{"Content-Length: 12\r\nContent-Length: 13\r\n", Invalid, 0},
             FramingCase{"Content-Length: -1\r\n", Invalid, 0},
             FramingCase{"Content-Length: 1e3\r\n", Invalid, 0},
             FramingCase{"Transfer-Encoding: chunked\r\nContent-Length: 3\r\n", Unsupported, 0},
         }) {
        // With no fields, the two line ends meet and form the empty line that ends the head.
        const auto head = parse_request_head(std::string("POST / HTTP/1.1\r\n") + fields + "\r\n");
        ASSERT_TRUE(head.has_value()) << fields;
        const auto framing = body_framing(*head);
        EXPECT_EQ(framing.kind, kind) << fields;
        EXPECT_EQ(framing.length, length) << fields;
    }
}

}  // namespace
}  // namespace tavrins::shell
