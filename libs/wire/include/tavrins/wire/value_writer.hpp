// A value of any described type (record_description.hpp) written as a JSON
// value (value.hpp): what a caller that edits or inspects the value before
// it is sent or stored takes. A caller that only wants the text writes it
// directly (json_text_writer.hpp).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <type_traits>
#include <utility>

#include "tavrins/wire/record_description.hpp"
#include "tavrins/wire/value.hpp"
#include "tavrins/wire/wire_names.hpp"

namespace tavrins::wire {

template <class T>
Value to_value(const T& v);

namespace detail {

template <class T>
Value write_record(const T& value) {
    const auto& names = write_names(description_of<T>());
    Value out{Object{}};
    auto& members = out.as_object();
    for_each_written_field(
        value, [&](std::size_t i, const auto& member) { members.emplace_back(names[i], to_value(member)); });
    return out;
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

}  // namespace detail

// The record or enum written by its declaration: a type with its own codec
// (wire_write/wire_read) that differs from its declaration in one respect
// writes the rest through this, so that it restates nothing of the declared
// form (read_as_declared in strict_reader.hpp is the reading half).
template <class T>
Value write_as_declared(const T& value) {
    if constexpr (DescribedEnum<T>)
        return detail::write_enum(value);
    else
        return detail::write_record(value);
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

}  // namespace tavrins::wire
