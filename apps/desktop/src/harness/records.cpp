/*
 * Gives two of the record enums their own wire functions. Writing and describing use the declared
 * enumeration as it is; reading accepts one more form, which is first turned into the plain name
 * so that both forms meet in the same declared reader.
 */
#include "harness/records.hpp"

namespace tavrins::app::harness {
namespace {

// A unit variant by its name, or as an object whose only member is named after
// the variant and holds null.
template <class E>
wire::ReadResult<E> read_unit_variant(const wire::Value& v) {
    // {"Failed": null} becomes the text "Failed". The size test guards `front()` on an empty
    // object; {"Failed": 1} does not match and goes to the declared reader as it is.
    if (v.is_object() && v.as_object().size() == 1 && v.as_object().front().second.is_null()) {
        wire::Value name(v.as_object().front().first);
        // Keeps the place in the input that the rebuilt name would otherwise lose.
        if (v.position()) name.set_position(*v.position());
        return wire::read_as_declared<E>(name);
    }
    return wire::read_as_declared<E>(v);
}

}  // namespace

wire::Value wire_write(const RunStateDto& state) { return wire::write_as_declared(state); }

wire::ReadResult<RunStateDto> wire_read(wire::Tag<RunStateDto>, const wire::Value& v) {
    return read_unit_variant<RunStateDto>(v);
}

wire::Value wire_write(const HarnessAuthActionDto& action) { return wire::write_as_declared(action); }

wire::ReadResult<HarnessAuthActionDto> wire_read(wire::Tag<HarnessAuthActionDto>, const wire::Value& v) {
    return read_unit_variant<HarnessAuthActionDto>(v);
}

wire::TypeDescription wire_describe(wire::Tag<RunStateDto>, wire::TypeCollection& collection) {
    return wire::describe_as_declared<RunStateDto>(collection);
}

wire::TypeDescription wire_describe(wire::Tag<HarnessAuthActionDto>, wire::TypeCollection& collection) {
    return wire::describe_as_declared<HarnessAuthActionDto>(collection);
}

}  // namespace tavrins::app::harness
