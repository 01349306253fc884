/*
 * Builds the errors reported when a parsed value does not fit the type asked for. Each builder
 * words its message and takes over the position of the value it is handed, and text() joins the
 * two only when the error is shown.
 */
#include "tavrins/wire/read_error.hpp"

#include <fmt/format.h>

namespace tavrins::wire {

// A value may have no position, for instance after clear_positions(); the message then stands
// alone.
std::string ReadError::text() const {
    if (!position) return message;
    return fmt::format("{} at line {} column {}", message, position->line, position->column);
}

ReadError invalid_type(const Value& v, std::string_view expected) {
    return {fmt::format("invalid type: {}, expected {}", describe_unexpected(v), expected), v.position()};
}

ReadError invalid_value(const Value& v, std::string_view expected) {
    return {fmt::format("invalid value: {}, expected {}", describe_unexpected(v), expected), v.position()};
}

// The parser places a container where it closes, so with the object itself as `at` the error
// points at its closing brace.
ReadError missing_field(std::string_view wire_key, const Value& at) {
    return {fmt::format("missing field `{}`", wire_key), at.position()};
}

ReadError duplicate_field(std::string_view wire_key, const Value& at) {
    return {fmt::format("duplicate field `{}`", wire_key), at.position()};
}

ReadError invalid_length(std::size_t got, std::string_view expected, const Value& at) {
    return {fmt::format("invalid length {}, expected {}", got, expected), at.position()};
}

// The wording follows the number of names: three names a, b and c give "one of `a`, `b`, `c`", two
// give "`a` or `b`".
ReadError unknown_variant(std::string_view got, const std::vector<std::string>& expected, const Value& at) {
    std::string list;
    if (expected.empty()) {
        list = "there are no variants";
    } else if (expected.size() == 1) {
        list = fmt::format("`{}`", expected[0]);
    } else if (expected.size() == 2) {
        list = fmt::format("`{}` or `{}`", expected[0], expected[1]);
    } else {
        list = "one of ";
        for (std::size_t i = 0; i < expected.size(); ++i) {
            if (i > 0) list += ", ";
            list += fmt::format("`{}`", expected[i]);
        }
    }
    return {fmt::format("unknown variant `{}`, expected {}", got, list), at.position()};
}

}  // namespace tavrins::wire
