/*
 * Turns cell values into the text shown to a person, by visiting the value variant with one of two
 * function objects. ValueDisplay handles a whole cell and passes each element of a list to
 * list_item_display, which uses ItemDisplay. The two word some kinds differently: a bool is "Yes"
 * or "No" as a cell but "true" or "false" inside a list.
 */
#include "tavrins/tabular/display.hpp"

#include <fmt/format.h>

namespace tavrins::tabular {
namespace {

std::string_view sign(std::int64_t amount) { return amount < 0 ? "-" : ""; }

struct ItemDisplay {
    std::string operator()(const contracts::CellText& v) const { return v.text; }
    std::string operator()(const contracts::CellEnum& v) const { return v.option; }
    std::string operator()(const contracts::CellDate& v) const { return v.date; }
    std::string operator()(const contracts::Money& v) const {
        return fmt::format("{} {}", contracts::amount_with_cents(v.amount_minor), v.currency_code);
    }
    std::string operator()(bool v) const { return v ? "true" : "false"; }
};

struct ValueDisplay {
    std::string operator()(const contracts::CellText& v) const { return v.text; }
    std::string operator()(const contracts::CellEnum& v) const { return v.option; }
    std::string operator()(const contracts::CellDate& v) const { return v.date; }
    std::string operator()(const contracts::Money& v) const {
        // The sign is printed apart from the magnitude, because -5 / 100 is 0 and would lose the
        // minus; this way -5 gives "-0.05".
        const std::uint64_t m = contracts::amount_magnitude(v.amount_minor);
        // Whole amounts take the percent form: 600 gives "6% EUR", while 650 falls through to
        // "6.50 EUR".
        if (m % 100 == 0) return fmt::format("{}{}% {}", sign(v.amount_minor), m / 100, v.currency_code);
        return fmt::format("{}{}.{:02} {}", sign(v.amount_minor), m / 100, m % 100, v.currency_code);
    }
    std::string operator()(bool v) const { return v ? "Yes" : "No"; }
    std::string operator()(const contracts::CellList& items) const {
        std::string out;
        for (const auto& item : items) {
            if (!out.empty()) out += ", ";
            out += list_item_display(item);
        }
        return out;
    }
};

}  // namespace

std::string tabular_value_display(const TabularCellValue& value) { return std::visit(ValueDisplay{}, value); }

std::string list_item_display(const TabularListItem& item) { return std::visit(ItemDisplay{}, item); }

}  // namespace tavrins::tabular
