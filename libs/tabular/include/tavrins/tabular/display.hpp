// How a cell value reads in the review grid.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "tavrins/tabular/grid.hpp"

namespace tavrins::tabular {

// Text as it is, "Yes"/"No", list items joined with ", ". A whole currency
// amount reads "6% EUR" (the grid's figures are percentages stored in
// hundredths), any other "6.50 EUR"; a negative amount has one leading minus.
[[nodiscard]] std::string tabular_value_display(const TabularCellValue& value);

// Text as it is, "true"/"false", and currency always with cents: "6.00 EUR".
[[nodiscard]] std::string list_item_display(const TabularListItem& item);

}  // namespace tavrins::tabular
