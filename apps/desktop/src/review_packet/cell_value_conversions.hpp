// A cell value between its working form (contracts::CellValue) and its
// interface and stored form, where amounts are decimal text.
#pragma once

#include <cstdint>
#include <string>

#include "review_packet/cell_value.hpp"
#include "tavrins/contracts/review_packet.hpp"
#include "tavrins/wire/ipc_types.hpp"

namespace tavrins::app::review_packet {

[[nodiscard]] ReconciliationCellValueDto cell_value_dto_from(const contracts::CellValue& value);

// `gateBlocked` for a list inside a list and for an amount that is not an
// optional sign and digits within the signed 64-bit range.
[[nodiscard]] wire::CommandResult<contracts::CellValue> cell_value_from_dto(const ReconciliationCellValueDto& dto);

// A money amount in minor units as decimal text: "-" for a negative amount,
// no "+", no leading zeros.
[[nodiscard]] std::string money_text(std::int64_t amount_minor);

}  // namespace tavrins::app::review_packet
