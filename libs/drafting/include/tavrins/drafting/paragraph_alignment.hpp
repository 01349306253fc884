// The longest-common-subsequence alignment of two paragraph lists over exact
// texts, as the re-import diff walks it: from the first paragraphs on, equal
// texts match; otherwise the side whose drop keeps the common subsequence
// longer is dropped, the exported one when both keep it equally long.
//
// The walk reads a table of common-subsequence lengths of every pair of
// suffixes. Neighbouring entries of a row differ by 0 or 1, so each row is
// held as one bit per entry and computed 64 entries to a machine word; the
// walk counts bits to read an entry back. A table of 30,000 by 30,000
// paragraphs so takes about 110 MiB instead of 3.4 GiB.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string_view>
#include <vector>

namespace tavrins::drafting {

// One step of the alignment: an exported index, an imported index, or both
// when their texts match.
struct AlignmentStep {
    std::optional<std::size_t> exported;
    std::optional<std::size_t> imported;

    bool operator==(const AlignmentStep&) const = default;
};

// The bits a table for `exported` by `imported` paragraphs holds, rows padded
// to whole words.
[[nodiscard]] std::uint64_t alignment_table_bits(std::size_t exported, std::size_t imported);

// 128 MiB of table: two lists of 32,767 paragraphs each, or more on one side
// when the other is shorter.
inline constexpr std::uint64_t kMaxAlignmentTableBits = std::uint64_t{1} << 30;

// The table would be larger than kMaxAlignmentTableBits; nothing was allocated.
struct AlignmentTooLarge {
    bool operator==(const AlignmentTooLarge&) const = default;
};

// The steps in walk order: every exported and every imported index once, each
// side ascending.
[[nodiscard]] std::expected<std::vector<AlignmentStep>, AlignmentTooLarge> align_paragraph_texts(
    const std::vector<std::string_view>& exported, const std::vector<std::string_view>& imported);

}  // namespace tavrins::drafting
