/*
 * Pins the fixed section table of the ZPO brief and the lookup of a section by key. The first test
 * walks the table against expected rows in document order; the second shows that only an exact key
 * finds a section. Other code relies on this order and on the section classes, so a changed row
 * should be a deliberate one.
 */
#include "tavrins/drafting/skeleton.hpp"

#include <gtest/gtest.h>

namespace tavrins::drafting {
namespace {

// The guidance is compared by its length in bytes, not by its words.
struct Row {
    std::string_view key;
    std::uint8_t section_class;
    std::vector<std::string> refs;
    std::size_t guidance_length;
};

TEST(BriefSkeleton, ListsTheSectionsInDocumentOrder) {
    const std::vector<Row> expected = {
        {"briefkopf", 0, {"§130 Nr.1 ZPO"}, 46},
        {"empfaenger", 0, {"§130 Nr.1 ZPO"}, 46},
        {"datum_ort", 1, {"§130 ZPO"}, 46},
        {"aktenzeichen", 2, {"§130 Nr.1 ZPO"}, 46},
        {"rubrum", 0, {"§130 Nr.1 ZPO", "§253 II Nr.1 ZPO"}, 46},
        {"streitwert", 2, {"§253 III Nr.2 ZPO"}, 46},
        {"einleitungssatz", 1, {"§253 II ZPO"}, 57},
        {"antraege", 0, {"§253 II Nr.2 ZPO"}, 57},
        {"sachverhalt", 0, {"§253 II Nr.2 ZPO"}, 60},
        {"wuerdigung", 1, {"§253 II Nr.2 ZPO"}, 49},
        {"beweis", 2, {"§282 ZPO"}, 46},
        {"vollmacht", 3, {"§80 ZPO"}, 46},
        {"soll_angaben", 2, {"§253 III ZPO"}, 46},
        {"unterschrift", 0, {"§130 Nr.6 ZPO", "§130a III ZPO"}, 46},
        {"anlagen", 1, {"§130 ZPO"}, 46},
    };
    const BriefSkeleton skeleton = zpo_schriftsatz_skeleton();
    EXPECT_EQ(skeleton.id, "zpo-schriftsatz-skeleton.v1");
    EXPECT_EQ(skeleton.deadline_rules, std::vector<std::string>{"§4 KSchG"});
    EXPECT_EQ(skeleton.cost_rules, std::vector<std::string>{"§12a ArbGG"});
    ASSERT_EQ(skeleton.sections.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        const SectionSpec& spec = skeleton.sections[i];
        SCOPED_TRACE(spec.key);
        EXPECT_EQ(spec.key, expected[i].key);
        EXPECT_EQ(spec.section_class, expected[i].section_class);
        EXPECT_EQ(spec.statute_refs, expected[i].refs);
        EXPECT_EQ(spec.guidance.size(), expected[i].guidance_length);
        EXPECT_EQ(spec.guidance.back(), '.');
        // Positions count from 1, so the first row, briefkopf, has position 1 and the last,
        // anlagen, has 15.
        EXPECT_EQ(spec.position, i + 1);
    }
    EXPECT_EQ(skeleton.sections[0].guidance, "Model structure only; author original wording.");
    // A second call must build an equal skeleton.
    EXPECT_EQ(zpo_schriftsatz_skeleton(), skeleton);
}

TEST(BriefSkeleton, MatchesSectionIdsByteForByte) {
    const BriefSkeleton skeleton = zpo_schriftsatz_skeleton();
    const SectionSpec* found = find_section_spec(skeleton, "sachverhalt");
    // Stops the test before the pointer is read if the key was not found.
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found->position, 9);
    // Different case, surrounding spaces and the empty key all miss.
    for (std::string_view miss : {"Rubrum", " rubrum", "rubrum ", ""}) {
        EXPECT_EQ(find_section_spec(skeleton, miss), nullptr) << miss;
    }
    // The length 7 takes in the NUL after the six letters; without it the view would end there and
    // match "rubrum".
    EXPECT_EQ(find_section_spec(skeleton, std::string_view("rubrum\0", 7)), nullptr);
}

}  // namespace
}  // namespace tavrins::drafting
