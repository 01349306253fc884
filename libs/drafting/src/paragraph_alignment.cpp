#include "tavrins/drafting/paragraph_alignment.hpp"

#include <algorithm>
#include <bit>
#include <limits>
#include <span>
#include <unordered_map>

namespace tavrins::drafting {
namespace {

using Word = std::uint64_t;
constexpr std::size_t kWordBits = 64;

// An exported text that no imported paragraph has; it matches nothing.
constexpr std::uint32_t kUnmatched = std::numeric_limits<std::uint32_t>::max();

// A text that occurs more often than this among the imported paragraphs has
// its match row built once; rarer ones are set and cleared per row, which
// costs less than a row's words. Rows kept so are at most 1/64 of the
// imported count.
constexpr std::size_t kKeptMatchRowOccurrences = 64;

std::size_t words_for(std::size_t bits) { return (bits + kWordBits - 1) / kWordBits; }

// The texts as small numbers, equal exactly when the texts are: the imported
// ones numbered first, so every number below `imported_distinct` occurs there.
struct NumberedTexts {
    std::vector<std::uint32_t> exported;
    std::vector<std::uint32_t> imported;
    std::size_t imported_distinct = 0;
};

NumberedTexts number_texts(const std::vector<std::string_view>& exported,
                           const std::vector<std::string_view>& imported) {
    NumberedTexts out;
    std::unordered_map<std::string_view, std::uint32_t> numbers;
    numbers.reserve(imported.size());
    out.imported.reserve(imported.size());
    for (const std::string_view text : imported) {
        const auto [at, added] = numbers.try_emplace(text, static_cast<std::uint32_t>(numbers.size()));
        out.imported.push_back(at->second);
    }
    out.imported_distinct = numbers.size();
    out.exported.reserve(exported.size());
    for (const std::string_view text : exported) {
        const auto at = numbers.find(text);
        out.exported.push_back(at == numbers.end() ? kUnmatched : at->second);
    }
    return out;
}

// The table, with the lists read back to front: row k holds the common
// subsequence lengths of the last k exported paragraphs against the last c
// imported ones, for c from 0 to m, as one bit per step from c to c + 1: a
// 0 where the length grows by one. Row 0 is all ones. A row follows from the
// one before by the bit-parallel recurrence V' = (V + (V & M)) | (V & ~M),
// M the imported positions whose text is the exported paragraph's.
class BitTable {
public:
    BitTable(const NumberedTexts& texts) : texts_(texts), n_(texts.exported.size()), m_(texts.imported.size()) {
        words_ = words_for(m_);
        rows_.assign((n_ + 1) * words_, 0);
        if (words_ == 0) return;
        std::ranges::fill(row(0), ~Word{0});
        index_positions();
        std::vector<Word> scratch(words_, 0);
        for (std::size_t k = 1; k <= n_; ++k) {
            const std::uint32_t text = texts_.exported[n_ - k];
            const std::span<const Word> before = row(k - 1);
            const std::span<Word> after = row(k);
            if (text == kUnmatched) {
                std::ranges::copy(before, after.begin());
                continue;
            }
            const std::span<const Word> match = match_row(text, scratch);
            Word carry = 0;
            for (std::size_t w = 0; w < words_; ++w) {
                const Word v = before[w];
                const Word u = v & match[w];
                const Word partial = v + u;
                const Word sum = partial + carry;
                carry = static_cast<Word>(partial < v) | static_cast<Word>(sum < partial);
                after[w] = sum | (v & ~match[w]);
            }
            if (match.data() == scratch.data()) set_positions(text, scratch, false);
        }
    }

    // The common subsequence length of the exported paragraphs from i and the
    // imported ones from j.
    [[nodiscard]] std::size_t length_from(std::size_t i, std::size_t j) const {
        const std::span<const Word> bits = row(n_ - i);
        const std::size_t count = m_ - j;
        std::size_t ones = 0;
        const std::size_t whole = count / kWordBits;
        for (std::size_t w = 0; w < whole; ++w) ones += static_cast<std::size_t>(std::popcount(bits[w]));
        if (const std::size_t rest = count % kWordBits; rest > 0) {
            ones += static_cast<std::size_t>(std::popcount(bits[whole] & ((Word{1} << rest) - 1)));
        }
        return count - ones;
    }

private:
    std::span<Word> row(std::size_t k) { return {rows_.data() + k * words_, words_}; }
    [[nodiscard]] std::span<const Word> row(std::size_t k) const { return {rows_.data() + k * words_, words_}; }

    // The reversed imported positions of each text, grouped by text.
    void index_positions() {
        starts_.assign(texts_.imported_distinct + 1, 0);
        for (const std::uint32_t text : texts_.imported) ++starts_[text + 1];
        for (std::size_t t = 1; t < starts_.size(); ++t) starts_[t] += starts_[t - 1];
        positions_.resize(m_);
        std::vector<std::size_t> next(starts_.begin(), starts_.end() - 1);
        for (std::size_t c = 0; c < m_; ++c) positions_[next[texts_.imported[m_ - 1 - c]]++] = c;
        kept_row_of_.assign(texts_.imported_distinct, kNoKeptRow);
        for (std::size_t t = 0; t < texts_.imported_distinct; ++t) {
            if (starts_[t + 1] - starts_[t] <= kKeptMatchRowOccurrences) continue;
            kept_row_of_[t] = kept_rows_.size() / words_;
            kept_rows_.resize(kept_rows_.size() + words_, 0);
            set_positions(static_cast<std::uint32_t>(t), std::span(kept_rows_).last(words_), true);
        }
    }

    void set_positions(std::uint32_t text, std::span<Word> bits, bool on) const {
        for (std::size_t p = starts_[text]; p < starts_[text + 1]; ++p) {
            const std::size_t c = positions_[p];
            const Word bit = Word{1} << (c % kWordBits);
            bits[c / kWordBits] = on ? bits[c / kWordBits] | bit : bits[c / kWordBits] & ~bit;
        }
    }

    std::span<const Word> match_row(std::uint32_t text, std::vector<Word>& scratch) const {
        if (const std::size_t kept = kept_row_of_[text]; kept != kNoKeptRow) {
            return {kept_rows_.data() + kept * words_, words_};
        }
        set_positions(text, scratch, true);
        return scratch;
    }

    static constexpr std::size_t kNoKeptRow = std::numeric_limits<std::size_t>::max();

    const NumberedTexts& texts_;
    std::size_t n_;
    std::size_t m_;
    std::size_t words_ = 0;
    std::vector<Word> rows_;
    std::vector<std::size_t> starts_;     // per text, its first entry in positions_
    std::vector<std::size_t> positions_;  // reversed imported positions, grouped by text
    std::vector<std::size_t> kept_row_of_;
    std::vector<Word> kept_rows_;
};

}  // namespace

std::uint64_t alignment_table_bits(std::size_t exported, std::size_t imported) {
    const std::uint64_t row_bits = std::uint64_t{words_for(imported)} * kWordBits;
    const std::uint64_t rows = std::uint64_t{exported} + 1;
    if (row_bits != 0 && rows > std::numeric_limits<std::uint64_t>::max() / row_bits) {
        return std::numeric_limits<std::uint64_t>::max();
    }
    return rows * row_bits;
}

std::expected<std::vector<AlignmentStep>, AlignmentTooLarge> align_paragraph_texts(
    const std::vector<std::string_view>& exported, const std::vector<std::string_view>& imported) {
    if (alignment_table_bits(exported.size(), imported.size()) > kMaxAlignmentTableBits) {
        return std::unexpected(AlignmentTooLarge{});
    }
    const NumberedTexts texts = number_texts(exported, imported);
    const BitTable table(texts);
    const std::size_t n = exported.size();
    const std::size_t m = imported.size();

    std::vector<AlignmentStep> steps;
    steps.reserve(n + m);
    std::size_t i = 0;
    std::size_t j = 0;
    while (i < n && j < m) {
        if (texts.exported[i] == texts.imported[j]) {
            steps.push_back({i++, j++});
        } else if (table.length_from(i + 1, j) >= table.length_from(i, j + 1)) {
            steps.push_back({i++, std::nullopt});
        } else {
            steps.push_back({std::nullopt, j++});
        }
    }
    for (; i < n; ++i) steps.push_back({i, std::nullopt});
    for (; j < m; ++j) steps.push_back({std::nullopt, j});
    return steps;
}

}  // namespace tavrins::drafting
