// How the records of a stored review packet are read: by their declared
// fields, as for every record, except that an array longer than the record
// is refused with "invalid length {}, expected N elements in sequence", the
// stored-text form of that message.
//
// A record opts in by declaring `using stored_record = void;` next to its
// wire description; the codec then reads and writes it through these two.
#pragma once

#include <tuple>

#include <fmt/format.h>

#include "tavrins/wire/codec.hpp"

namespace tavrins::app::review_packet {

template <class T>
concept StoredRecord = requires {
    typename T::stored_record;
}
&&wire::DescribedRecord<T>;

template <StoredRecord T>
wire::ReadResult<T> read_stored_record(const wire::Value& v) {
    constexpr std::size_t n = std::tuple_size_v<decltype(wire::description_of<T>().fields)>;
    if (v.is_array() && v.as_array().size() > n) {
        return std::unexpected(wire::invalid_length(v.as_array().size(),
                                                    fmt::format("{} element{} in sequence", n, n == 1 ? "" : "s"), v));
    }
    return wire::read_as_declared<T>(v);
}

template <StoredRecord T>
wire::Value wire_write(const T& value) {
    return wire::write_as_declared(value);
}

template <StoredRecord T>
wire::ReadResult<T> wire_read(wire::Tag<T>, const wire::Value& v) {
    return read_stored_record<T>(v);
}

}  // namespace tavrins::app::review_packet
