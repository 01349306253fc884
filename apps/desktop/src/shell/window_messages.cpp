/*
 * Translates between the page's messages and the program: JSON from the page becomes a WindowCall,
 * and answers and events become scripts for the view to run. The scripts share one escaping step,
 * so that the JSON in them can stand as a JavaScript literal.
 */
#include "shell/window_messages.hpp"

#include <fmt/format.h>

#include "tavrins/wire/codec.hpp"

namespace tavrins::shell {

std::expected<WindowCall, std::string> parse_window_call(std::string message) {
    auto parsed = wire::parse_json_taking(std::move(message));
    if (!parsed) return std::unexpected(fmt::format("bridge: unreadable message: {}", parsed.error()));
    if (!parsed->is_object()) return std::unexpected(std::string("bridge: the message is not an object"));
    const wire::Value* id = parsed->find("id");
    if (id == nullptr) return std::unexpected(std::string("bridge: the message has no call id"));
    // An id that does not convert to an unsigned 64-bit number is reported like a missing one.
    auto id_number = wire::from_value<std::uint64_t>(*id);
    if (!id_number) return std::unexpected(std::string("bridge: the message has no call id"));
    WindowCall call;
    call.id = *id_number;
    // A missing or non-text command is not an error here; call.command then keeps its initial
    // value.
    if (const wire::Value* cmd = parsed->find("cmd"); cmd != nullptr && cmd->is_string())
        call.command = cmd->as_string();
    // Taken out of the parsed message, so it comes after the other fields have been read.
    call.args = parsed->take("args");
    call.args.clear_positions();
    return call;
}

std::string script_safe_json(const wire::Value& value) { return script_safe_json_text(wire::to_compact_json(value)); }

std::string script_safe_json_text(std::string_view json) {
    std::string out;
    out.reserve(json.size());
    // U+2028 is E2 80 A8 and U+2029 is E2 80 A9 in UTF-8; both can only occur
    // inside JSON strings, where "\u2028" means the same character.
    for (std::size_t i = 0; i < json.size(); ++i) {
        // The length check comes first, so a sequence cut off at the end is copied unchanged. A
        // full match turns three bytes into the six characters of the escape.
        if (i + 2 < json.size() && json[i] == '\xE2' && json[i + 1] == '\x80' &&
            (json[i + 2] == '\xA8' || json[i + 2] == '\xA9')) {
            out += json[i + 2] == '\xA8' ? "\\u2028" : "\\u2029";
            // Skips two bytes, and the loop's own step skips the third.
            i += 2;
            continue;
        }
        out += json[i];
    }
    return out;
}

// The && makes the script do nothing on a page where the bridge object is not there.
std::string settle_script(std::uint64_t id, bool resolved, const wire::Value& value) {
    return fmt::format("window.__tavrinsBridge&&window.__tavrinsBridge.settle({},{},{});", id,
                       resolved ? "true" : "false", script_safe_json(value));
}

// The text has to be valid JSON already, since only the two line separators are changed before it
// goes into the script.
std::string settle_written_script(std::uint64_t id, std::string_view resolved_json) {
    return fmt::format("window.__tavrinsBridge&&window.__tavrinsBridge.settle({},true,{});", id,
                       script_safe_json_text(resolved_json));
}

// The event name passes through a JSON value too, which gives it its quotes and escapes.
std::string emit_script(std::string_view event, const wire::Value& payload) {
    return fmt::format("window.__tavrinsBridge&&window.__tavrinsBridge.emit({},{});",
                       script_safe_json(wire::Value(event)), script_safe_json(payload));
}

}  // namespace tavrins::shell
