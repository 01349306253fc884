// The value of a reconciliation cell, also the stored value of a tabular
// cell change: an object with exactly one key naming the variant, as
// {"text": "…"}, {"currency": {"amountMinor": "-1250", "currencyCode": "EUR"}}
// or {"list": [ … ]}.
#pragma once

#include <string>
#include <variant>
#include <vector>

#include "review_packet/stored_record.hpp"
#include "tavrins/wire/codec.hpp"
#include "tavrins/wire/type_description.hpp"

namespace tavrins::app::review_packet {

struct CellCurrencyValue {
    using stored_record = void;
    std::string amount_minor;  // decimal text in minor units, with an optional sign
    std::string currency_code;

    friend constexpr auto wire_description(wire::Tag<CellCurrencyValue>) {
        using T = CellCurrencyValue;
        return wire::record<T>("variant ReconciliationCellValueDto::Currency",
                               wire::field("amount_minor", &T::amount_minor),
                               wire::field("currency_code", &T::currency_code));
    }
    bool operator==(const CellCurrencyValue&) const = default;
};

struct ReconciliationCellValueDto {
    enum class Kind : std::uint8_t { Text, Enum, Date, Currency, Boolean, List };
    Kind tag = Kind::Text;
    std::string text;  // Text, Enum, Date
    CellCurrencyValue currency;
    bool boolean = false;
    std::vector<ReconciliationCellValueDto> list;

    bool operator==(const ReconciliationCellValueDto&) const = default;
};

[[nodiscard]] wire::Value wire_write(const ReconciliationCellValueDto& value);
[[nodiscard]] wire::ReadResult<ReconciliationCellValueDto> wire_read(wire::Tag<ReconciliationCellValueDto>,
                                                                     const wire::Value& v);
// Six variants, externally tagged; the currency fields keep their own
// camelCase names.
[[nodiscard]] wire::TypeDescription wire_describe(wire::Tag<ReconciliationCellValueDto>,
                                                  wire::TypeCollection& collection);

}  // namespace tavrins::app::review_packet
