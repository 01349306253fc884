// The one brief layout drafting knows: a written submission under the German
// Code of Civil Procedure, its sections in document order.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tavrins::drafting {

// Sections of this class name the statute that requires them; evidence
// coverage checks them. The other classes are reference data only.
inline constexpr std::uint8_t kStatuteSectionClass = 0;

struct SectionSpec {
    std::vector<std::string> statute_refs;  // one or two, as "§253 II Nr.1 ZPO"
    std::string key;                        // the section id drafts carry
    std::string guidance;                   // one sentence for the author
    std::uint8_t section_class = 0;         // 0 to 3
    std::uint8_t position = 0;              // 1-based; always the list index plus one

    bool operator==(const SectionSpec&) const = default;
};

struct BriefSkeleton {
    std::string id;
    std::vector<SectionSpec> sections;  // document order
    std::vector<std::string> deadline_rules;
    std::vector<std::string> cost_rules;

    bool operator==(const BriefSkeleton&) const = default;
};

// "zpo-schriftsatz-skeleton.v1", built anew on every call.
[[nodiscard]] BriefSkeleton zpo_schriftsatz_skeleton();

// The spec whose key equals `section_id` byte for byte (no trimming, no case
// folding), or nullptr.
[[nodiscard]] const SectionSpec* find_section_spec(const BriefSkeleton& skeleton, std::string_view section_id);

}  // namespace tavrins::drafting
