// The record codec: a value of any described type (record_description.hpp)
// written as a JSON value or text, and read back strictly, by the rules the
// value's source gives (read_error.hpp).
#pragma once

#include <algorithm>
#include <array>
#include <charconv>
#include <concepts>
#include <cstdint>
#include <expected>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "tavrins/wire/json_string.hpp"
#include "tavrins/wire/read_error.hpp"
#include "tavrins/wire/record_description.hpp"
#include "tavrins/wire/value.hpp"

namespace tavrins::wire {

// A double rounded to the nearest float, as IEEE 754 narrows: a magnitude
// beyond the largest float by half a unit in the last place or more becomes
// an infinity of its sign, where a plain cast would leave the result to the
// compiler. NaN stays NaN.
[[nodiscard]] float narrow_to_f32(double value);

template <class T>
Value to_value(const T& v);
template <class T>
ReadResult<T> from_value(const Value& v, Source source = Source::stored);
template <class T>
void append_json(std::string& out, const T& v);

namespace detail {

template <class T>
void append_json_value(std::string& out, const T& v);
template <class T>
std::size_t json_size_bound(const T& v);

// The members of an object in the order the source reads them.
[[nodiscard]] std::vector<const Member*> members_in_reading_order(const Object& members, Source source);

// "struct X with K elements", "struct X with 1 element".
[[nodiscard]] std::string array_expectation(std::string_view record, std::size_t fields);

template <class I>
constexpr std::string_view integer_name() {
    if constexpr (std::is_same_v<I, std::uint8_t>)
        return "u8";
    else if constexpr (std::is_same_v<I, std::uint16_t>)
        return "u16";
    else if constexpr (std::is_same_v<I, std::uint32_t>)
        return "u32";
    else if constexpr (std::is_same_v<I, std::uint64_t>)
        return "u64";
    else if constexpr (std::is_same_v<I, std::int8_t>)
        return "i8";
    else if constexpr (std::is_same_v<I, std::int16_t>)
        return "i16";
    else if constexpr (std::is_same_v<I, std::int32_t>)
        return "i32";
    else
        return "i64";
}

template <class I>
ReadResult<I> read_integer(const Value& v) {
    constexpr auto name = integer_name<I>();
    if (v.is_unsigned()) {
        const std::uint64_t u = v.as_unsigned();
        if (u > static_cast<std::uint64_t>(std::numeric_limits<I>::max()))
            return std::unexpected(invalid_value(v, name));
        return static_cast<I>(u);
    }
    if (v.is_signed()) {
        const std::int64_t i = v.as_signed();
        if constexpr (std::is_unsigned_v<I>) {
            if (i < 0 || static_cast<std::uint64_t>(i) > std::numeric_limits<I>::max())
                return std::unexpected(invalid_value(v, name));
        } else {
            if (i < std::numeric_limits<I>::min() || i > std::numeric_limits<I>::max())
                return std::unexpected(invalid_value(v, name));
        }
        return static_cast<I>(i);
    }
    return std::unexpected(invalid_type(v, name));
}

// Calls `visit(i, field)` for each field description of a record, in
// declaration order, with `i` the field's index among all of them.
template <class Fields, class Visit>
constexpr void for_each_field(const Fields& fields, Visit&& visit) {
    std::apply(
        [&](const auto&... f) {
            std::size_t i = 0;
            (visit(i++, f), ...);
        },
        fields);
}

enum class Direction { reading, writing };

// The wire names of a record's fields or an enum's variants, in declaration
// order, as read or as written: one list per described type and direction,
// built on first use.
template <Direction D, class Desc>
const std::vector<std::string>& wire_names(const Desc& d) {
    static const std::vector<std::string> names = [&] {
        const Case rule = D == Direction::reading ? d.read_case : d.write_case;
        std::vector<std::string> out;
        if constexpr (is_record_desc<Desc>::value) {
            for_each_field(d.fields, [&](std::size_t, const auto& f) {
                out.push_back(f.rename.empty() ? field_wire_name(f.name, rule) : std::string(f.rename));
            });
        } else {
            for (const auto& v : d.variants) out.push_back(variant_wire_name(v.name, rule));
        }
        return out;
    }();
    return names;
}

template <class Desc>
const std::vector<std::string>& read_names(const Desc& d) {
    return wire_names<Direction::reading>(d);
}

template <class Desc>
const std::vector<std::string>& write_names(const Desc& d) {
    return wire_names<Direction::writing>(d);
}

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

// Calls `write(i, member)` for each field of `value` that is written, in
// declaration order, with `i` the field's index among all of them: an
// optional marked to be skipped when empty is left out.
template <class T, class Write>
void for_each_written_field(const T& value, Write&& write) {
    static constexpr auto desc = description_of<T>();
    for_each_field(desc.fields, [&](std::size_t i, const auto& f) {
        const auto& member = value.*(f.member);
        if constexpr (is_optional<std::decay_t<decltype(member)>>::value) {
            if (f.skip_if_none && !member.has_value()) return;
        }
        write(i, member);
    });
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

template <class T>
Value write_record(const T& value) {
    const auto& names = write_names(description_of<T>());
    Value out{Object{}};
    auto& members = out.as_object();
    for_each_written_field(
        value, [&](std::size_t i, const auto& member) { members.emplace_back(names[i], to_value(member)); });
    return out;
}

template <class F>
ReadResult<typename F::member_type> absent_field(const F& f, std::string_view key, const Value& at) {
    using M = typename F::member_type;
    if (f.has_default) return f.default_value != nullptr ? f.default_value() : M{};
    if constexpr (is_optional<M>::value) return M{};
    return std::unexpected(missing_field(key, at));
}

template <class T>
ReadResult<T> read_record(const Value& v, Source source = Source::stored) {
    static constexpr auto desc = description_of<T>();
    constexpr std::size_t n = std::tuple_size_v<decltype(desc.fields)>;
    // The fields an array holds: all but those read by key only, which come last.
    constexpr std::size_t positional =
        std::apply([](const auto&... f) { return (std::size_t{0} + ... + (f.key_only ? 0 : 1)); }, desc.fields);
    const auto& names = read_names(desc);
    T out{};
    std::optional<ReadError> error;

    if (v.is_object()) {
        std::array<bool, n> seen{};
        for (const Member* m : members_in_reading_order(v.as_object(), source)) {
            const auto& [key, member] = *m;
            for_each_field(desc.fields, [&](std::size_t i, const auto& f) {
                if (error || names[i] != key) return;
                if (seen[i]) {
                    error = duplicate_field(key, member);
                    return;
                }
                seen[i] = true;
                auto r = from_value<typename std::decay_t<decltype(f)>::member_type>(member, source);
                if (!r)
                    error = std::move(r.error());
                else
                    out.*(f.member) = std::move(*r);
            });
            if (error) return std::unexpected(std::move(*error));
        }
        for_each_field(desc.fields, [&](std::size_t i, const auto& f) {
            if (error || seen[i]) return;
            auto r = absent_field(f, names[i], v);
            if (!r)
                error = std::move(r.error());
            else
                out.*(f.member) = std::move(*r);
        });
        if (error) return std::unexpected(std::move(*error));
        return out;
    }

    if (v.is_array()) {
        const auto& items = v.as_array();
        if (source == Source::stored && items.size() > positional) {
            return std::unexpected(invalid_length(items.size(), array_expectation(desc.name, positional), v));
        }
        for_each_field(desc.fields, [&](std::size_t i, const auto& f) {
            if (error) return;
            using M = typename std::decay_t<decltype(f)>::member_type;
            if (f.key_only) {
                out.*(f.member) = M{};
            } else if (i < items.size()) {
                auto r = from_value<M>(items[i], source);
                if (!r)
                    error = std::move(r.error());
                else
                    out.*(f.member) = std::move(*r);
            } else if (f.has_default) {
                out.*(f.member) = f.default_value != nullptr ? f.default_value() : M{};
            } else {
                error = invalid_length(i, array_expectation(desc.name, positional), v);
            }
        });
        if (error) return std::unexpected(std::move(*error));
        if (items.size() > positional)
            return std::unexpected(invalid_length(items.size(), "fewer elements in array", v));
        return out;
    }

    return std::unexpected(invalid_type(v, "struct " + std::string(desc.name)));
}

template <class E>
Value write_enum(E value) {
    static constexpr auto desc = description_of<E>();
    const auto& names = write_names(desc);
    for (std::size_t i = 0; i < desc.variants.size(); ++i) {
        if (desc.variants[i].value == value) return Value(names[i]);
    }
    return Value(nullptr);  // not a declared variant: cannot be produced by the program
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

template <class E>
ReadResult<E> read_enum(const Value& v) {
    static constexpr auto desc = description_of<E>();
    const auto& names = read_names(desc);
    if (desc.reads_unit_objects && v.is_object()) {
        // Exactly one key naming the variant, then null for its absent content.
        const auto& members = v.as_object();
        if (members.size() != 1) return std::unexpected(invalid_value(v, "map with a single key"));
        const auto& [key, content] = members.front();
        const auto named = std::ranges::find(names, key);
        if (named == names.end()) return std::unexpected(unknown_variant(key, names, v));
        if (!content.is_null()) return std::unexpected(invalid_type(content, "unit variant"));
        return desc.variants[static_cast<std::size_t>(named - names.begin())].value;
    }
    if (!v.is_string()) {
        return std::unexpected(invalid_type(v, desc.reads_unit_objects ? "string or map" : "variant identifier"));
    }
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (names[i] == v.as_string()) return desc.variants[i].value;
    }
    return std::unexpected(unknown_variant(v.as_string(), names, v));
}

}  // namespace detail

// A type with its own codec (wire_write/wire_read) that differs from its
// declaration in one respect reads, writes and names the rest as declared
// through these, so that it restates nothing of the declared form.

// The record or enum read by its declaration.
template <class T>
ReadResult<T> read_as_declared(const Value& v, Source source = Source::stored) {
    if constexpr (DescribedEnum<T>)
        return detail::read_enum<T>(v);
    else
        return detail::read_record<T>(v, source);
}

// The record or enum written by its declaration.
template <class T>
Value write_as_declared(const T& value) {
    if constexpr (DescribedEnum<T>)
        return detail::write_enum(value);
    else
        return detail::write_record(value);
}

// The declared wire names of a record's fields or an enum's variants, as read.
template <class T>
const std::vector<std::string>& declared_read_names() {
    return detail::read_names(description_of<T>());
}

template <class T>
Value to_value(const T& v) {
    if constexpr (std::is_same_v<T, Value>) {
        return v;
    } else if constexpr (std::is_same_v<T, bool>) {
        return Value(v);
    } else if constexpr (std::is_integral_v<T> && std::is_unsigned_v<T>) {
        return Value(static_cast<std::uint64_t>(v));
    } else if constexpr (std::is_integral_v<T>) {
        return Value(static_cast<std::int64_t>(v));
    } else if constexpr (std::is_floating_point_v<T>) {
        return Value(static_cast<double>(v));
    } else if constexpr (std::is_convertible_v<const T&, std::string_view>) {
        return Value(std::string_view(v));
    } else if constexpr (is_optional<T>::value) {
        return v.has_value() ? to_value(*v) : Value(nullptr);
    } else if constexpr (WrittenAsArray<T>) {
        Array out;
        out.reserve(v.size());
        for (const auto& e : v) out.push_back(to_value(e));
        return Value(std::move(out));
    } else if constexpr (WrittenAsObject<T>) {
        Object out;
        for (const auto& [k, e] : v) out.emplace_back(k, to_value(e));
        return Value(std::move(out));
    } else if constexpr (CustomCodec<T>) {
        return wire_write(v);
    } else if constexpr (DescribedEnum<T>) {
        return detail::write_enum(v);
    } else {
        static_assert(DescribedRecord<T>, "type has no wire description");
        return detail::write_record(v);
    }
}

template <class T>
ReadResult<T> from_value(const Value& v, Source source) {
    if constexpr (std::is_same_v<T, Value>) {
        return v;
    } else if constexpr (std::is_same_v<T, bool>) {
        if (!v.is_bool()) return std::unexpected(invalid_type(v, "a boolean"));
        return v.as_bool();
    } else if constexpr (std::is_integral_v<T>) {
        return detail::read_integer<T>(v);
    } else if constexpr (std::is_same_v<T, float>) {
        // Every 64-bit integer lies well inside the range of a float.
        if (v.is_float()) return narrow_to_f32(v.as_float());
        if (v.is_unsigned()) return static_cast<float>(v.as_unsigned());
        if (v.is_signed()) return static_cast<float>(v.as_signed());
        return std::unexpected(invalid_type(v, "f32"));
    } else if constexpr (std::is_floating_point_v<T>) {
        if (v.is_float()) return static_cast<T>(v.as_float());
        if (v.is_unsigned()) return static_cast<T>(v.as_unsigned());
        if (v.is_signed()) return static_cast<T>(v.as_signed());
        return std::unexpected(invalid_type(v, "f64"));
    } else if constexpr (std::is_same_v<T, std::string>) {
        if (!v.is_string()) return std::unexpected(invalid_type(v, "a string"));
        return v.as_string();
    } else if constexpr (is_optional<T>::value) {
        if (v.is_null()) return T{};
        auto inner = from_value<typename T::value_type>(v, source);
        if (!inner) return std::unexpected(std::move(inner.error()));
        return T{std::move(*inner)};
    } else if constexpr (WrittenAsObject<T>) {
        if (!v.is_object()) return std::unexpected(invalid_type(v, "a map"));
        T out;
        for (const Member* m : detail::members_in_reading_order(v.as_object(), source)) {
            const auto& [k, e] = *m;
            auto r = from_value<typename T::mapped_type>(e, source);
            if (!r) return std::unexpected(std::move(r.error()));
            out.insert_or_assign(k, std::move(*r));
        }
        return out;
    } else if constexpr (requires {
                             typename T::value_type;
                             std::declval<T&>().push_back(std::declval<typename T::value_type>());
                         }) {
        if (!v.is_array()) return std::unexpected(invalid_type(v, "a sequence"));
        T out;
        out.reserve(v.as_array().size());
        for (const auto& e : v.as_array()) {
            auto r = from_value<typename T::value_type>(e, source);
            if (!r) return std::unexpected(std::move(r.error()));
            out.push_back(std::move(*r));
        }
        return out;
    } else if constexpr (CustomCodec<T>) {
        return wire_read(Tag<T>{}, v);
    } else if constexpr (DescribedEnum<T>) {
        return detail::read_enum<T>(v);
    } else {
        static_assert(DescribedRecord<T>, "type has no wire description");
        return detail::read_record<T>(v, source);
    }
}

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

// Two-space pretty JSON text (stored files that ask for it).
template <class T>
std::string to_json_pretty(const T& v) {
    return to_pretty_json(to_value(v));
}

// Reads a command's request record from the value of its argument.
template <class T>
ReadResult<T> read_request(const Value& v) {
    return from_value<T>(v, Source::request);
}

// Reads a record from JSON text. The error text carries the line and column.
template <class T>
std::expected<T, std::string> from_json(std::string_view text) {
    auto parsed = parse_json(text);
    if (!parsed) return std::unexpected(std::move(parsed.error()));
    auto r = from_value<T>(*parsed);
    if (!r) return std::unexpected(r.error().text());
    return std::move(*r);
}

}  // namespace tavrins::wire
