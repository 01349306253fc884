// A JSON value as the strict record reader sees it.
//
// Values parsed from text remember where they ended in that text, so that a
// reader error can say " at line L column C". Objects keep their members in
// source order and keep repeated keys, so that a record reader can refuse a
// duplicate field instead of silently taking one of the two.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace tavrins::wire {

struct Position {
    std::uint32_t line = 1;
    std::uint32_t column = 0;
    bool operator==(const Position&) const = default;
};

class Value;
using Array = std::vector<Value>;
using Member = std::pair<std::string, Value>;
using Object = std::vector<Member>;

class Value {
public:
    using Storage = std::variant<std::nullptr_t, bool, std::int64_t, std::uint64_t, double, std::string, Array, Object>;

    Value() : data_(nullptr) {}
    Value(std::nullptr_t) : data_(nullptr) {}
    Value(bool b) : data_(b) {}
    Value(int i) : data_(std::int64_t{i}) {}
    Value(std::int64_t i) : data_(i) {}
    Value(std::uint64_t u) : data_(u) {}
    Value(std::uint32_t u) : data_(std::uint64_t{u}) {}
    Value(double d) : data_(d) {}
    Value(std::string s) : data_(std::move(s)) {}
    Value(std::string_view s) : data_(std::string(s)) {}
    Value(const char* s) : data_(std::string(s)) {}
    Value(Array a) : data_(std::move(a)) {}
    Value(Object o) : data_(std::move(o)) {}

    [[nodiscard]] bool is_null() const { return std::holds_alternative<std::nullptr_t>(data_); }
    [[nodiscard]] bool is_bool() const { return std::holds_alternative<bool>(data_); }
    [[nodiscard]] bool is_string() const { return std::holds_alternative<std::string>(data_); }
    [[nodiscard]] bool is_array() const { return std::holds_alternative<Array>(data_); }
    [[nodiscard]] bool is_object() const { return std::holds_alternative<Object>(data_); }
    [[nodiscard]] bool is_signed() const { return std::holds_alternative<std::int64_t>(data_); }
    [[nodiscard]] bool is_unsigned() const { return std::holds_alternative<std::uint64_t>(data_); }
    [[nodiscard]] bool is_float() const { return std::holds_alternative<double>(data_); }

    [[nodiscard]] bool as_bool() const { return std::get<bool>(data_); }
    [[nodiscard]] std::int64_t as_signed() const { return std::get<std::int64_t>(data_); }
    [[nodiscard]] std::uint64_t as_unsigned() const { return std::get<std::uint64_t>(data_); }
    [[nodiscard]] double as_float() const { return std::get<double>(data_); }
    [[nodiscard]] const std::string& as_string() const { return std::get<std::string>(data_); }
    [[nodiscard]] const Array& as_array() const { return std::get<Array>(data_); }
    [[nodiscard]] const Object& as_object() const { return std::get<Object>(data_); }
    [[nodiscard]] std::string& as_string() { return std::get<std::string>(data_); }
    [[nodiscard]] Array& as_array() { return std::get<Array>(data_); }
    [[nodiscard]] Object& as_object() { return std::get<Object>(data_); }

    // First member named `key`, or nullptr. Only for objects.
    [[nodiscard]] const Value* find(std::string_view key) const;
    [[nodiscard]] Value* find(std::string_view key);
    // Moves the first member named `key` out, leaving null in its place;
    // null when there is none. Only for objects. A large member (a file's
    // Base64 text) is handed on without a copy.
    [[nodiscard]] Value take(std::string_view key);
    // Appends (or replaces) a member; the value must be an object.
    Value& set(std::string key, Value v);

    [[nodiscard]] const Storage& storage() const { return data_; }
    [[nodiscard]] const std::optional<Position>& position() const { return pos_; }
    void set_position(Position p) { pos_ = p; }
    void clear_positions();

    // Structural equality; positions are ignored.
    bool operator==(const Value& other) const { return data_ == other.data_; }

private:
    Storage data_;
    std::optional<Position> pos_;
};

// Parses one JSON text (RFC 8259, nothing after the value but white space).
// The error text carries " at line L column C".
[[nodiscard]] std::expected<Value, std::string> parse_json(std::string_view text);
// The same, taking the text: its longest string, when long and written in
// printable ASCII without an escape (a file's Base64 text), becomes its
// value in the text's own memory, so that a call carrying a file holds its
// text once while it is read, not once in the text and again in the value.
[[nodiscard]] std::expected<Value, std::string> parse_json_taking(std::string text);

// Compact form: no white space. Invalid UTF-8 in strings is written as U+FFFD.
[[nodiscard]] std::string to_compact_json(const Value& v);
// Appends the compact form of `v` to `out`.
void append_compact_json(std::string& out, const Value& v);
// Appends a number in the form the writers give a double: fixed with at
// least one decimal between 1e-5 and 1e16, shortest scientific beyond, null
// for what is not finite.
void append_json_float(std::string& out, double d);
// Pretty form with two-space indentation and no trailing line break.
[[nodiscard]] std::string to_pretty_json(const Value& v);

// Short description of a value's JSON type for reader errors, as in
// "integer `7`", "string \"x\"", "map", "sequence", "null", "boolean `true`".
[[nodiscard]] std::string describe_unexpected(const Value& v);

}  // namespace tavrins::wire
