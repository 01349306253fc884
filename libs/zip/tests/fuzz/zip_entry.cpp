// Drives every reading primitive of the ZIP module over one input: the end
// record, the directory walk, each member's data range, its CRC-32 and a capped
// inflate of its bytes.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "tavrins/zip/container.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    namespace zip = tavrins::zip;
    const std::string_view archive(reinterpret_cast<const char*>(data), size);
    const auto end = zip::find_end_of_central_directory(archive);
    if (!end) return 0;
    const auto entries = zip::walk_central_directory(archive, *end, 256);
    if (!entries) return 0;
    for (const zip::CentralEntry& entry : *entries) {
        const auto range = zip::local_data_range(archive, entry.local_header_offset, entry.compressed_size);
        if (!range) continue;
        const std::string_view bytes = range->in(archive);
        volatile std::uint32_t crc = zip::crc32(bytes);
        (void)crc;
        if (entry.method == 8) (void)zip::inflate_raw(bytes, 1u << 20);
    }
    return 0;
}
