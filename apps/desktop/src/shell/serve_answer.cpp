/*
 * Turns an answer value into its HTTP/1.1 head, with the length counted from the same pieces the
 * writer sends as body.
 */
#include "shell/serve_answer.hpp"

#include <fmt/format.h>

#include "tavrins/platform/http_status.hpp"

namespace tavrins::shell::serve {

Answer refusal(int status, std::string_view why) { return {status, "text/plain; charset=utf-8", std::string(why), {}}; }

// A resolved text of 4 bytes counts 17: 12 before it, 1 after; `body` is then ignored.
std::size_t body_size(const Answer& out) {
    return out.resolved ? kResolvedOpen.size() + out.resolved->size() + kResolvedClose.size() : out.body.size();
}

std::string answer_head(const Answer& out, bool keep) {
    std::string head = fmt::format("HTTP/1.1 {} {}\r\nContent-Type: {}\r\n{}", out.status,
                                   platform::reason_phrase(out.status), out.content_type, out.extra_fields);
    if (!out.head_only) head += fmt::format("Content-Length: {}\r\n", body_size(out));
    // Either choice also adds the empty line ending the head, so fields must come before.
    head += keep ? "Keep-Alive: timeout=30\r\n\r\n" : "Connection: close\r\n\r\n";
    return head;
}

}  // namespace tavrins::shell::serve
