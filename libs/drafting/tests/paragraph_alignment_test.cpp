// The bit-per-entry alignment against the plain table of 32-bit counts that
// it replaces: the same steps, and through the diff (which sets the common
// leading and trailing runs aside) the same changes in the same order, on
// random lists full of repeated paragraphs.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "tavrins/drafting/paragraph_alignment.hpp"
#include "tavrins/drafting/reimport_diff.hpp"
#include "tavrins/testing/seed.hpp"

namespace tavrins::drafting {
namespace {

// The whole (n + 1) x (m + 1) table of suffix lengths, then the walk that
// drops the exported paragraph on a tie.
std::vector<AlignmentStep> plain_table_steps(const std::vector<std::string>& exported,
                                             const std::vector<std::string>& imported) {
    const std::size_t n = exported.size();
    const std::size_t m = imported.size();
    std::vector<std::uint32_t> table((n + 1) * (m + 1), 0);
    const auto at = [&](std::size_t i, std::size_t j) -> std::uint32_t& { return table[i * (m + 1) + j]; };
    for (std::size_t i = n; i-- > 0;) {
        for (std::size_t j = m; j-- > 0;) {
            at(i, j) = exported[i] == imported[j] ? at(i + 1, j + 1) + 1 : std::max(at(i + 1, j), at(i, j + 1));
        }
    }
    std::vector<AlignmentStep> steps;
    std::size_t i = 0;
    std::size_t j = 0;
    while (i < n && j < m) {
        if (exported[i] == imported[j]) {
            steps.push_back({i++, j++});
        } else if (at(i + 1, j) >= at(i, j + 1)) {
            steps.push_back({i++, std::nullopt});
        } else {
            steps.push_back({std::nullopt, j++});
        }
    }
    for (; i < n; ++i) steps.push_back({i, std::nullopt});
    for (; j < m; ++j) steps.push_back({std::nullopt, j});
    return steps;
}

// Each exported paragraph in a section of its own, so that a change tells
// which exported paragraph it took.
std::vector<ExportedParagraph> numbered_sections(const std::vector<std::string>& texts) {
    std::vector<ExportedParagraph> out;
    for (std::size_t i = 0; i < texts.size(); ++i) out.push_back({texts[i], fmt::format("s{}", i), {"c"}, false});
    return out;
}

std::vector<ParagraphChange> plain_table_changes(const std::vector<ExportedParagraph>& exported,
                                                 const std::vector<std::string>& imported) {
    std::vector<std::string> texts;
    for (const auto& p : exported) texts.push_back(p.text);
    std::vector<ParagraphChange> changes;
    std::vector<std::size_t> removed;
    std::vector<std::size_t> added;
    for (const AlignmentStep& step : plain_table_steps(texts, imported)) {
        if (step.exported && step.imported) {
            flush_paragraph_changes(exported, imported, removed, added, changes);
            const ExportedParagraph& p = exported[*step.exported];
            changes.push_back(
                {ParagraphChangeKind::Unchanged, p.text, p.text, p.section_id, p.citations, p.keeps_open_facts, false});
        } else if (step.exported) {
            removed.push_back(*step.exported);
        } else {
            added.push_back(*step.imported);
        }
    }
    flush_paragraph_changes(exported, imported, removed, added, changes);
    return changes;
}

std::vector<std::string_view> views(const std::vector<std::string>& texts) { return {texts.begin(), texts.end()}; }

// A list of `size` texts drawn from `alphabet` texts, the empty one among them.
std::vector<std::string> random_texts(std::mt19937_64& random, std::size_t size, std::size_t alphabet) {
    std::vector<std::string> out;
    for (std::size_t k = 0; k < size; ++k) {
        const std::size_t pick = random() % alphabet;
        out.push_back(pick == 0 ? std::string() : fmt::format("p{}", pick));
    }
    return out;
}

// `texts` as a person edits it: some paragraphs deleted, replaced, inserted
// or moved.
std::vector<std::string> edited(std::mt19937_64& random, std::vector<std::string> texts, std::size_t alphabet) {
    const std::size_t edits = random() % 6;
    for (std::size_t e = 0; e < edits; ++e) {
        const std::size_t at = texts.empty() ? 0 : random() % texts.size();
        const std::string fresh = random_texts(random, 1, alphabet + 2).front();
        switch (random() % 4) {
            case 0:
                if (!texts.empty()) texts.erase(texts.begin() + static_cast<std::ptrdiff_t>(at));
                break;
            case 1:
                if (!texts.empty()) texts[at] = fresh;
                break;
            case 2:
                texts.insert(texts.begin() + static_cast<std::ptrdiff_t>(at), fresh);
                break;
            default:
                if (!texts.empty()) {
                    std::string moved = texts[at];
                    texts.erase(texts.begin() + static_cast<std::ptrdiff_t>(at));
                    texts.insert(texts.begin() + static_cast<std::ptrdiff_t>(random() % (texts.size() + 1)), moved);
                }
        }
    }
    return texts;
}

TEST(ParagraphAlignment, MatchesThePlainTableStepForStep) {
    // TAVRINS_TEST_SEED replays a failed run.
    const std::uint32_t seed = tavrins::testing::test_seed();
    std::mt19937_64 random(seed);
    for (int round = 0; round < 3000; ++round) {
        // Mostly short lists; some past one and two machine words of a row.
        const std::size_t most = round % 10 == 0 ? 200 : 14;
        const std::size_t alphabet = 1 + random() % 5;
        auto exported = random_texts(random, random() % (most + 1), alphabet);
        auto imported =
            round % 2 == 0 ? edited(random, exported, alphabet) : random_texts(random, random() % (most + 1), alphabet);
        if (round % 3 == 1) {
            // Common leading and trailing runs of the same few texts, which the
            // diff sets aside before it builds a table.
            const auto head = random_texts(random, random() % 4, alphabet);
            const auto tail = random_texts(random, random() % 8, alphabet);
            for (auto* texts : {&exported, &imported}) {
                texts->insert(texts->begin(), head.begin(), head.end());
                texts->insert(texts->end(), tail.begin(), tail.end());
            }
        }
        SCOPED_TRACE(
            fmt::format("seed {} round {}: {} exported, {} imported", seed, round, exported.size(), imported.size()));

        const auto steps = align_paragraph_texts(views(exported), views(imported));
        ASSERT_TRUE(steps);
        ASSERT_EQ(*steps, plain_table_steps(exported, imported));

        const auto sections = numbered_sections(exported);
        const auto diff = diff_paragraphs(sections, imported);
        ASSERT_TRUE(diff);
        ASSERT_EQ(diff->changes, plain_table_changes(sections, imported));
    }
}

}  // namespace
}  // namespace tavrins::drafting
