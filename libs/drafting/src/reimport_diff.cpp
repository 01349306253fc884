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
    // Equal texts always advance both sides of the walk, so the common
    // leading run is matched without a table.
    std::size_t skip = 0;
    while (skip < exported.size() && skip < imported.size() && exported[skip].text == imported[skip]) ++skip;
    std::vector<std::string_view> exported_rest;
    exported_rest.reserve(exported.size() - skip);
    for (std::size_t k = skip; k < exported.size(); ++k) exported_rest.emplace_back(exported[k].text);
    const std::vector<std::string_view> imported_rest(imported.begin() + static_cast<std::ptrdiff_t>(skip),
                                                      imported.end());
    const auto steps = align_paragraph_texts(exported_rest, imported_rest);
    if (!steps) return std::unexpected(too_long);

    ReimportDiff diff;
    for (std::size_t k = 0; k < skip; ++k) diff.changes.push_back(unchanged(exported[k]));
    std::vector<std::size_t> removed;
    std::vector<std::size_t> added;
    for (const AlignmentStep& step : *steps) {
        if (step.exported && step.imported) {
            flush_paragraph_changes(exported, imported, removed, added, diff.changes);
            diff.changes.push_back(unchanged(exported[skip + *step.exported]));
        } else if (step.exported) {
            removed.push_back(skip + *step.exported);
        } else {
            added.push_back(skip + *step.imported);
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
