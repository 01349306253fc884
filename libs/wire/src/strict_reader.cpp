#include "tavrins/wire/strict_reader.hpp"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <limits>

#include <fmt/format.h>

namespace tavrins::wire {

float narrow_to_f32(double value) {
    // FLT_MAX is (2^24 - 1) * 2^104 and the next step up would be 2^128; the
    // point half way, (2^25 - 1) * 2^103, ties to even, which is the infinity.
    constexpr double kToInfinity = 0x1.ffffffp127;
    if (std::isnan(value)) return std::numeric_limits<float>::quiet_NaN();
    const float sign = std::signbit(value) ? -1.0F : 1.0F;
    const double magnitude = std::fabs(value);
    if (magnitude >= kToInfinity) return sign * std::numeric_limits<float>::infinity();
    if (magnitude > FLT_MAX) return sign * FLT_MAX;
    return static_cast<float>(value);
}

namespace detail {

std::vector<const Member*> members_in_reading_order(const Object& members, Source source) {
    std::vector<const Member*> order;
    order.reserve(members.size());
    for (const auto& m : members) order.push_back(&m);
    if (source == Source::request) {
        // std::string compares as unsigned bytes: UTF-8 code point order. The
        // sort is stable, so a repeated key still meets the duplicate check.
        std::ranges::stable_sort(order, {}, [](const Member* m) -> const std::string& { return m->first; });
    }
    return order;
}

std::string array_expectation(std::string_view record, std::size_t fields) {
    return fmt::format("struct {} with {} element{}", record, fields, fields == 1 ? "" : "s");
}

}  // namespace detail

}  // namespace tavrins::wire
