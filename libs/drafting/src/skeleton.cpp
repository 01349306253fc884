#include "tavrins/drafting/skeleton.hpp"

#include <algorithm>

namespace tavrins::drafting {
namespace {

constexpr std::string_view kModelOnly = "Model structure only; author original wording.";

}  // namespace

BriefSkeleton zpo_schriftsatz_skeleton() {
    struct Row {
        std::vector<std::string> refs;
        std::string_view key;
        std::uint8_t section_class;
        std::string_view guidance;
    };
    const std::vector<Row> rows = {
        {{"§130 Nr.1 ZPO"}, "briefkopf", 0, kModelOnly},
        {{"§130 Nr.1 ZPO"}, "empfaenger", 0, kModelOnly},
        {{"§130 ZPO"}, "datum_ort", 1, kModelOnly},
        {{"§130 Nr.1 ZPO"}, "aktenzeichen", 2, kModelOnly},
        {{"§130 Nr.1 ZPO", "§253 II Nr.1 ZPO"}, "rubrum", 0, kModelOnly},
        {{"§253 III Nr.2 ZPO"}, "streitwert", 2, kModelOnly},
        {{"§253 II ZPO"}, "einleitungssatz", 1, "Use future announcement wording such as werde beantragen."},
        {{"§253 II Nr.2 ZPO"}, "antraege", 0, "State determinate applications in the user's own wording."},
        {{"§253 II Nr.2 ZPO"}, "sachverhalt", 0, "Separate facts from legal argument and cite source evidence."},
        {{"§253 II Nr.2 ZPO"}, "wuerdigung", 1, "Keep legal argument distinct from the fact basis."},
        {{"§282 ZPO"}, "beweis", 2, kModelOnly},
        {{"§80 ZPO"}, "vollmacht", 3, kModelOnly},
        {{"§253 III ZPO"}, "soll_angaben", 2, kModelOnly},
        {{"§130 Nr.6 ZPO", "§130a III ZPO"}, "unterschrift", 0, kModelOnly},
        {{"§130 ZPO"}, "anlagen", 1, kModelOnly},
    };
    BriefSkeleton skeleton{"zpo-schriftsatz-skeleton.v1", {}, {"§4 KSchG"}, {"§12a ArbGG"}};
    skeleton.sections.reserve(rows.size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const Row& row = rows[i];
        skeleton.sections.push_back({row.refs, std::string(row.key), std::string(row.guidance), row.section_class,
                                     static_cast<std::uint8_t>(i + 1)});
    }
    return skeleton;
}

const SectionSpec* find_section_spec(const BriefSkeleton& skeleton, std::string_view section_id) {
    const auto it = std::ranges::find(skeleton.sections, section_id, &SectionSpec::key);
    return it == skeleton.sections.end() ? nullptr : &*it;
}

}  // namespace tavrins::drafting
