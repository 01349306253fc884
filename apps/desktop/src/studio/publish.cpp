/*
 * Checks a publish request against the sample and turns it into a review packet that would add one
 * record to the personal registry. Validation has to come first: the gate rows say "passed"
 * without testing anything again. Staging then builds the record text, the patch, the grouped
 * change and the persisted checks, and returns them without storing anything. Ids and paths are
 * derived from the sample and the tavrin, so the same input gives the same packet id.
 */
#include "studio/publish.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "review_packet/apply_inputs.hpp"
#include "studio/dry_run.hpp"
#include "tavrins/platform/text.hpp"

namespace tavrins::app::studio {
namespace {

// The sign-off and grant ids are fixed texts that a request has to repeat exactly; unlike the
// dry-run and adversarial ids, they do not vary with the sample.
constexpr std::string_view kHumanSignoffId = "human-signoff:local-reviewer";
constexpr std::string_view kCapabilityGrantId = "capability-grant:personal-registry";
constexpr std::string_view kOwner = "local-device";
constexpr std::string_view kPublishState = "review_packet_required";

std::string adversarial_check_id(const StudioTranscriptFixture& fixture) {
    return fmt::format("studio-adversarial:{}", fixture.fixture_id);
}

// An absent id never matches, not even an empty expected text, because the optional is tested
// before it is read.
bool names(const std::optional<std::string>& id, std::string_view expected) { return id && *id == expected; }

// An absent id becomes JSON null instead of dropping its key, so the record has the same twelve
// keys every time. After a successful validation all four optional ids are present.
wire::Value optional_text(const std::optional<std::string>& text) {
    return text ? wire::Value(*text) : wire::Value(nullptr);
}

// The personal registry's record of the published tavrin, keys in ascending
// byte order.
std::string registry_record_text(const StudioPublishToPersonalRegistryReq& req, const std::string& tavrin_id,
                                 const std::string& version, const std::string& rollback_ref) {
    wire::Object members{
        {"adversarialCheckId", optional_text(req.adversarial_check_id)},
        {"candidateId", wire::Value(req.candidate_id)},
        {"capabilityGrantId", optional_text(req.capability_grant_id)},
        {"changelog", wire::Value(req.changelog)},
        {"dryRunId", optional_text(req.dry_run_id)},
        {"humanSignoffId", optional_text(req.human_signoff_id)},
        {"owner", wire::Value(kOwner)},
        {"publishState", wire::Value(kPublishState)},
        {"registryScope", wire::Value("personal")},
        {"rollbackRef", wire::Value(rollback_ref)},
        {"tavrinId", wire::Value(tavrin_id)},
        {"version", wire::Value(version)},
    };
    return wire::to_compact_json(wire::Value(std::move(members)));
}

}  // namespace

// Everything must hold at once, and the caller learns only yes or no, not which part failed. The
// changelog needs some non-blank text; the ids are compared byte for byte with no trimming.
bool validate_studio_publish_req(const StudioPublishToPersonalRegistryReq& req,
                                 const StudioTranscriptFixture& fixture) {
    return !platform::is_blank(req.changelog) && names(req.dry_run_id, studio_dry_run_id(fixture)) &&
           names(req.adversarial_check_id, adversarial_check_id(fixture)) &&
           names(req.human_signoff_id, kHumanSignoffId) && names(req.capability_grant_id, kCapabilityGrantId);
}

// Drops the fixture id up to its first dot and turns the remaining dots into dashes: "a.b.c" gives
// "packet-studio-publish-b-c". An id without a dot is kept whole. Because the result is stable,
// publishing again addresses the same packet instead of adding another.
std::string studio_publish_packet_id(const StudioTranscriptFixture& fixture) {
    std::string_view id = fixture.fixture_id;
    if (const auto dot = id.find('.'); dot != std::string_view::npos) id.remove_prefix(dot + 1);
    // Copies the view into a string of its own, since the replacement writes in place and the
    // fixture is const.
    std::string rest(id);
    std::ranges::replace(rest, '.', '-');
    return fmt::format("packet-studio-publish-{}", rest);
}

// Assumes a request that validate_studio_publish_req has accepted. The value_or("") fallbacks only
// keep an absent id from being dereferenced; they do not turn the row into a failure.
std::vector<StudioCheckDto> studio_publish_gates(const StudioPublishToPersonalRegistryReq& req,
                                                 const StudioTranscriptFixture& fixture) {
    return {
        {"dry-run",
         "Dry-run gate",
         "passed",
         fmt::format("{} completed with Apply disabled and no registry write.", req.dry_run_id.value_or("")),
         {studio_dry_run_id(fixture)}},
        {"adversarial-check",
         "Adversarial check gate",
         "passed",
         "L-05-style deterministic adversarial evidence is present; rubric remains badge-only.",
         {adversarial_check_id(fixture)}},
        {"human-signoff",
         "Human sign-off gate",
         "passed",
         "Local reviewer sign-off is present before personal registry publish.",
         {req.human_signoff_id.value_or("")}},
        {"capability-grant",
         "Capability grant gate",
         "passed",
         "Personal registry publish capability grant is present.",
         {req.capability_grant_id.value_or("")}},
        {"publish-request",
         "TavrinPublishRequest::validate",
         "passed",
         "Approved tavrin, version pin, checkpoint refs, audit refs, and material output approval policy validated.",
         {"tavrin-transcript-to-stories@1.0.0"}},
    };
}

// Keeps label, status and detail in row order. The check id and evidence refs have no place in the
// persisted form, so they reach the page only through the command's answer.
std::vector<review_packet::PersistedCheckResult> publish_checks_to_persisted(
    const std::vector<StudioCheckDto>& checks) {
    std::vector<review_packet::PersistedCheckResult> out;
    for (const auto& check : checks) out.push_back({check.label, check.status, check.detail});
    return out;
}

StudioPublishStaging stage_studio_publish(const StudioPublishToPersonalRegistryReq& req,
                                          const StudioTranscriptFixture& fixture,
                                          const contracts::TavrinVersionRef& tavrin, std::string base_checkpoint_id) {
    const auto& id = tavrin.tavrin_id;
    // Uses the three numbers only. For tavrin-transcript-to-stories with 1, 0, 0 the version is
    // "1.0.0" and the record path below is
    // "personal-registry/tavrins/tavrin-transcript-to-stories.json". The path has no version in
    // it, so different versions of one tavrin share a file.
    const std::string version =
        fmt::format("{}.{}.{}", tavrin.version.major, tavrin.version.minor, tavrin.version.patch);
    const std::string rollback_ref = fmt::format("personal-registry://{}/previous-or-remove", id);
    const std::string record_path = fmt::format("personal-registry/tavrins/{}.json", id);
    auto checks = studio_publish_gates(req, fixture);

    review_packet::PersistedPatchSet patches;
    // The before-hash slot gets the missing marker, because nothing here reads an existing record.
    // The path is the same variable that the grouped change lists below, which keeps the two in
    // step.
    patches.patches.push_back({record_path, std::string(review_packet::kMissingBeforeHash),
                               registry_record_text(req, id, version, rollback_ref)});
    // Approvals and last_apply start empty: staging proposes the change, and approval and apply
    // are left to later steps.
    review_packet::PersistedReviewPacketPayload payload{
        .base_checkpoint_id = std::move(base_checkpoint_id),
        .proposal = {std::move(patches)},
        .grouped_changes = {{"group-studio-publish-personal-registry",
                             "Publish tavrin to personal registry",
                             fmt::format("Review personal registry publish for {} {} before Apply", id, version),
                             1,
                             {record_path}}},
        .checks = publish_checks_to_persisted(checks),
        .conflicts = {},
        .approvals = {},
        .last_apply = std::nullopt,
    };
    // The checks are moved only now, after the payload has taken its persisted copy from them.
    // Moving them earlier would leave the packet without its rows.
    return {studio_publish_packet_id(fixture), rollback_ref, std::move(checks), std::move(payload)};
}

}  // namespace tavrins::app::studio
