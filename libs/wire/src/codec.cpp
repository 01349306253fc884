/*
 * Supports the record codec with error values, the order in which members are read, narrowing to
 * float and the conversion of declared names. Each error builder words one refusal and takes the
 * position of the value it was handed; ReadError::text() adds line and column when that position
 * is set, so a value built in memory yields the bare message. Wire names take two steps:
 * words_of() splits a declared name into lower-case words and join() reassembles them under a Case
 * rule. Nothing here keeps state between calls.
 */
#include "tavrins/wire/codec.hpp"

#include <algorithm>
#include <cctype>
#include <cfloat>
#include <cmath>
#include <limits>

#include <fmt/format.h>

namespace tavrins::wire {

std::string ReadError::text() const {
    if (!position) return message;
    return fmt::format("{} at line {} column {}", message, position->line, position->column);
}

ReadError invalid_type(const Value& v, std::string_view expected) {
    return {fmt::format("invalid type: {}, expected {}", describe_unexpected(v), expected), v.position()};
}

ReadError invalid_value(const Value& v, std::string_view expected) {
    return {fmt::format("invalid value: {}, expected {}", describe_unexpected(v), expected), v.position()};
}

// An absent field has no position of its own, so `at` lends one, such as the object that lacks it.
ReadError missing_field(std::string_view wire_key, const Value& at) {
    return {fmt::format("missing field `{}`", wire_key), at.position()};
}

ReadError duplicate_field(std::string_view wire_key, const Value& at) {
    return {fmt::format("duplicate field `{}`", wire_key), at.position()};
}

ReadError invalid_length(std::size_t got, std::string_view expected, const Value& at) {
    return {fmt::format("invalid length {}, expected {}", got, expected), at.position()};
}

ReadError unknown_variant(std::string_view got, const std::vector<std::string>& expected, const Value& at) {
    std::string list;
    if (expected.empty()) {
        list = "there are no variants";
    } else if (expected.size() == 1) {
        list = fmt::format("`{}`", expected[0]);
    } else if (expected.size() == 2) {
        list = fmt::format("`{}` or `{}`", expected[0], expected[1]);
    } else {
        // Three or more names read "one of `a`, `b`, `c`".
        list = "one of ";
        for (std::size_t i = 0; i < expected.size(); ++i) {
            if (i > 0) list += ", ";
            list += fmt::format("`{}`", expected[i]);
        }
    }
    return {fmt::format("unknown variant `{}`, expected {}", got, list), at.position()};
}

float narrow_to_f32(double value) {
    // FLT_MAX is (2^24 - 1) * 2^104 and the next step up would be 2^128; the
    // point half way, (2^25 - 1) * 2^103, ties to even, which is the infinity.
    constexpr double kToInfinity = 0x1.ffffffp127;
    // NaN must leave first: it compares false with both limits below and would reach the cast. Its
    // sign and payload are not kept.
    if (std::isnan(value)) return std::numeric_limits<float>::quiet_NaN();
    const float sign = std::signbit(value) ? -1.0F : 1.0F;
    const double magnitude = std::fabs(value);
    if (magnitude >= kToInfinity) return sign * std::numeric_limits<float>::infinity();
    // Between FLT_MAX and the half-way point the nearest float is FLT_MAX, but the language does
    // not define a plain cast of a double beyond the float range. So 3.4028235e38, just above
    // FLT_MAX, gives FLT_MAX, while 3.5e38 has already become infinity.
    if (magnitude > FLT_MAX) return sign * FLT_MAX;
    return static_cast<float>(value);
}

namespace detail {

std::vector<const Member*> members_in_reading_order(const Object& members, Source source) {
    // The pointers refer into `members`, which must outlive the result and stay unmodified;
    // sorting them moves no values.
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

std::string_view case_rule_name(Case c) {
    switch (c) {
        case Case::camel:
            return "camelCase";
        case Case::kebab:
            return "kebab-case";
        case Case::snake:
            return "snake_case";
        case Case::pascal:
            return "PascalCase";
    }
    return "camelCase";
}

namespace {

// The classification functions take an unsigned char value; a negative char, as in a UTF-8 byte,
// would be undefined behaviour.
char lower(char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); }
char upper(char c) { return static_cast<char>(std::toupper(static_cast<unsigned char>(c))); }

// Splits "ui_state" or "NeedsReview" into its lower-case words.
std::vector<std::string> words_of(std::string_view name) {
    std::vector<std::string> words;
    std::string current;
    for (char c : name) {
        if (c == '_') {
            // The empty check keeps leading or doubled underscores from making empty words: "a__b"
            // gives "a" and "b". The clear() is needed because a moved-from string has unspecified
            // content.
            if (!current.empty()) words.push_back(std::move(current));
            current.clear();
            continue;
        }
        // Each capital starts a word, so a run of them splits by letter: "APIKey" becomes "a",
        // "p", "i", "key".
        if (std::isupper(static_cast<unsigned char>(c)) && !current.empty()) {
            words.push_back(std::move(current));
            current.clear();
        }
        current.push_back(lower(c));
    }
    if (!current.empty()) words.push_back(std::move(current));
    return words;
}

std::string join(const std::vector<std::string>& words, Case rule) {
    std::string out;
    for (std::size_t i = 0; i < words.size(); ++i) {
        // Works on a copy because the first letter may change. The words "ui" and "state" give
        // uiState, UiState, ui-state or ui_state.
        std::string w = words[i];
        switch (rule) {
            case Case::camel:
                if (i > 0 && !w.empty()) w[0] = upper(w[0]);
                break;
            case Case::pascal:
                if (!w.empty()) w[0] = upper(w[0]);
                break;
            case Case::kebab:
                if (i > 0) out.push_back('-');
                break;
            case Case::snake:
                if (i > 0) out.push_back('_');
                break;
        }
        out += w;
    }
    return out;
}

}  // namespace

std::string field_wire_name(std::string_view declared, Case rule) {
    // Declared names count as snake case already, and skipping the split keeps them exact: "a__b"
    // would otherwise come back as "a_b".
    if (rule == Case::snake) return std::string(declared);
    return join(words_of(declared), rule);
}

std::string variant_wire_name(std::string_view declared, Case rule) {
    if (rule == Case::pascal) return std::string(declared);
    return join(words_of(declared), rule);
}

}  // namespace tavrins::wire
