#include "tavrins/adapters/event_window.hpp"

#include <fmt/format.h>

namespace tavrins::adapters {

std::size_t json_text_bytes(std::string_view text) {
    std::size_t bytes = text.size();
    for (const char c : text) {
        const auto u = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\' || c == '\b' || c == '\f' || c == '\n' || c == '\r' || c == '\t') {
            bytes += 1;
        } else if (u < 0x20) {
            bytes += 5;  // \u00XX
        }
    }
    return bytes;
}

void cut_event_text(std::string& text, std::size_t room) {
    // The note's own room: its longest form, with a count of twenty digits.
    constexpr std::size_t kNoteRoom = 96;
    if (text.size() <= room) return;
    std::size_t keep = room > kNoteRoom ? room - kNoteRoom : 0;
    // Back to the start of the character the cut falls in.
    while (keep > 0 && (static_cast<unsigned char>(text[keep]) & 0xC0) == 0x80) --keep;
    const std::string note =
        fmt::format("\n… {} bytes left out here; an event keeps its first {} bytes", text.size() - keep, keep);
    std::string cut;
    cut.reserve(keep + note.size());
    cut.append(text, 0, keep).append(note);
    text = std::move(cut);
}

}  // namespace tavrins::adapters
