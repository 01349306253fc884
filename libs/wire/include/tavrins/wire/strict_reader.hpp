// The strict reader: a value of any described type (record_description.hpp)
// read back from a JSON value or text by the rules the value's source gives,
// and every refusal in the words read_error.hpp gives it.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "tavrins/wire/read_error.hpp"
#include "tavrins/wire/record_description.hpp"
#include "tavrins/wire/value.hpp"
#include "tavrins/wire/wire_names.hpp"

namespace tavrins::wire {

// A double rounded to the nearest float, as IEEE 754 narrows: a magnitude
// beyond the largest float by half a unit in the last place or more becomes
// an infinity of its sign, where a plain cast would leave the result to the
// compiler. NaN stays NaN.
[[nodiscard]] float narrow_to_f32(double value);

template <class T>
ReadResult<T> from_value(const Value& v, Source source = Source::stored);

namespace detail {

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

// The record or enum read by its declaration, and the wire names it reads:
// a type with its own codec (wire_write/wire_read) that differs from its
// declaration in one respect reads and names the rest through these, so
// that it restates nothing of the declared form (write_as_declared in
// value_writer.hpp is the writing half).
template <class T>
ReadResult<T> read_as_declared(const Value& v, Source source = Source::stored) {
    if constexpr (DescribedEnum<T>)
        return detail::read_enum<T>(v);
    else
        return detail::read_record<T>(v, source);
}

// The declared wire names of a record's fields or an enum's variants, as read.
template <class T>
const std::vector<std::string>& declared_read_names() {
    return detail::read_names(description_of<T>());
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
