/*
 * Reads an update intent from a plain string or a one-key object; both forms look the name up in
 * the same declared enumeration, so they accept the same names.
 */
#include "self_update/records.hpp"

namespace tavrins::app::self_update {

wire::Value wire_write(const UpdateIntentDto& intent) { return wire::write_as_declared(intent); }

wire::ReadResult<UpdateIntentDto> wire_read(wire::Tag<UpdateIntentDto>, const wire::Value& v) {
    if (v.is_string()) return wire::read_as_declared<UpdateIntentDto>(v);
    if (!v.is_object()) return std::unexpected(wire::invalid_type(v, "string or map"));
    const auto& members = v.as_object();
    if (members.size() != 1) return std::unexpected(wire::invalid_value(v, "map with a single key"));
    const auto& [name, unit] = members.front();
    auto intent = wire::read_as_declared<UpdateIntentDto>(wire::Value(name));
    // The name is judged before its value, so an unknown name with a non-null value is reported as
    // an unknown variant.
    if (!intent) return std::unexpected(wire::unknown_variant(name, wire::declared_read_names<UpdateIntentDto>(), v));
    if (!unit.is_null()) return std::unexpected(wire::invalid_type(unit, "unit variant"));
    return intent;
}

}  // namespace tavrins::app::self_update
