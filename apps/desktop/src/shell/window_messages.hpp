// The window front door's wire between page and backend.
//
// The page posts one JSON text per call to the script message handler
// "tavrins": {"id": n, "cmd": name, "args": object-or-null}. The backend
// answers by evaluating `window.__tavrinsBridge.settle(id, ok, value)` and
// delivers events with `window.__tavrinsBridge.emit(name, payload)`.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include "tavrins/wire/value.hpp"

namespace tavrins::shell {

inline constexpr std::string_view kWindowMessageHandler = "tavrins";

struct WindowCall {
    std::uint64_t id = 0;
    std::string command;
    wire::Value args;  // null when the call sent none
};

// A message whose id cannot be read cannot be answered: the error says why.
// A message with a readable id but no command is a call with an empty name,
// which the bridge then refuses like any unknown command. The message is
// taken, so that a file's text it carries is held once (wire::parse_json_taking).
[[nodiscard]] std::expected<WindowCall, std::string> parse_window_call(std::string message);

// The script that settles the page's call `id`.
[[nodiscard]] std::string settle_script(std::uint64_t id, bool resolved, const wire::Value& value);
// The same for a call resolved with a value already written as JSON.
[[nodiscard]] std::string settle_written_script(std::uint64_t id, std::string_view resolved_json);

// The script that hands one backend event to the page.
[[nodiscard]] std::string emit_script(std::string_view event, const wire::Value& payload);

// JSON text that may stand anywhere in a script: U+2028 and U+2029, which
// older engines read as line ends inside string literals, are escaped.
[[nodiscard]] std::string script_safe_json(const wire::Value& value);
[[nodiscard]] std::string script_safe_json_text(std::string_view json);

}  // namespace tavrins::shell
