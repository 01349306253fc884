// The built-in registry: the one published tavrin the program ships, looked
// up by exact version and offered as a guided action. Nothing is cached;
// every call builds a fresh definition.
#pragma once

#include <expected>
#include <string>
#include <vector>

#include "tavrins/contracts/tavrin_definition.hpp"
#include "tavrins/contracts/tavrin_run.hpp"

namespace tavrins::tavrin {

// "tavrin-transcript-to-stories" 1.0.0, published.
[[nodiscard]] contracts::TavrinDefinition published_tavrin();

struct GuidedTavrinAction {
    contracts::TavrinVersionRef tavrin;
    std::string title;
    std::string goal;
    std::vector<std::string> capability_labels;
    std::vector<std::string> output_names;
    bool operator==(const GuidedTavrinAction&) const = default;
};

// The definition checked first (InvalidDefinition); then an action for a
// published one, NotPublished for an approved one, NotApproved otherwise.
[[nodiscard]] std::expected<GuidedTavrinAction, contracts::TavrinRegistryError> guided_action_from_tavrin(
    const contracts::TavrinDefinition& definition);

// Every registry definition as an action, in order; the first error ends it.
[[nodiscard]] std::expected<std::vector<GuidedTavrinAction>, contracts::TavrinRegistryError> list_published_tavrins();

// Exact id bytes and exact version, no range, no folding: NotFound with the
// requested reference otherwise.
[[nodiscard]] std::expected<contracts::TavrinDefinition, contracts::TavrinRegistryError> find_published_tavrin(
    const contracts::TavrinVersionRef& wanted);

// The sample transcript the fixture run reads.
[[nodiscard]] contracts::InputBinding transcript_fixture_input();

}  // namespace tavrins::tavrin
