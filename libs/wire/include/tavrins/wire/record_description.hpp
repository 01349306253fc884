// Record mapping: one declaration per record drives its writer, its strict
// reader and its exported type description.
//
// A record declares its fields once, next to the struct, as a hidden friend:
//
//   struct WorkspaceGetReq {
//       std::string workspace_id;
//       friend constexpr auto wire_description(wire::Tag<WorkspaceGetReq>) {
//           return wire::record<WorkspaceGetReq>("WorkspaceGetReq",
//               wire::field("workspace_id", &WorkspaceGetReq::workspace_id));
//       }
//   };
//
// A unit enum declares its variants the same way with a free function in its
// namespace (found by argument-dependent lookup through Tag<E>):
//
//   constexpr auto wire_description(wire::Tag<UiStateDto>) {
//       return wire::enumeration<UiStateDto>("UiStateDto",
//           wire::variant(UiStateDto::Idle, "Idle"), ...);
//   }
//
// Types whose shape no description can express (tagged enums carrying data)
// provide `wire_write(const T&)`, `wire_read(Tag<T>, const Value&)` and
// `wire_describe(Tag<T>, TypeCollection&)` instead. A custom reader is not
// told the Source (below) and reads what it nests by the stored rules, so a
// record that travels inside a request is declared, not read by hand.
//
// How a field is read follows from its type and its marks:
//
//   field("run_id", &T::run_id)                 required: refused with
//       "missing field `runId`" when the key is absent, and an array must
//       hold its element.
//   field("thread_id", &T::thread_id)           a std::optional member: the
//       key may be absent or null (no value), but an array still needs its
//       element, null for no value. Optional by key only.
//   field("label", &T::label).defaulted()       the sender may leave the
//       field out: an absent key, and a missing element at the end of an
//       array, give the default (no value for an optional member, the
//       value-initialised member or `make()` otherwise). Only an optional
//       member also takes null. The type description carries the "default"
//       mark, so the page's bindings show the field as optional.
//
// An array may therefore end early only where every field after its end is
// defaulted. When several fields are wrong, the reader reports the first
// value it cannot read (see Source for the order in which keys are taken);
// only when every value read, the first missing required field in
// declaration order.
#pragma once

#include <array>
#include <concepts>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>

#include "tavrins/wire/read_error.hpp"
#include "tavrins/wire/value.hpp"

namespace tavrins::wire {

template <class T>
struct Tag {};

// ----------------------------------------------------------------- cases ---

enum class Case : std::uint8_t { camel, kebab, snake, pascal };

[[nodiscard]] std::string_view case_rule_name(Case c);  // "camelCase", "kebab-case", ...
// Renames a declared snake_case field name under a rule.
[[nodiscard]] std::string field_wire_name(std::string_view declared, Case rule);
// Renames a declared PascalCase variant name under a rule.
[[nodiscard]] std::string variant_wire_name(std::string_view declared, Case rule);

// ----------------------------------------------------------- descriptions ---

template <class M>
inline constexpr bool is_optional_member = requires(M m) {
    m.has_value();
    m.reset();
};

template <class Owner, class M>
struct FieldDesc {
    using owner_type = Owner;
    using member_type = M;

    std::string_view name;
    M Owner::*member;
    bool has_default = false;
    M (*default_value)() = nullptr;  // nullptr: the value-initialised M
    bool skip_if_none = false;
    bool key_only = false;
    std::string_view rename = {};  // explicit wire name, both directions
    std::string_view doc = {};

    // The sender may leave the field out; the reader then takes the default.
    constexpr FieldDesc defaulted(M (*make)() = nullptr) const {
        auto f = *this;
        f.has_default = true;
        f.default_value = make;
        return f;
    }
    // An optional field read from an object only, where its key may be
    // absent or null; an array never holds it, so the array form and its
    // length texts stay those of the other fields. Declared last.
    constexpr FieldDesc by_key_only() const {
        static_assert(is_optional_member<M>, "only an optional member can be read by key only");
        auto f = *this;
        f.key_only = true;
        return f;
    }
    // The writer leaves the field out when it holds no value.
    constexpr FieldDesc skip_if_absent() const {
        auto f = *this;
        f.skip_if_none = true;
        return f;
    }
    constexpr FieldDesc renamed(std::string_view wire) const {
        auto f = *this;
        f.rename = wire;
        return f;
    }
    constexpr FieldDesc documented(std::string_view text) const {
        auto f = *this;
        f.doc = text;
        return f;
    }
};

template <class Owner, class M>
constexpr FieldDesc<Owner, M> field(std::string_view name, M Owner::*member) {
    return {name, member};
}

template <class T, class... F>
struct RecordDesc {
    using type = T;
    std::string_view name;
    std::tuple<F...> fields;
    Case write_case = Case::camel;
    Case read_case = Case::camel;
    std::string_view doc = {};

    constexpr RecordDesc cases(Case write, Case read) const {
        auto r = *this;
        r.write_case = write;
        r.read_case = read;
        return r;
    }
    constexpr RecordDesc documented(std::string_view text) const {
        auto r = *this;
        r.doc = text;
        return r;
    }
};

template <class T, class... F>
constexpr RecordDesc<T, F...> record(std::string_view name, F... fields) {
    return {name, std::tuple<F...>{fields...}};
}

template <class E>
struct VariantDesc {
    E value;
    std::string_view name;
};

template <class E>
constexpr VariantDesc<E> variant(E value, std::string_view name) {
    return {value, name};
}

template <class E, std::size_t N>
struct EnumDesc {
    using type = E;
    std::string_view name;
    std::array<VariantDesc<E>, N> variants;
    Case write_case = Case::camel;
    Case read_case = Case::camel;
    std::string_view doc = {};
    bool reads_unit_objects = false;

    // The reader also takes {"variant": null}, the map form of a unit
    // variant, for enums whose senders may write it so. It is never written.
    constexpr EnumDesc accepting_unit_objects() const {
        auto e = *this;
        e.reads_unit_objects = true;
        return e;
    }

    constexpr EnumDesc cases(Case write, Case read) const {
        auto e = *this;
        e.write_case = write;
        e.read_case = read;
        return e;
    }
    constexpr EnumDesc documented(std::string_view text) const {
        auto e = *this;
        e.doc = text;
        return e;
    }
};

template <class E, class... V>
constexpr EnumDesc<E, sizeof...(V)> enumeration(std::string_view name, V... variants) {
    return {name, std::array<VariantDesc<E>, sizeof...(V)>{variants...}};
}

template <class T>
concept Described = requires {
    wire_description(Tag<T>{});
};

template <class T>
constexpr auto description_of() {
    return wire_description(Tag<T>{});
}

template <class D>
struct is_record_desc : std::false_type {};
template <class T, class... F>
struct is_record_desc<RecordDesc<T, F...>> : std::true_type {};

template <class T>
concept DescribedRecord = Described<T> && is_record_desc<decltype(description_of<T>())>::value;
template <class T>
concept DescribedEnum = Described<T> && std::is_enum_v<T>;

template <class T>
concept CustomCodec = requires(const T& t, const Value& v) {
    { wire_write(t) } -> std::same_as<Value>;
    { wire_read(Tag<T>{}, v) } -> std::same_as<ReadResult<T>>;
};

// Containers as the writers see them: a map (keys to values) is written as
// an object, any other range as an array.
template <class T>
concept WrittenAsObject = requires {
    typename T::mapped_type;
};
template <class T>
concept WrittenAsArray = !WrittenAsObject<T> && requires(const T& v) {
    typename T::value_type;
    v.begin();
    v.end();
};

template <class T>
struct is_optional : std::false_type {};
template <class T>
struct is_optional<std::optional<T>> : std::true_type {};

}  // namespace tavrins::wire
