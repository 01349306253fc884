// Which paragraphs of an exported brief a person kept, changed, deleted or
// added: the exported paragraphs, rebuilt from the artifact, aligned with the
// paragraphs read back from the edited document by a longest common
// subsequence over exact texts. Matched paragraphs keep their section and
// citations; changed and inserted ones lose them and must be re-anchored.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "tavrins/drafting/artifact.hpp"
#include "tavrins/drafting/brief_layout.hpp"
#include "tavrins/drafting/skeleton.hpp"

namespace tavrins::drafting {

enum class ParagraphChangeKind : std::uint8_t { Unchanged, Edited, Added, Removed };

struct ParagraphChange {
    ParagraphChangeKind kind = ParagraphChangeKind::Unchanged;
    std::optional<std::string> exported_text;  // none when added
    std::optional<std::string> imported_text;  // none when removed
    std::optional<std::string> exported_section_id;
    std::vector<std::string> carried_citations;  // unchanged paragraphs only
    bool keeps_open_facts = false;               // unchanged paragraphs only
    bool reanchor_gap = false;                   // edited and added paragraphs

    bool operator==(const ParagraphChange&) const = default;
};

struct ReimportDiff {
    std::vector<ParagraphChange> changes;  // alignment order
    std::uint32_t unchanged = 0;
    std::uint32_t edited = 0;
    std::uint32_t added = 0;
    std::uint32_t removed = 0;
    std::uint32_t gap_count = 0;  // edited + added
    bool local_only = true;
    bool canonical_write_attempted = false;

    bool operator==(const ReimportDiff&) const = default;
};

// A document too long to compare with its draft: more imported paragraphs
// than the reader keeps, or an alignment table past its bound for what lies
// between the common leading and trailing runs. Refused before the table is
// allocated.
struct ReimportDiffError {
    std::size_t exported_paragraphs = 0;
    std::size_t imported_paragraphs = 0;

    bool operator==(const ReimportDiffError&) const = default;
};

// What the person reads: that the document cannot be compared, and its
// paragraph count beside the draft's.
[[nodiscard]] std::string describe(const ReimportDiffError& error);

// Exact texts, byte for byte. Where dropping an exported or an imported
// paragraph keep the common subsequence equally long, the exported one goes
// first; a run of unmatched paragraphs pairs into Edited changes first, then
// leaves Removed or Added ones.
[[nodiscard]] std::expected<ReimportDiff, ReimportDiffError> diff_reimported_paragraphs(
    const DraftArtifact& artifact, const BriefSkeleton& skeleton, const std::vector<std::string>& imported);

// The same over an already laid-out paragraph list.
[[nodiscard]] std::expected<ReimportDiff, ReimportDiffError> diff_paragraphs(
    const std::vector<ExportedParagraph>& exported, const std::vector<std::string>& imported);

// Turns a run of unmatched exported (`removed`) and imported (`added`)
// indices into changes: pairs first as Edited, then the rest of the longer
// run. Empties both runs.
void flush_paragraph_changes(const std::vector<ExportedParagraph>& exported, const std::vector<std::string>& imported,
                             std::vector<std::size_t>& removed, std::vector<std::size_t>& added,
                             std::vector<ParagraphChange>& changes);

}  // namespace tavrins::drafting
