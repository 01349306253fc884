/*
 * Turns a draft's sections into the flat list of a brief's paragraphs, ordered by the skeleton and
 * not by the artifact. Each matching section is split into trimmed, non-empty lines, two keys get
 * their lines prefixed, and every resulting paragraph carries its section's id, citations and
 * open-fact state. The text-only list is derived from that same result, so both agree in wording
 * and order.
 */
#include "tavrins/drafting/brief_layout.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "tavrins/platform/text.hpp"

namespace tavrins::drafting {
namespace {

// Removes the dropped characters; `text` is valid UTF-8, so a byte below
// 0x20 is always a whole C0 character and U+FFFE/U+FFFF are EF BF BE/BF.
std::string without_dropped_characters(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t at = 0; at < text.size();) {
        const auto c = static_cast<unsigned char>(text[at]);
        // The mask clears the lowest bit, so 0xBE and 0xBF both match with one comparison.
        if (c == 0xEF && at + 2 < text.size() && static_cast<unsigned char>(text[at + 1]) == 0xBF &&
            (static_cast<unsigned char>(text[at + 2]) & 0xFE) == 0xBE) {
            at += 3;
            continue;
        }
        // A single byte is at most 0xFF, so only the control-character test can match here;
        // multi-byte sequences pass through byte by byte.
        if (!is_dropped_document_character(c)) out.push_back(text[at]);
        ++at;
    }
    return out;
}

}  // namespace

bool is_dropped_document_character(char32_t c) {
    if (c < 0x20) return c != U'\t' && c != U'\n' && c != U'\r';
    return c == 0xFFFE || c == 0xFFFF;
}

std::vector<std::string> section_paragraph_lines(std::string_view text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    // For "a\nb" the ends are 1 and 3, and start becomes 4, past the size of 3, which ends the
    // loop.
    while (start <= text.size()) {
        const std::size_t end = std::min(text.find('\n', start), text.size());
        // A CR before the LF is white space, so trimming takes it with the rest.
        const std::string_view line = platform::trim_white_space(text.substr(start, end - start));
        if (!line.empty()) lines.push_back(without_dropped_characters(line));
        start = end + 1;
    }
    return lines;
}

std::vector<std::string> numbered_antraege_lines(std::vector<std::string> lines) {
    for (std::size_t i = 0; i < lines.size(); ++i) lines[i] = fmt::format("{}. {}", i + 1, lines[i]);
    return lines;
}

std::vector<std::string> beweis_lines(std::vector<std::string> lines) {
    for (std::string& line : lines) line = fmt::format("Beweis: {}", line);
    return lines;
}

std::vector<ExportedParagraph> exported_paragraphs(const DraftArtifact& artifact, const BriefSkeleton& skeleton) {
    std::vector<ExportedParagraph> paragraphs;
    for (const SectionSpec& spec : skeleton.sections) {
        // A section whose id is not in the skeleton is left out; several with the same id follow
        // in artifact order, each numbered from 1 again.
        for (const DraftSection& section : artifact.sections) {
            if (section.section_id != spec.key) continue;
            std::vector<std::string> lines = section_paragraph_lines(section.text);
            if (spec.key == "antraege") lines = numbered_antraege_lines(std::move(lines));
            if (spec.key == "beweis") lines = beweis_lines(std::move(lines));
            // One open fact flags every paragraph of its section.
            const bool open = std::ranges::any_of(
                artifact.open_facts, [&](const OpenFact& fact) { return fact.section_id == section.section_id; });
            for (std::string& line : lines) {
                paragraphs.push_back({std::move(line), section.section_id, section.citations, open});
            }
        }
    }
    return paragraphs;
}

std::vector<std::string> brief_paragraphs(const DraftArtifact& artifact, const BriefSkeleton& skeleton) {
    std::vector<std::string> texts;
    for (ExportedParagraph& paragraph : exported_paragraphs(artifact, skeleton)) {
        texts.push_back(std::move(paragraph.text));
    }
    return texts;
}

}  // namespace tavrins::drafting
