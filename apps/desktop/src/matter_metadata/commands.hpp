// The matter metadata candidate command.
#pragma once

#include <vector>

#include "ipc/command.hpp"
#include "matter_metadata/records.hpp"

namespace tavrins::app::matter_metadata {

[[nodiscard]] MatterMetadataCandidateDto candidate_to_dto(MatterMetadataCandidate candidate);

// An unsafe path or hint is `forbidden` without saying which; two different
// high-confidence values for one field are `internal`. Every answer is
// "needsReview": the person filing the matter checks and edits the proposal.
wire::CommandResult<MatterMetadataCandidateResp> matter_metadata_candidate(runtime::AppRuntime& runtime,
                                                                           MatterMetadataCandidateReq req);

std::vector<ipc::CommandBinding> matter_metadata_commands();

}  // namespace tavrins::app::matter_metadata
