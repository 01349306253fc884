// The wire names of a described record's fields and enum's variants, as
// read and as written, and the walks over a record's fields that the
// codec's writers and its reader share.
#pragma once

#include <cstddef>
#include <string>
#include <tuple>
#include <type_traits>
#include <vector>

#include "tavrins/wire/record_description.hpp"

namespace tavrins::wire {

namespace detail {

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

}  // namespace detail

}  // namespace tavrins::wire
