/*
 * Converts cell values between the working variant and the record used for the interface and
 * storage, where a money amount is decimal text. Going out cannot be refused: one visitor serves
 * both whole values and list items. Coming in, scalars and list items share one conversion, which
 * parses the amount and refuses a nested list. Amounts survive a round trip as numbers but not
 * always as text: "+007" is read as 7 and written as "7".
 */
#include "review_packet/cell_value_conversions.hpp"

#include <limits>
#include <optional>
#include <string_view>
#include <utility>
#include <variant>

#include <fmt/format.h>

#include "review_packet/list_conversion.hpp"

namespace tavrins::app::review_packet {

namespace {

using namespace contracts;

// The one refusal for every bad input here, so a caller cannot tell a malformed amount from a
// nested list.
wire::IpcErrorDto refused() { return wire::IpcErrorDto::gate_blocked(); }

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// An optional sign, then one or more digits and nothing else; the magnitude
// must not exceed `limit`.
std::optional<std::pair<bool, std::uint64_t>> parse_decimal(std::string_view text, std::uint64_t limit) {
    // The sign is kept apart from the magnitude, which is built unsigned so that the magnitude of
    // the lowest signed value fits.
    bool negative = false;
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    // Reached with nothing left for an empty text and also for a lone "+" or "-".
    if (text.empty()) return std::nullopt;
    std::uint64_t value = 0;
    for (const char c : text) {
        if (!is_digit(c)) return std::nullopt;
        const auto digit = static_cast<std::uint64_t>(c - '0');
        // Tested before multiplying, so the value never wraps. With limit 9223372036854775808 and
        // value 922337203685477580, a next digit 8 gives a bound of 922337203685477580 and passes,
        // while 9 gives 922337203685477579 and is refused. The subtraction needs a limit of at
        // least 9.
        if (value > (limit - digit) / 10) return std::nullopt;
        value = value * 10 + digit;
    }
    return std::pair{negative, value};
}

wire::CommandResult<std::int64_t> parse_amount_minor(std::string_view text) {
    constexpr auto max = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
    // The limit is one above the signed maximum because the negative range reaches one further;
    // the next check takes that extra value away from positive amounts.
    const auto parsed = parse_decimal(text, max + 1);
    if (!parsed) return std::unexpected(refused());
    const auto [negative, magnitude] = *parsed;
    if (!negative && magnitude > max) return std::unexpected(refused());
    // The lowest value is returned directly, because its magnitude has no positive signed
    // counterpart that could be negated.
    if (negative)
        return magnitude == max + 1 ? std::numeric_limits<std::int64_t>::min() : -static_cast<std::int64_t>(magnitude);
    return static_cast<std::int64_t>(magnitude);
}

ReconciliationCellValueDto cell_text(ReconciliationCellValueDto::Kind kind, std::string text) {
    ReconciliationCellValueDto out;
    out.tag = kind;
    out.text = std::move(text);
    return out;
}

// A template because a cell value and a list item are different variant types; the list case below
// calls it again for each item.
template <class V>
ReconciliationCellValueDto cell_value_to_dto(const V& value) {
    using K = ReconciliationCellValueDto::Kind;
    // Each overload starts from a default record and fills only its own field. Equality compares
    // all fields, so unused ones must keep their defaults for equal values to compare equal.
    struct Visit {
        ReconciliationCellValueDto operator()(const CellText& v) const { return cell_text(K::Text, v.text); }
        ReconciliationCellValueDto operator()(const CellEnum& v) const { return cell_text(K::Enum, v.option); }
        ReconciliationCellValueDto operator()(const CellDate& v) const { return cell_text(K::Date, v.date); }
        ReconciliationCellValueDto operator()(const Money& v) const {
            ReconciliationCellValueDto out;
            out.tag = K::Currency;
            out.currency = {money_text(v.amount_minor), v.currency_code};
            return out;
        }
        ReconciliationCellValueDto operator()(bool v) const {
            ReconciliationCellValueDto out;
            out.tag = K::Boolean;
            out.boolean = v;
            return out;
        }
        ReconciliationCellValueDto operator()(const CellList& items) const {
            ReconciliationCellValueDto out;
            out.tag = K::List;
            out.list =
                map_all<ReconciliationCellValueDto>(items, [](const CellListItem& i) { return cell_value_to_dto(i); });
            return out;
        }
    };
    return std::visit(Visit{}, value);
}

wire::CommandResult<CellListItem> cell_list_item_from_dto(const ReconciliationCellValueDto& dto) {
    using K = ReconciliationCellValueDto::Kind;
    switch (dto.tag) {
        case K::Text:
            return CellText{dto.text};
        case K::Enum:
            return CellEnum{dto.text};
        case K::Date:
            return CellDate{dto.text};
        case K::Boolean:
            return dto.boolean;
        case K::Currency: {
            // The amount is the only part parsed; text, option, date and currency code are carried
            // over as they are.
            auto amount = parse_amount_minor(dto.currency.amount_minor);
            if (!amount) return std::unexpected(amount.error());
            return Money{*amount, dto.currency.currency_code};
        }
        case K::List:
            // Falls through to the refusal, so one nested list fails the conversion of the whole
            // outer list.
            break;
    }
    return std::unexpected(refused());
}

}  // namespace

wire::CommandResult<CellValue> cell_value_from_dto(const ReconciliationCellValueDto& dto) {
    if (dto.tag == ReconciliationCellValueDto::Kind::List) {
        auto items = convert_all<CellListItem>(dto.list, cell_list_item_from_dto);
        if (!items) return std::unexpected(items.error());
        return CellValue{std::move(*items)};
    }
    auto item = cell_list_item_from_dto(dto);
    if (!item) return std::unexpected(item.error());
    // The item already holds the right alternative; visiting it moves that alternative into the
    // wider variant, which can also hold a list.
    return std::visit([](auto&& v) { return CellValue{std::move(v)}; }, std::move(*item));
}

ReconciliationCellValueDto cell_value_dto_from(const CellValue& value) { return cell_value_to_dto(value); }

// Every result can be read back by parse_amount_minor, the lowest 64-bit value included.
std::string money_text(std::int64_t amount_minor) { return fmt::format("{}", amount_minor); }

}  // namespace tavrins::app::review_packet
