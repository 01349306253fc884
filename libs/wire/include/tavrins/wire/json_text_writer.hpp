// A value of any described type (record_description.hpp) written straight
// into its compact JSON text, without a tree of values in between, and the
// bound on that text's size by which a large one is written into memory of
// its size at once.
#pragma once

#include <charconv>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "tavrins/wire/json_string.hpp"
#include "tavrins/wire/record_description.hpp"
#include "tavrins/wire/value.hpp"
#include "tavrins/wire/wire_names.hpp"

namespace tavrins::wire {

template <class T>
void append_json(std::string& out, const T& v);

namespace detail {

template <class T>
void append_json_value(std::string& out, const T& v);
template <class T>
std::size_t json_size_bound(const T& v);

// Each written key of a record in quotes and with its colon, as the
// compact form writes it in front of the field's value.
template <class Desc>
const std::vector<std::string>& written_key_prefixes(const Desc& d) {
    static const std::vector<std::string> prefixes = [&] {
        std::vector<std::string> out;
        for (const auto& name : write_names(d)) {
            std::string& prefix = out.emplace_back();
            append_json_string(prefix, name);
            prefix.push_back(':');
        }
        return out;
    }();
    return prefixes;
}

template <class I>
void append_integer(std::string& out, I value) {
    char digits[24];
    const auto written = std::to_chars(std::begin(digits), std::end(digits), value);
    out.append(digits, written.ptr);
}

template <class T>
void append_record(std::string& out, const T& value) {
    const auto& keys = written_key_prefixes(description_of<T>());
    out.push_back('{');
    bool first = true;
    for_each_written_field(value, [&](std::size_t i, const auto& member) {
        if (!first) out.push_back(',');
        first = false;
        out += keys[i];
        append_json_value(out, member);
    });
    out.push_back('}');
}

template <class T>
std::size_t record_json_size_bound(const T& value) {
    const auto& keys = written_key_prefixes(description_of<T>());
    std::size_t bound = 2;
    for_each_written_field(
        value, [&](std::size_t i, const auto& member) { bound += 1 + keys[i].size() + json_size_bound(member); });
    return bound;
}

template <class E>
void append_enum(std::string& out, E value) {
    static constexpr auto desc = description_of<E>();
    const auto& names = write_names(desc);
    for (std::size_t i = 0; i < desc.variants.size(); ++i) {
        if (desc.variants[i].value == value) return append_json_string(out, names[i]);
    }
    out += "null";
}

}  // namespace detail

namespace detail {

template <class T>
void append_json_value(std::string& out, const T& v) {
    if constexpr (std::is_same_v<T, Value>) {
        append_compact_json(out, v);
    } else if constexpr (std::is_same_v<T, bool>) {
        out += v ? "true" : "false";
    } else if constexpr (std::is_integral_v<T> && std::is_unsigned_v<T>) {
        append_integer(out, static_cast<std::uint64_t>(v));
    } else if constexpr (std::is_integral_v<T>) {
        append_integer(out, static_cast<std::int64_t>(v));
    } else if constexpr (std::is_floating_point_v<T>) {
        append_json_float(out, static_cast<double>(v));
    } else if constexpr (std::is_convertible_v<const T&, std::string_view>) {
        append_json_string(out, std::string_view(v));
    } else if constexpr (is_optional<T>::value) {
        if (v.has_value()) {
            append_json_value(out, *v);
        } else {
            out += "null";
        }
    } else if constexpr (WrittenAsArray<T>) {
        out.push_back('[');
        bool first = true;
        for (const auto& e : v) {
            if (!first) out.push_back(',');
            first = false;
            append_json_value(out, e);
        }
        out.push_back(']');
    } else if constexpr (WrittenAsObject<T>) {
        out.push_back('{');
        bool first = true;
        for (const auto& [k, e] : v) {
            if (!first) out.push_back(',');
            first = false;
            append_json_string(out, std::string_view(k));
            out.push_back(':');
            append_json_value(out, e);
        }
        out.push_back('}');
    } else if constexpr (CustomCodec<T>) {
        append_compact_json(out, wire_write(v));
    } else if constexpr (DescribedEnum<T>) {
        append_enum(out, v);
    } else {
        static_assert(DescribedRecord<T>, "type has no wire description");
        append_record(out, v);
    }
}

// An upper bound on the size of the compact JSON text of `v`: each text's bound
// (json_string_size_bound), keys and punctuation, numbers at their longest. Values
// and types with their own writer count nothing and grow as they are written.
template <class T>
std::size_t json_size_bound(const T& v) {
    if constexpr (std::is_same_v<T, bool>) {
        return 5;
    } else if constexpr (std::is_arithmetic_v<T>) {
        return 24;
    } else if constexpr (std::is_convertible_v<const T&, std::string_view>) {
        return json_string_size_bound(std::string_view(v));
    } else if constexpr (is_optional<T>::value) {
        return v.has_value() ? json_size_bound(*v) : 4;
    } else if constexpr (std::is_same_v<T, Value> || CustomCodec<T>) {
        return 0;
    } else if constexpr (WrittenAsArray<T>) {
        std::size_t bound = 2;
        for (const auto& e : v) bound += 1 + json_size_bound(e);
        return bound;
    } else if constexpr (WrittenAsObject<T>) {
        std::size_t bound = 2;
        for (const auto& [k, e] : v) bound += 2 + json_string_size_bound(std::string_view(k)) + json_size_bound(e);
        return bound;
    } else if constexpr (DescribedEnum<T>) {
        return 0;
    } else {
        return record_json_size_bound(v);
    }
}

}  // namespace detail

// Appends the compact JSON text of `v`, written from the value itself: the
// bytes of to_compact_json(to_value(v)), without the tree of values in
// between, so that a large answer is built once. Only a type with its own
// writer (CustomCodec) goes through its Value.
//
// Capacity for the whole text is reserved first, so that a large answer is
// written once into memory of its size rather than copied into ever larger
// memory as it grows.
template <class T>
void append_json(std::string& out, const T& v) {
    // A small text grows as cheaply as it would be measured.
    constexpr std::size_t kMeasuredFrom = 16 * 1024;
    // The string writer wants a block's worst (a hundred bytes) of capacity
    // before it writes the block, the last one too.
    constexpr std::size_t kSlack = 128;
    if (const std::size_t bound = detail::json_size_bound(v); bound >= kMeasuredFrom)
        out.reserve(out.size() + bound + kSlack);
    detail::append_json_value(out, v);
}

// Compact JSON text (results, rows, log lines).
template <class T>
std::string to_json(const T& v) {
    std::string out;
    append_json(out, v);
    return out;
}

}  // namespace tavrins::wire
