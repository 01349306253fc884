/*
 * Tests a name byte by byte and refuses it at the first rule it breaks, so the length limit counts
 * UTF-8 bytes, not characters.
 */
#include "tavrins/versioning/record_name.hpp"

#include "tavrins/platform/text.hpp"

namespace tavrins::versioning {

bool is_valid_record_name(std::string_view name, std::size_t max_bytes) {
    if (name.empty() || name.size() > max_bytes) return false;
    if (platform::trim_white_space(name).size() != name.size()) return false;
    if (name == "." || name == "..") return false;
    for (std::size_t i = 0; i < name.size(); ++i) {
        const auto b = static_cast<unsigned char>(name[i]);
        if (b == '/' || b == '\\' || b < 0x20 || b == 0x7F) return false;
        // U+0080 to U+009F are encoded as C2 80 to C2 9F.
        if (b == 0xC2 && i + 1 < name.size()) {
            // Both bytes are needed to decide: C2 85 (U+0085) is refused, while C2 A9 (U+00A9)
            // passes.
            const auto next = static_cast<unsigned char>(name[i + 1]);
            if (next >= 0x80 && next <= 0x9F) return false;
        }
    }
    return true;
}

}  // namespace tavrins::versioning
