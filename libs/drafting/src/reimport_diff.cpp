#include "tavrins/drafting/reimport_diff.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "tavrins/drafting/docx_reader.hpp"
#include "tavrins/drafting/paragraph_alignment.hpp"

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

// Whether `a` drops a paragraph of the same side as `b` does.
bool one_sided_alike(const AlignmentStep& a, const AlignmentStep& b) {
    return !(a.exported && a.imported) && a.exported.has_value() == b.exported.has_value();
}

// The walk over the whole lists, with only what lies between their common
// leading and trailing runs put through the table.
//
// Equal texts always advance both sides, so the leading run is matched
// without it. Inside the part between, every common-subsequence length of
// the whole lists is the part's own plus the trailing run's, so the walk
// takes the same steps there. Once it has used up one side's part, what is
// left is the rest of the other side's part and the trailing run, against
// the trailing run alone. From every place the walk then reaches, the rest
// of the shorter side is a subsequence of the rest of the longer, so the
// whole table would say: match an equal text, otherwise drop the paragraph
// of the longer side. That needs no table.
std::expected<std::vector<AlignmentStep>, AlignmentTooLarge> aligned_steps(
    const std::vector<ExportedParagraph>& exported, const std::vector<std::string>& imported) {
    const std::size_t n = exported.size();
    const std::size_t m = imported.size();
    std::size_t lead = 0;
    while (lead < n && lead < m && exported[lead].text == imported[lead]) ++lead;
    std::size_t trail = 0;
    while (trail < n - lead && trail < m - lead && exported[n - 1 - trail].text == imported[m - 1 - trail]) ++trail;

    std::vector<std::string_view> exported_part;
    exported_part.reserve(n - lead - trail);
    for (std::size_t k = lead; k < n - trail; ++k) exported_part.emplace_back(exported[k].text);
    const std::vector<std::string_view> imported_part(imported.begin() + static_cast<std::ptrdiff_t>(lead),
                                                      imported.end() - static_cast<std::ptrdiff_t>(trail));
    const auto part = align_paragraph_texts(exported_part, imported_part);
    if (!part) return std::unexpected(part.error());

    std::vector<AlignmentStep> steps;
    steps.reserve(n + m);
    for (std::size_t k = 0; k < lead; ++k) steps.push_back({k, k});
    // The part's walk ends with the one-sided steps of what was left of one
    // side when the other was used up; the whole walk goes on from there.
    std::size_t walked = part->size();
    while (walked > 0 && one_sided_alike(part->at(walked - 1), part->back())) --walked;
    std::size_t i = lead;
    std::size_t j = lead;
    for (std::size_t s = 0; s < walked; ++s) {
        const AlignmentStep& step = (*part)[s];
        steps.push_back(
            {step.exported ? std::optional(i++) : std::nullopt, step.imported ? std::optional(j++) : std::nullopt});
    }
    const bool exported_used_up = i == n - trail;
    while (i < n && j < m) {
        if (exported[i].text == imported[j]) {
            steps.push_back({i++, j++});
        } else if (exported_used_up) {
            steps.push_back({std::nullopt, j++});
        } else {
            steps.push_back({i++, std::nullopt});
        }
    }
    for (; i < n; ++i) steps.push_back({i, std::nullopt});
    for (; j < m; ++j) steps.push_back({std::nullopt, j});
    return steps;
}

}  // namespace

std::string describe(const ReimportDiffError& error) {
    return fmt::format("The document has {} paragraphs, too many to compare with the {} of the exported draft.",
                       error.imported_paragraphs, error.exported_paragraphs);
}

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
    const ReimportDiffError too_long{exported.size(), imported.size()};
    if (imported.size() > kMaxImportedParagraphs) return std::unexpected(too_long);
    const auto steps = aligned_steps(exported, imported);
    if (!steps) return std::unexpected(too_long);

    ReimportDiff diff;
    std::vector<std::size_t> removed;
    std::vector<std::size_t> added;
    for (const AlignmentStep& step : *steps) {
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
