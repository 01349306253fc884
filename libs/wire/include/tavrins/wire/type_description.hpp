// Machine-readable descriptions of the types that cross the command boundary,
// derived from the same record declarations that drive the codec, so that the
// page's generated bindings can never drift from what the backend writes.
//
// `describe<T>(collection)` gives the description of a use of T: text,
// numbers, booleans, nullable values and lists in place; a record or enum as
// a reference to its named entry, which is registered (with everything it
// refers to) on first use. Types with a custom codec provide
// `wire_describe(Tag<T>, TypeCollection&)` returning their reference.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "tavrins/wire/codec.hpp"

namespace tavrins::wire {

// The module every interface type is exported under.
inline constexpr std::string_view kInterfaceModule = "tavrins_desktop_lib::ipc";
// The generic success-or-error type every command outcome is described as.
inline constexpr std::string_view kResultKey = "std::expected";
inline constexpr std::string_view kResultModule = "std";

enum class TypeKind : std::uint8_t {
    text,
    boolean,
    unsigned_integer,
    signed_integer,
    floating,
    nullable,
    list,
    record,
    enumeration,
    reference,
    generic_parameter,
};

// A flag (true) or a text.
using AttributeValue = std::variant<bool, std::string>;
// Keys in the order they were set.
using Attributes = std::vector<std::pair<std::string, AttributeValue>>;

// Keys are "<namespace>:<scope>:<name>".
inline constexpr std::string_view kAttributeNamespace = "wire";
void set_attribute(Attributes& map, std::string_view scope, std::string_view name, AttributeValue value);
[[nodiscard]] const AttributeValue* find_attribute(const Attributes& map, std::string_view scope,
                                                   std::string_view name);

struct FieldDescription;
struct NamedField;
struct Variant;
struct GenericArgument;

struct TypeDescription {
    TypeKind kind = TypeKind::text;
    std::uint8_t width = 0;                          // integers and floating-point numbers
    std::vector<TypeDescription> inner;              // nullable, list: exactly one
    std::vector<NamedField> fields;                  // record
    std::vector<Variant> variants;                   // enum
    Attributes attributes;                           // record, enum
    std::string key;                                 // reference
    std::vector<GenericArgument> generic_arguments;  // reference
    std::string parameter;                           // generic parameter

    [[nodiscard]] const TypeDescription& element() const { return inner.front(); }
};

struct FieldDescription {
    TypeDescription type;
    std::string_view documentation;
    std::optional<std::string> deprecation;
    Attributes attributes;
    bool optional = false;
    bool flatten = false;
};

struct NamedField {
    std::string name;
    FieldDescription field;
};

struct GenericArgument {
    std::string parameter;
    TypeDescription type;
};

struct Variant {
    enum class Form : std::uint8_t { unit, unnamed, named };
    std::string name;
    Form form = Form::unit;
    std::vector<FieldDescription> unnamed;
    std::vector<NamedField> named;
    std::string_view documentation;
    std::optional<std::string> deprecation;
};

struct NamedType {
    std::string name;
    std::string module_path;
    std::string_view documentation;
    std::optional<std::string> deprecation;
    std::vector<std::pair<std::string, std::optional<TypeDescription>>> generic_parameters;
    // Empty only while the type's own definition is being built.
    std::optional<TypeDescription> definition;
};

// Every named type, once, under its key.
class TypeCollection {
public:
    [[nodiscard]] const NamedType* find(std::string_view key) const;
    [[nodiscard]] bool contains(std::string_view key) const { return find(key) != nullptr; }
    [[nodiscard]] const std::map<std::string, NamedType, std::less<>>& entries() const { return entries_; }
    [[nodiscard]] std::size_t size() const { return entries_.size(); }

    using Filler = std::function<void(NamedType& entry, TypeCollection& collection)>;

    // Registers the type under `key` on first use: a placeholder goes in
    // first, so a type that refers to itself finds it and terminates; then
    // the filler completes the entry. Later registrations leave the entry as
    // it is. Returns the reference (key and a copy of the arguments).
    TypeDescription register_named(std::string_view key, std::vector<GenericArgument> arguments, const Filler& fill);

private:
    std::map<std::string, NamedType, std::less<>> entries_;
};

// ------------------------------------------------------------- builders ---

[[nodiscard]] TypeDescription text_type();
[[nodiscard]] TypeDescription boolean_type();
[[nodiscard]] TypeDescription unsigned_type(std::uint8_t width);
[[nodiscard]] TypeDescription signed_type(std::uint8_t width);
[[nodiscard]] TypeDescription floating_type(std::uint8_t width);
[[nodiscard]] TypeDescription nullable_type(TypeDescription inner);
[[nodiscard]] TypeDescription list_type(TypeDescription element);
[[nodiscard]] TypeDescription generic_parameter(std::string_view name);
// A field with empty documentation, no attributes, neither optional nor flattened.
[[nodiscard]] FieldDescription plain_field(TypeDescription type);
[[nodiscard]] Variant unit_variant(std::string_view name);
[[nodiscard]] Variant unnamed_variant(std::string_view name, std::vector<FieldDescription> fields);
// The writing and the reading rename rule, in that order.
void set_rename_rules(Attributes& container, Case write, Case read);

// The key of a program type: the interface module, "::" and its name.
[[nodiscard]] std::string program_type_key(std::string_view name);

// Registers a program type (an interface record or enum) under its name.
// `build` returns its definition.
TypeDescription register_program_type(TypeCollection& collection, std::string_view name, std::string_view documentation,
                                      const std::function<TypeDescription(TypeCollection&)>& build);

// -------------------------------------------------------- describe<T> ---

template <class T>
TypeDescription describe(TypeCollection& collection);

template <class T>
concept CustomDescribed = requires(TypeCollection& c) {
    { wire_describe(Tag<T>{}, c) } -> std::same_as<TypeDescription>;
};

namespace detail {

template <class T>
struct is_vector : std::false_type {};
template <class T, class A>
struct is_vector<std::vector<T, A>> : std::true_type {};

template <class F>
FieldDescription describe_field(const F& f, TypeCollection& collection) {
    using M = typename F::member_type;
    FieldDescription out = plain_field(describe<M>(collection));
    out.documentation = f.doc;
    if (f.has_default || f.key_only) set_attribute(out.attributes, "field", "default", true);
    if (f.skip_if_none) set_attribute(out.attributes, "field", "skip_serializing_if", std::string("is_absent"));
    if (!f.rename.empty()) {
        // The codec takes an explicit wire name in both directions.
        set_attribute(out.attributes, "field", "rename_serialize", std::string(f.rename));
        set_attribute(out.attributes, "field", "rename_deserialize", std::string(f.rename));
    }
    return out;
}

template <class T>
TypeDescription describe_record(TypeCollection& collection) {
    static constexpr auto desc = description_of<T>();
    return register_program_type(collection, desc.name, desc.doc, [](TypeCollection& c) {
        TypeDescription def;
        def.kind = TypeKind::record;
        for_each_field(desc.fields, [&](std::size_t, const auto& f) {
            def.fields.push_back(NamedField{std::string(f.name), describe_field(f, c)});
        });
        set_rename_rules(def.attributes, desc.write_case, desc.read_case);
        return def;
    });
}

template <class E>
TypeDescription describe_enum(TypeCollection& collection) {
    static constexpr auto desc = description_of<E>();
    return register_program_type(collection, desc.name, desc.doc, [](TypeCollection&) {
        TypeDescription def;
        def.kind = TypeKind::enumeration;
        for (const auto& v : desc.variants) def.variants.push_back(unit_variant(v.name));
        set_rename_rules(def.attributes, desc.write_case, desc.read_case);
        return def;
    });
}

}  // namespace detail

// The description of a record or enum by its declaration, for a type whose own
// codec reads or writes it otherwise in some respect (read_as_declared).
template <class T>
TypeDescription describe_as_declared(TypeCollection& collection) {
    if constexpr (DescribedEnum<T>)
        return detail::describe_enum<T>(collection);
    else
        return detail::describe_record<T>(collection);
}

template <class T>
TypeDescription describe(TypeCollection& collection) {
    if constexpr (std::is_same_v<T, bool>) {
        return boolean_type();
    } else if constexpr (std::is_integral_v<T> && std::is_unsigned_v<T>) {
        return unsigned_type(static_cast<std::uint8_t>(8 * sizeof(T)));
    } else if constexpr (std::is_integral_v<T>) {
        return signed_type(static_cast<std::uint8_t>(8 * sizeof(T)));
    } else if constexpr (std::is_floating_point_v<T>) {
        return floating_type(static_cast<std::uint8_t>(8 * sizeof(T)));
    } else if constexpr (std::is_same_v<T, std::string>) {
        return text_type();
    } else if constexpr (is_optional<T>::value) {
        return nullable_type(describe<typename T::value_type>(collection));
    } else if constexpr (detail::is_vector<T>::value) {
        return list_type(describe<typename T::value_type>(collection));
    } else if constexpr (CustomDescribed<T>) {
        return wire_describe(Tag<T>{}, collection);
    } else if constexpr (DescribedEnum<T>) {
        // A custom codec that only widens what the reader accepts keeps the
        // declared shape as its description.
        return detail::describe_enum<T>(collection);
    } else if constexpr (DescribedRecord<T>) {
        return detail::describe_record<T>(collection);
    } else {
        static_assert(!CustomCodec<T>,
                      "a type with a custom codec must provide wire_describe(Tag<T>, TypeCollection&)");
        static_assert(CustomCodec<T>, "type has no wire description to export");
        return {};
    }
}

// ---------------------------------------------------- command outcomes ---

// The expanded form of a command outcome: {"ok": R, "err": IpcErrorDto}.
template <class R, class E>
TypeDescription describe_result_inline(TypeCollection& collection) {
    TypeDescription out;
    out.kind = TypeKind::record;
    out.fields.push_back({"ok", plain_field(describe<R>(collection))});
    out.fields.push_back({"err", plain_field(describe<E>(collection))});
    return out;
}

// Fills the generic entry of the result type: "Result" with the parameters
// "T" and "E" and the record {"ok": T, "err": E}.
void fill_result_entry(NamedType& entry);

// The reference form of a command outcome: the result type with "T" bound to
// R and "E" bound to the error type.
template <class R, class E>
TypeDescription describe_result_reference(TypeCollection& collection) {
    std::vector<GenericArgument> arguments;
    arguments.push_back({"T", describe<R>(collection)});
    arguments.push_back({"E", describe<E>(collection)});
    return collection.register_named(kResultKey, std::move(arguments),
                                     [](NamedType& entry, TypeCollection&) { fill_result_entry(entry); });
}

}  // namespace tavrins::wire
