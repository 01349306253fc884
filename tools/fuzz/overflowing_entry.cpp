// An entry point with a planted fault: when the first four bytes, read as a
// little-endian number, equal the input's length (a field the driver sets on
// purpose), it overflows a signed integer.
#include <climits>
#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 4) return 0;
    const std::uint32_t field = data[0] | (data[1] << 8) | (data[2] << 16) | (std::uint32_t{data[3]} << 24);
    if (field != size) return 0;
    volatile int top = INT_MAX;
    volatile int over = top + static_cast<int>(size);
    return over == 0;
}
