/*
 * Converts a reconciliation cell value to and from its wire form, an object whose single key names
 * the variant, and describes that form to the type collection. One table of names links both
 * directions: writing indexes it by tag, and reading turns the position of a found key back into a
 * tag. The payload is then taken from, or put into, the one field that the tag selects. Reading
 * checks the shape only; the meaning of an amount or a date is not judged here.
 */
#include "review_packet/cell_value.hpp"

#include <algorithm>
#include <array>
#include <string_view>

namespace tavrins::app::review_packet {

namespace {

using Tag = ReconciliationCellValueDto::Kind;

// The order must match the enumerators of Kind, because the position is used as the tag and the
// tag as the position. Currency is enumerator 3, so "currency" must stay at index 3. A new kind
// needs its name at the same place here.
constexpr std::array<std::string_view, 6> kTags = {"text", "enum", "date", "currency", "boolean", "list"};

// The same names as owned strings, built once on the first call, for the searches and the
// unknown-variant errors below.
const std::vector<std::string>& tag_names() {
    static const std::vector<std::string> names(kTags.begin(), kTags.end());
    return names;
}

}  // namespace

// Only the field chosen by the tag is written. Anything left in the other fields is dropped, so a
// Boolean value with a non-empty text still gives just {"boolean": …}.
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

// Checks run from the outside in, and the first failure is returned: object or not, number of
// keys, known key, then payload.
wire::ReadResult<ReconciliationCellValueDto> wire_read(wire::Tag<ReconciliationCellValueDto>, const wire::Value& v) {
    if (v.is_string()) {
        // Every variant carries a value, so a bare name is never a cell value.
        const auto& names = tag_names();
        // Both branches refuse; only the error differs. "colour" is an unknown variant, while
        // "text" is a known one that lacks its payload.
        if (std::find(names.begin(), names.end(), v.as_string()) == names.end()) {
            return std::unexpected(wire::unknown_variant(v.as_string(), names, v));
        }
        return std::unexpected(wire::invalid_type(v, "newtype variant"));
    }
    if (!v.is_object()) return std::unexpected(wire::invalid_type(v, "string or map"));
    // An empty object is refused as well as one with several keys, which is what makes front()
    // below valid.
    if (v.as_object().size() != 1) return std::unexpected(wire::invalid_value(v, "map with a single key"));
    const auto& [key, payload] = v.as_object().front();
    const auto& names = tag_names();
    const auto found = std::find(names.begin(), names.end(), key);
    if (found == names.end()) return std::unexpected(wire::unknown_variant(key, names, v));

    ReconciliationCellValueDto out;
    // The cast relies on the table order: "boolean" is found at position 4, which is
    // Kind::Boolean.
    out.tag = static_cast<Tag>(found - names.begin());
    switch (out.tag) {
        case Tag::Text:
        case Tag::Enum:
        case Tag::Date: {
            // A date or an enum option is accepted as whatever string is stored.
            auto text = wire::from_value<std::string>(payload);
            if (!text) return std::unexpected(std::move(text.error()));
            out.text = std::move(*text);
            break;
        }
        case Tag::Currency: {
            // The amount stays text at this point. Its sign, digits and range are checked later by
            // cell_value_from_dto.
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
            // The elements have this same type, so a list inside a list reads without error here;
            // cell_value_from_dto is what refuses it.
            auto items = wire::from_value<std::vector<ReconciliationCellValueDto>>(payload);
            if (!items) return std::unexpected(std::move(items.error()));
            out.list = std::move(*items);
            break;
        }
    }
    return out;
}

wire::TypeDescription wire_describe(wire::Tag<ReconciliationCellValueDto>, wire::TypeCollection& collection) {
    return wire::register_program_type(collection, "ReconciliationCellValueDto", {}, [](wire::TypeCollection& c) {
        wire::TypeDescription def;
        def.kind = wire::TypeKind::enumeration;
        // Variants are pushed in the order of Kind and named as its enumerators; the camel-case
        // rule set at the end relates them to the lower-case keys of kTags.
        const auto text = [] { return std::vector{wire::plain_field(wire::text_type())}; };
        def.variants.push_back(wire::unnamed_variant("Text", text()));
        def.variants.push_back(wire::unnamed_variant("Enum", text()));
        def.variants.push_back(wire::unnamed_variant("Date", text()));
        wire::Variant currency{"Currency", wire::Variant::Form::named, {}, {}, {}, {}};
        for (const auto& [name, wire_name] :
             {std::pair{"amount_minor", "amountMinor"}, {"currency_code", "currencyCode"}}) {
            wire::FieldDescription f = wire::plain_field(wire::text_type());
            // The field names are set explicitly for both directions, since the value is stored
            // with amountMinor and currencyCode as keys.
            wire::set_attribute(f.attributes, "field", "rename_serialize", std::string(wire_name));
            wire::set_attribute(f.attributes, "field", "rename_deserialize", std::string(wire_name));
            currency.named.push_back({name, std::move(f)});
        }
        def.variants.push_back(std::move(currency));
        def.variants.push_back(wire::unnamed_variant("Boolean", {wire::plain_field(wire::boolean_type())}));
        def.variants.push_back(wire::unnamed_variant(
            "List", {wire::plain_field(wire::list_type(wire::describe<ReconciliationCellValueDto>(c)))}));
        wire::set_rename_rules(def.attributes, wire::Case::camel, wire::Case::camel);
        return def;
    });
}

}  // namespace tavrins::app::review_packet
