// A value of any described type (record_description.hpp) written as
// two-space pretty JSON text, for the stored files whose format asks for it.
#pragma once

#include <string>

#include "tavrins/wire/value.hpp"
#include "tavrins/wire/value_writer.hpp"

namespace tavrins::wire {

// Two-space pretty JSON text (stored files that ask for it).
template <class T>
std::string to_json_pretty(const T& v) {
    return to_pretty_json(to_value(v));
}

}  // namespace tavrins::wire
