#include "self_update/records.hpp"

namespace tavrins::self_update {

wire::Value wire_write(const UpdateIntentDto& intent) { return wire::detail::write_enum(intent); }

wire::ReadResult<UpdateIntentDto> wire_read(wire::Tag<UpdateIntentDto>, const wire::Value& v) {
    if (v.is_string()) return wire::detail::read_enum<UpdateIntentDto>(v);
    if (!v.is_object()) return std::unexpected(wire::invalid_type(v, "string or map"));
    const auto& members = v.as_object();
    if (members.size() != 1) return std::unexpected(wire::invalid_value(v, "map with a single key"));
    const auto& [name, unit] = members.front();
    auto intent = wire::detail::read_enum<UpdateIntentDto>(wire::Value(name));
    if (!intent)
        return std::unexpected(
            wire::unknown_variant(name, wire::detail::read_names(wire::description_of<UpdateIntentDto>()), v));
    if (!unit.is_null()) return std::unexpected(wire::invalid_type(unit, "unit variant"));
    return intent;
}

}  // namespace tavrins::self_update
