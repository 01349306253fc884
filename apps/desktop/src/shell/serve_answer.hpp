// One answer of the serve front door as a value: its status, its type, and
// its body or the shared text it is written around; and the head it goes
// out with.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

namespace tavrins::shell::serve {

struct Answer {
    int status = 200;
    std::string content_type = "text/plain; charset=utf-8";
    std::string body;
    std::string extra_fields;  // whole lines, each ending "\r\n"
    bool head_only = false;    // an answer to HEAD: the length of the body it leaves out
    // When set, the body is {"resolved":<this>}, written around the shared
    // text without copying it.
    std::shared_ptr<const std::string> resolved;
};

// What a resolved answer's shared text is written between.
inline constexpr std::string_view kResolvedOpen = R"({"resolved":)";
inline constexpr std::string_view kResolvedClose = "}";

// A plain-text refusal.
[[nodiscard]] Answer refusal(int status, std::string_view why);

// How long its body is as written.
[[nodiscard]] std::size_t body_size(const Answer& out);

// The head it goes out with; `keep`: whether the connection stays open for
// a next request.
[[nodiscard]] std::string answer_head(const Answer& out, bool keep);

}  // namespace tavrins::shell::serve
