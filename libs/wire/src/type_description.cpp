/*
 * Builds descriptions of the program's types and gathers them in a collection, one entry per key.
 * Where a named type is used, the description holds only a reference with its key, so types can
 * mention each other or themselves without nesting endlessly. Registering a type fills its entry
 * the first time and returns such a reference every time. The small builders make the unnamed
 * parts, which a filler puts together into a record or an enum.
 */
#include "tavrins/wire/type_description.hpp"

#include <cstdlib>

#include <fmt/format.h>

#include "tavrins/platform/log_line.hpp"

namespace tavrins::wire {

namespace {

std::string attribute_key(std::string_view scope, std::string_view name) {
    return fmt::format("{}:{}:{}", kAttributeNamespace, scope, name);
}

// Kinds without a width, such as text and boolean, keep it at 0.
TypeDescription scalar(TypeKind kind, std::uint8_t width = 0) {
    TypeDescription out;
    out.kind = kind;
    out.width = width;
    return out;
}

TypeDescription wrapping(TypeKind kind, TypeDescription inner) {
    TypeDescription out;
    out.kind = kind;
    out.inner.push_back(std::move(inner));
    return out;
}

}  // namespace

// A key that is already there gets its new value in place, so setting it twice adds no second
// entry and keeps the order of first insertion.
void set_attribute(Attributes& map, std::string_view scope, std::string_view name, AttributeValue value) {
    auto key = attribute_key(scope, name);
    for (auto& [k, v] : map) {
        if (k == key) {
            v = std::move(value);
            return;
        }
    }
    map.emplace_back(std::move(key), std::move(value));
}

// The result points into `map` and is null when the key is absent; do not hold it across a
// set_attribute that adds an entry.
const AttributeValue* find_attribute(const Attributes& map, std::string_view scope, std::string_view name) {
    const auto key = attribute_key(scope, name);
    for (const auto& [k, v] : map) {
        if (k == key) return &v;
    }
    return nullptr;
}

// A type whose filler is still running is found too, but as the empty placeholder.
const NamedType* TypeCollection::find(std::string_view key) const {
    const auto it = entries_.find(key);
    return it == entries_.end() ? nullptr : &it->second;
}

TypeDescription TypeCollection::register_named(std::string_view key, std::vector<GenericArgument> arguments,
                                               const Filler& fill) {
    // The key is entered before the filler runs, which is what ends recursion: a type with a list
    // of itself registers itself again from within its filler, finds the key and gets just a
    // reference. For a key already present, `fill` is not called, so the first registration
    // decides the content.
    if (!entries_.contains(key)) {
        entries_.emplace(std::string(key), NamedType{});
        // Fill a separate entry: the filler registers further types, and a
        // reference back to this one must find the placeholder.
        NamedType filled;
        fill(filled, *this);
        // Looked up afresh, since the filler may have inserted other entries meanwhile.
        entries_.find(key)->second = std::move(filled);
    }
    TypeDescription out;
    out.kind = TypeKind::reference;
    out.key = std::string(key);
    // The arguments go with the reference, not the entry, so one generic entry serves uses with
    // different arguments.
    out.generic_arguments = std::move(arguments);
    return out;
}

TypeDescription text_type() { return scalar(TypeKind::text); }
TypeDescription boolean_type() { return scalar(TypeKind::boolean); }
TypeDescription unsigned_type(std::uint8_t width) { return scalar(TypeKind::unsigned_integer, width); }
TypeDescription signed_type(std::uint8_t width) { return scalar(TypeKind::signed_integer, width); }
TypeDescription floating_type(std::uint8_t width) { return scalar(TypeKind::floating, width); }
TypeDescription nullable_type(TypeDescription inner) { return wrapping(TypeKind::nullable, std::move(inner)); }
TypeDescription list_type(TypeDescription element) { return wrapping(TypeKind::list, std::move(element)); }

TypeDescription generic_parameter(std::string_view name) {
    TypeDescription out;
    out.kind = TypeKind::generic_parameter;
    out.parameter = std::string(name);
    return out;
}

FieldDescription plain_field(TypeDescription type) {
    return FieldDescription{std::move(type), {}, {}, {}, false, false};
}

Variant unit_variant(std::string_view name) { return Variant{std::string(name), Variant::Form::unit, {}, {}, {}, {}}; }

Variant unnamed_variant(std::string_view name, std::vector<FieldDescription> fields) {
    return Variant{std::string(name), Variant::Form::unnamed, std::move(fields), {}, {}, {}};
}

// The rules for writing and reading are kept as two attributes, so they may differ.
void set_rename_rules(Attributes& container, Case write, Case read) {
    set_attribute(container, "container", "rename_all_serialize", std::string(case_rule_name(write)));
    set_attribute(container, "container", "rename_all_deserialize", std::string(case_rule_name(read)));
}

std::string program_type_key(std::string_view name) { return fmt::format("{}::{}", kInterfaceModule, name); }

TypeDescription register_program_type(TypeCollection& collection, std::string_view name, std::string_view documentation,
                                      const std::function<TypeDescription(TypeCollection&)>& build) {
    // Capturing by reference is sound because the filler runs, if at all, before register_named
    // returns.
    return collection.register_named(program_type_key(name), {}, [&](NamedType& entry, TypeCollection& c) {
        entry.name = std::string(name);
        entry.module_path = std::string(kInterfaceModule);
        entry.documentation = documentation;
        // `build` gets the collection so that it can register the types its fields use. It must
        // return the definition itself: the result of another registration is of kind reference
        // and ends in the abort below.
        entry.definition = build(c);
        if (entry.definition->kind != TypeKind::record && entry.definition->kind != TypeKind::enumeration) {
            // A declaration that is neither a record nor an enum cannot be
            // exported; this is a fault of the program, not of any input.
            platform::log_line("type description of {} is neither a record nor an enum", name);
            std::abort();
        }
    });
}

void fill_result_entry(NamedType& entry) {
    entry.name = "Result";
    entry.module_path = std::string(kResultModule);
    entry.generic_parameters = {{"T", std::nullopt}, {"E", std::nullopt}};
    TypeDescription def;
    def.kind = TypeKind::record;
    // The names here must match those in generic_parameters above, as they are what ties each
    // field to its parameter.
    def.fields.push_back({"ok", plain_field(generic_parameter("T"))});
    def.fields.push_back({"err", plain_field(generic_parameter("E"))});
    entry.definition = std::move(def);
}

}  // namespace tavrins::wire
