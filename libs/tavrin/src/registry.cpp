/*
 * Holds the built-in definition as code and answers lookups and listings from it. Both
 * list_published_tavrins and find_published_tavrin walk registry_definitions, so a definition
 * added there reaches the two of them. Listing passes each definition through
 * guided_action_from_tavrin, which validates it and looks at its status, while finding compares
 * references and does neither. There is no shared state, and callers own what they get.
 */
#include "tavrins/tavrin/registry.hpp"

namespace tavrins::tavrin {

namespace {

using contracts::TavrinRegistryError;

// The order here is the order of the listed actions.
std::vector<contracts::TavrinDefinition> registry_definitions() { return {published_tavrin()}; }

}  // namespace

// The parts refer to one another by text: the output's "extract-grounded-stories" must be the id
// of a declared step, or validation fails with UndeclaredOutputStep. That step also needs its
// non-zero kind, as a material output of a step of kind 0 is refused.
contracts::TavrinDefinition published_tavrin() {
    return {
        .id = "tavrin-transcript-to-stories",
        .schema_version = 1,
        .version = {1, 0, 0},
        .status = contracts::TavrinStatus::Published,
        .title = "Transcript to user stories",
        .goal = "Extract grounded workflow stories from a counsel interview transcript",
        .inputs = {{"transcript", "Sample local transcript", true, false}},
        .steps = {{"extract-grounded-stories", "Extract grounded stories", std::nullopt, std::nullopt, false, 1},
                  {"adversarial-review", "Adversarial grounding review", std::nullopt, std::nullopt, false, 4}},
        .capabilities = {{"Read the selected local transcript", 1, 1, 0}},
        .outputs = {{"user_stories", "extract-grounded-stories", 1, true, 0, 5}},
        .guardrails = {{"Publish only after adversarial grounding review", true}},
        .checks = {{"adversarial story grounding", true, true}},
        .fixtures = {{"Idrena transcript", "fixtures/idrena/transcript.json", "expected/idrena/user-stories.json"}},
        .provenance =
            {"tavrins", {"fixtures/idrena/transcript.json"}, {}, "deterministic fixture", "F-03 release-gate tavrin"},
        .revision = 1,
    };
}

std::expected<GuidedTavrinAction, TavrinRegistryError> guided_action_from_tavrin(
    const contracts::TavrinDefinition& definition) {
    // Validity goes before status, so an approved definition without guardrails gives
    // InvalidDefinition and not NotPublished.
    if (auto valid = contracts::validate_tavrin_definition(definition); !valid) {
        TavrinRegistryError error;
        error.code = TavrinRegistryError::Code::InvalidDefinition;
        error.definition_error = valid.error();
        return std::unexpected(std::move(error));
    }
    if (definition.status != contracts::TavrinStatus::Published) {
        TavrinRegistryError error;
        // Approved is one step short of published and gets its own code; the other statuses share
        // NotApproved. Id and status are filled in so the caller can tell which definition was
        // turned down.
        error.code = definition.status == contracts::TavrinStatus::Approved ? TavrinRegistryError::Code::NotPublished
                                                                            : TavrinRegistryError::Code::NotApproved;
        error.tavrin_id = definition.id;
        error.status = definition.status;
        return std::unexpected(std::move(error));
    }
    GuidedTavrinAction action{contracts::tavrin_version_ref_of(definition), definition.title, definition.goal, {}, {}};
    // Labels and names keep the order of the definition, which matters because actions are
    // compared list by list.
    for (const auto& capability : definition.capabilities) action.capability_labels.push_back(capability.label);
    for (const auto& output : definition.outputs) action.output_names.push_back(output.name);
    return action;
}

std::expected<std::vector<GuidedTavrinAction>, TavrinRegistryError> list_published_tavrins() {
    std::vector<GuidedTavrinAction> actions;
    for (const auto& definition : registry_definitions()) {
        auto action = guided_action_from_tavrin(definition);
        // Actions collected so far are dropped, so a caller gets the full list or an error, not a
        // partial list.
        if (!action) return std::unexpected(std::move(action.error()));
        actions.push_back(std::move(*action));
    }
    return actions;
}

std::expected<contracts::TavrinDefinition, TavrinRegistryError> find_published_tavrin(
    const contracts::TavrinVersionRef& wanted) {
    // The loop keeps the temporary vector alive until it ends. The reference is non-const so that
    // the match can be moved out, which harms nothing because the vector was built for this call.
    for (auto& definition : registry_definitions()) {
        if (contracts::tavrin_version_ref_of(definition) == wanted) return std::move(definition);
    }
    TavrinRegistryError error;
    error.code = TavrinRegistryError::Code::NotFound;
    error.requested = wanted;
    return std::unexpected(std::move(error));
}

// Plan, run record and review evidence all take the digest from here, so they name the same
// transcript.
contracts::InputBinding transcript_fixture_input() {
    return {"transcript", "sha256:sample-idrena-interview-transcript-fixture-v1"};
}

}  // namespace tavrins::tavrin
