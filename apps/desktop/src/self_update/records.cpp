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
    if (!intent) return std::unexpected(wire::unknown_variant(name, wire::detail::read_names(wire::description_of<UpdateIntentDto>()), v));
    if (!unit.is_null()) return std::unexpected(wire::invalid_type(unit, "unit variant"));
    return intent;
}

wire::Value wire_write(const UpdateIntentReq& req) { return wire::detail::write_record(req); }

wire::ReadResult<UpdateIntentReq> wire_read(wire::Tag<UpdateIntentReq>, const wire::Value& v) {
    if (v.is_array() && v.as_array().size() > 1) {
        return std::unexpected(wire::invalid_length(v.as_array().size(), "fewer elements in array", v));
    }
    return wire::detail::read_record<UpdateIntentReq>(v);
}

}  // namespace tavrins::self_update
