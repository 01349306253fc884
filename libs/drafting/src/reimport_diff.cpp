#include "tavrins/drafting/reimport_diff.hpp"

#include <algorithm>

#include "tavrins/drafting/docx_reader.hpp"

namespace tavrins::drafting {
namespace {

ParagraphChange unchanged(const ExportedParagraph& paragraph) {
    return {ParagraphChangeKind::Unchanged, paragraph.text, paragraph.text, paragraph.section_id, paragraph.citations,
            paragraph.keeps_open_facts,     false};
}

ParagraphChange edited(const ExportedParagraph& paragraph, const std::string& text) {
    return {ParagraphChangeKind::Edited, paragraph.text, text, paragraph.section_id, {}, false, true};
}

ParagraphChange removed_change(const ExportedParagraph& paragraph) {
    return {ParagraphChangeKind::Removed, paragraph.text, std::nullopt, paragraph.section_id, {}, false, false};
}

ParagraphChange added_change(const std::string& text) {
    return {ParagraphChangeKind::Added, std::nullopt, text, std::nullopt, {}, false, true};
}

// One step of the alignment: an exported index, an imported index, or both.
struct Step {
    std::optional<std::size_t> exported;
    std::optional<std::size_t> imported;
};

// The steps of the alignment after `skip` common leading paragraphs (which
// the walk would match anyway: equal texts always advance both sides).
std::vector<Step> align(const std::vector<ExportedParagraph>& exported, const std::vector<std::string>& imported,
                        std::size_t skip) {
    const std::size_t n = exported.size() - skip;
    const std::size_t m = imported.size() - skip;
    const std::size_t width = m + 1;
    std::vector<std::uint32_t> table((n + 1) * width, 0);
    const auto at = [&](std::size_t i, std::size_t j) -> std::uint32_t& { return table[i * width + j]; };
    const auto same = [&](std::size_t i, std::size_t j) { return exported[skip + i].text == imported[skip + j]; };
    for (std::size_t i = n; i-- > 0;) {
        for (std::size_t j = m; j-- > 0;) {
            at(i, j) = same(i, j) ? at(i + 1, j + 1) + 1 : std::max(at(i + 1, j), at(i, j + 1));
        }
    }

    std::vector<Step> steps;
    steps.reserve(n + m);
    std::size_t i = 0;
    std::size_t j = 0;
    while (i < n && j < m) {
        if (same(i, j)) {
            steps.push_back({skip + i++, skip + j++});
        } else if (at(i + 1, j) >= at(i, j + 1)) {
            steps.push_back({skip + i++, std::nullopt});
        } else {
            steps.push_back({std::nullopt, skip + j++});
        }
    }
    for (; i < n; ++i) steps.push_back({skip + i, std::nullopt});
    for (; j < m; ++j) steps.push_back({std::nullopt, skip + j});
    return steps;
}

}  // namespace

void flush_paragraph_changes(const std::vector<ExportedParagraph>& exported, const std::vector<std::string>& imported,
                             std::vector<std::size_t>& removed, std::vector<std::size_t>& added,
                             std::vector<ParagraphChange>& changes) {
    const std::size_t pairs = std::min(removed.size(), added.size());
    for (std::size_t t = 0; t < pairs; ++t) changes.push_back(edited(exported[removed[t]], imported[added[t]]));
    for (std::size_t t = pairs; t < removed.size(); ++t) changes.push_back(removed_change(exported[removed[t]]));
    for (std::size_t t = pairs; t < added.size(); ++t) changes.push_back(added_change(imported[added[t]]));
    removed.clear();
    added.clear();
}

std::expected<ReimportDiff, ReimportDiffError> diff_paragraphs(const std::vector<ExportedParagraph>& exported,
                                                               const std::vector<std::string>& imported) {
    if (imported.size() > kMaxImportedParagraphs) return std::unexpected(ReimportDiffError::TooManyParagraphs);
    std::size_t skip = 0;
    while (skip < exported.size() && skip < imported.size() && exported[skip].text == imported[skip]) ++skip;
    // Both counts are far below 2^32 here, so the product cannot wrap in 64 bits.
    const std::uint64_t cells =
        (std::uint64_t{exported.size() - skip} + 1) * (std::uint64_t{imported.size() - skip} + 1);
    if (cells > kMaxAlignmentCells) return std::unexpected(ReimportDiffError::AlignmentTooLarge);

    ReimportDiff diff;
    for (std::size_t k = 0; k < skip; ++k) diff.changes.push_back(unchanged(exported[k]));
    std::vector<std::size_t> removed;
    std::vector<std::size_t> added;
    for (const Step& step : align(exported, imported, skip)) {
        if (step.exported && step.imported) {
            flush_paragraph_changes(exported, imported, removed, added, diff.changes);
            diff.changes.push_back(unchanged(exported[*step.exported]));
        } else if (step.exported) {
            removed.push_back(*step.exported);
        } else {
            added.push_back(*step.imported);
        }
    }
    flush_paragraph_changes(exported, imported, removed, added, diff.changes);

    for (const ParagraphChange& change : diff.changes) {
        switch (change.kind) {
            case ParagraphChangeKind::Unchanged:
                ++diff.unchanged;
                break;
            case ParagraphChangeKind::Edited:
                ++diff.edited;
                break;
            case ParagraphChangeKind::Added:
                ++diff.added;
                break;
            case ParagraphChangeKind::Removed:
                ++diff.removed;
                break;
        }
    }
    diff.gap_count = diff.edited + diff.added;
    return diff;
}

std::expected<ReimportDiff, ReimportDiffError> diff_reimported_paragraphs(const DraftArtifact& artifact,
                                                                          const BriefSkeleton& skeleton,
                                                                          const std::vector<std::string>& imported) {
    return diff_paragraphs(exported_paragraphs(artifact, skeleton), imported);
}

}  // namespace tavrins::drafting
