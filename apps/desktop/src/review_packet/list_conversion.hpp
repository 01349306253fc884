// Converting a list element by element, for the conversions between the
// forms of a packet.
#pragma once

#include <utility>
#include <vector>

#include "tavrins/wire/ipc_types.hpp"

namespace tavrins::app::review_packet {

template <class Out, class In, class F>
std::vector<Out> map_all(const std::vector<In>& items, F&& convert) {
    std::vector<Out> out;
    out.reserve(items.size());
    for (const auto& item : items) out.push_back(convert(item));
    return out;
}

// The first refusal ends the whole list.
template <class Out, class In, class F>
wire::CommandResult<std::vector<Out>> convert_all(const std::vector<In>& items, F&& convert) {
    std::vector<Out> out;
    out.reserve(items.size());
    for (const auto& item : items) {
        auto converted = convert(item);
        if (!converted) return std::unexpected(std::move(converted.error()));
        out.push_back(std::move(*converted));
    }
    return out;
}

}  // namespace tavrins::app::review_packet
