// The studio's publish to the personal registry, staged for a person to
// review: the gate over the fixed ids of the earlier steps, the record file
// the packet would create, and the packet's stored payload.
#pragma once

#include <string>
#include <vector>

#include "review_packet/payload.hpp"
#include "studio/records.hpp"
#include "tavrins/contracts/tavrin_definition.hpp"

namespace tavrins::app::studio {

// A non-blank changelog and, byte for byte, the dry run's and the
// adversarial check's ids of this sample, the local reviewer's sign-off and
// the personal-registry capability grant.
[[nodiscard]] bool validate_studio_publish_req(const StudioPublishToPersonalRegistryReq& req,
                                               const StudioTranscriptFixture& fixture);

// "packet-studio-publish-" and the fixture id after its first '.', dots as
// '-' ("packet-studio-publish-idrena-sample-v1").
[[nodiscard]] std::string studio_publish_packet_id(const StudioTranscriptFixture& fixture);

// The five gate rows, every one "passed".
[[nodiscard]] std::vector<StudioCheckDto> studio_publish_gates(const StudioPublishToPersonalRegistryReq& req,
                                                               const StudioTranscriptFixture& fixture);

// Name from the label, status and detail; ids and evidence are not stored.
[[nodiscard]] std::vector<review_packet::PersistedCheckResult> publish_checks_to_persisted(
    const std::vector<StudioCheckDto>& checks);

struct StudioPublishStaging {
    std::string packet_id;
    std::string rollback_ref;
    std::vector<StudioCheckDto> checks;
    review_packet::PersistedReviewPacketPayload payload;
};

// Everything the publish stages for `tavrin`, on top of the workspace's
// current checkpoint. The record is compact JSON with its keys sorted.
[[nodiscard]] StudioPublishStaging stage_studio_publish(const StudioPublishToPersonalRegistryReq& req,
                                                        const StudioTranscriptFixture& fixture,
                                                        const contracts::TavrinVersionRef& tavrin,
                                                        std::string base_checkpoint_id);

}  // namespace tavrins::app::studio
