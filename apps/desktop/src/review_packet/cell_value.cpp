#include "review_packet/cell_value.hpp"

#include <algorithm>
#include <array>
#include <string_view>

namespace tavrins::review_packet {

namespace {

using Tag = ReconciliationCellValueDto::Kind;

constexpr std::array<std::string_view, 6> kTags = {"text", "enum", "date", "currency", "boolean", "list"};

const std::vector<std::string>& tag_names() {
    static const std::vector<std::string> names(kTags.begin(), kTags.end());
    return names;
}

}  // namespace

wire::Value wire_write(const ReconciliationCellValueDto& value) {
    wire::Value payload;
    switch (value.tag) {
        case Tag::Text:
        case Tag::Enum:
        case Tag::Date:
            payload = wire::Value(value.text);
            break;
        case Tag::Currency:
            payload = wire::to_value(value.currency);
            break;
        case Tag::Boolean:
            payload = wire::Value(value.boolean);
            break;
        case Tag::List:
            payload = wire::to_value(value.list);
            break;
    }
    wire::Object out;
    out.emplace_back(std::string(kTags[static_cast<std::size_t>(value.tag)]), std::move(payload));
    return wire::Value(std::move(out));
}

wire::ReadResult<ReconciliationCellValueDto> wire_read(wire::Tag<ReconciliationCellValueDto>, const wire::Value& v) {
    if (v.is_string()) {
        // Every variant carries a value, so a bare name is never a cell value.
        const auto& names = tag_names();
        if (std::find(names.begin(), names.end(), v.as_string()) == names.end()) {
            return std::unexpected(wire::unknown_variant(v.as_string(), names, v));
        }
        return std::unexpected(wire::invalid_type(v, "newtype variant"));
    }
    if (!v.is_object()) return std::unexpected(wire::invalid_type(v, "string or map"));
    if (v.as_object().size() != 1) return std::unexpected(wire::invalid_value(v, "map with a single key"));
    const auto& [key, payload] = v.as_object().front();
    const auto& names = tag_names();
    const auto found = std::find(names.begin(), names.end(), key);
    if (found == names.end()) return std::unexpected(wire::unknown_variant(key, names, v));

    ReconciliationCellValueDto out;
    out.tag = static_cast<Tag>(found - names.begin());
    switch (out.tag) {
        case Tag::Text:
        case Tag::Enum:
        case Tag::Date: {
            auto text = wire::from_value<std::string>(payload);
            if (!text) return std::unexpected(std::move(text.error()));
            out.text = std::move(*text);
            break;
        }
        case Tag::Currency: {
            auto currency = wire::from_value<CellCurrencyValue>(payload);
            if (!currency) return std::unexpected(std::move(currency.error()));
            out.currency = std::move(*currency);
            break;
        }
        case Tag::Boolean: {
            auto flag = wire::from_value<bool>(payload);
            if (!flag) return std::unexpected(std::move(flag.error()));
            out.boolean = *flag;
            break;
        }
        case Tag::List: {
            auto items = wire::from_value<std::vector<ReconciliationCellValueDto>>(payload);
            if (!items) return std::unexpected(std::move(items.error()));
            out.list = std::move(*items);
            break;
        }
    }
    return out;
}

}  // namespace tavrins::review_packet
