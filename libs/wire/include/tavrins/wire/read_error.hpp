// What a reader says of a value it cannot read, and the two sources whose
// rules for reading differ.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tavrins/wire/value.hpp"

namespace tavrins::wire {

struct ReadError {
    std::string message;
    std::optional<Position> position;

    // The message, followed by " at line L column C" when the value came
    // from text.
    [[nodiscard]] std::string text() const;
};

template <class T>
using ReadResult = std::expected<T, ReadError>;

// Where a value being read comes from. Two rules of the reader depend on it.
//
// `stored`: a record of the system's own, read from stored text or from a
//   tree made of it. An object's members are taken in the order in which
//   they stand. An array longer than its record is refused before any
//   element is read, with "invalid length N, expected struct X with K
//   elements".
// `request`: a command's argument from the page. It arrives as a parsed
//   value and is read as a map sorted by key: an object's members are taken
//   in ascending byte order of their keys, so of two unreadable values the
//   one under the smaller key is reported, whatever order the page wrote
//   them in. An array longer than its record is refused once all its fields
//   were read, with "invalid length N, expected fewer elements in array".
//   Everything nested in a request is read by the same rules.
//
// Both refuse an array that ends before a required field with "invalid
// length I, expected struct X with K elements", I being that field's
// position, and both refuse a key given twice.
enum class Source : std::uint8_t { stored, request };

[[nodiscard]] ReadError invalid_type(const Value& v, std::string_view expected);
[[nodiscard]] ReadError invalid_value(const Value& v, std::string_view expected);
[[nodiscard]] ReadError missing_field(std::string_view wire_key, const Value& at);
[[nodiscard]] ReadError duplicate_field(std::string_view wire_key, const Value& at);
[[nodiscard]] ReadError invalid_length(std::size_t got, std::string_view expected, const Value& at);
[[nodiscard]] ReadError unknown_variant(std::string_view got, const std::vector<std::string>& expected,
                                        const Value& at);

}  // namespace tavrins::wire
