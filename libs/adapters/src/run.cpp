#include "tavrins/adapters/run.hpp"

#include <cstdint>

namespace tavrins::adapters {
namespace {

// The code points with the Unicode White_Space property.
bool is_white_space(char32_t c) {
    switch (c) {
        case 0x09: case 0x0A: case 0x0B: case 0x0C: case 0x0D: case 0x20: case 0x85: case 0xA0:
        case 0x1680: case 0x2028: case 0x2029: case 0x202F: case 0x205F: case 0x3000:
            return true;
        default:
            return c >= 0x2000 && c <= 0x200A;
    }
}

// Decodes the code point starting at `i`; invalid bytes count as one
// non-white-space unit so that trimming never splits them.
char32_t decode_at(std::string_view s, std::size_t i, std::size_t& length) {
    const auto b = static_cast<unsigned char>(s[i]);
    std::size_t n = b < 0x80 ? 1 : (b >> 5) == 0x6 ? 2 : (b >> 4) == 0xE ? 3 : (b >> 3) == 0x1E ? 4 : 0;
    if (n == 0 || i + n > s.size()) {
        length = 1;
        return 0xFFFD;
    }
    char32_t c = n == 1 ? b : n == 2 ? (b & 0x1F) : n == 3 ? (b & 0x0F) : (b & 0x07);
    for (std::size_t k = 1; k < n; ++k) {
        const auto cont = static_cast<unsigned char>(s[i + k]);
        if ((cont >> 6) != 0x2) {
            length = 1;
            return 0xFFFD;
        }
        c = (c << 6) | (cont & 0x3F);
    }
    length = n;
    return c;
}

// Length of the white-space code point that ends just before `end`, or 0.
std::size_t white_space_before(std::string_view s, std::size_t end) {
    for (std::size_t n = 1; n <= 4 && n <= end; ++n) {
        if ((static_cast<unsigned char>(s[end - n]) >> 6) == 0x2) continue;  // continuation byte
        std::size_t length = 0;
        const char32_t c = decode_at(s, end - n, length);
        if (length == n) return is_white_space(c) ? n : 0;
    }
    return 0;
}

}  // namespace

std::string_view trim_white_space(std::string_view text) {
    std::size_t begin = 0;
    while (begin < text.size()) {
        std::size_t length = 0;
        if (!is_white_space(decode_at(text, begin, length))) break;
        begin += length;
    }
    std::size_t end = text.size();
    while (end > begin) {
        const std::size_t n = white_space_before(text, end);
        if (n == 0) break;
        end -= n;
    }
    return text.substr(begin, end - begin);
}

bool is_blank(std::string_view text) { return trim_white_space(text).empty(); }

std::optional<CloseoutViolation> validate_closeout(const RunCloseout& closeout) {
    if (is_blank(closeout.summary)) return CloseoutViolation::EmptySummary;
    if (closeout.summary.size() > max_summary_bytes) return CloseoutViolation::OversizedSummary;
    if (closeout.result_text && closeout.result_text->size() > max_result_text_bytes)
        return CloseoutViolation::OversizedResultText;
    if (closeout.structured_output_ref && closeout.structured_output_ref->size() > max_structured_output_ref_bytes)
        return CloseoutViolation::OversizedStructuredOutputRef;
    return std::nullopt;
}

}  // namespace tavrins::adapters
