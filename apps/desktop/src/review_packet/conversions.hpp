// Conversions between the working form of a packet (what stagers build and
// apply works on), its stored form and its interface records. Change groups,
// checks and the payload are converted in conversions.cpp, proposals in
// proposal_staging.cpp and proposal_loading.cpp; cell values, vocabulary
// words and version texts have headers of their own.
//
// Staging never fails except for a proposal that has no stored form, or a
// package version the stored form cannot hold.
// Loading checks the vocabulary words the stored form keeps as plain text,
// and refuses with `gateBlocked`, without saying which field failed; the
// first failing element of a list ends the conversion.
#pragma once

#include <expected>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "review_packet/payload.hpp"
#include "review_packet/records.hpp"
#include "tavrins/contracts/review_packet.hpp"
#include "tavrins/wire/ipc_types.hpp"

namespace tavrins::app::review_packet {

// ---------------------------------------------------------------- staging ---

// Targets rendered as labels: a path unchanged, "structured:<Kind>",
// "artifact:<id>", "finding:<id>", "connector:<a>:<b>:<Action>".
[[nodiscard]] PersistedChangeGroup persisted_change_group_from(const contracts::ReviewChangeItem& item);
[[nodiscard]] std::vector<PersistedChangeGroup> persisted_change_groups_from(
    const std::vector<contracts::ReviewChangeItem>& items);
[[nodiscard]] PersistedCheckResult persisted_check_from(const contracts::ReviewCheck& check);
[[nodiscard]] std::vector<PersistedCheckResult> persisted_checks_from(
    const std::vector<contracts::ReviewCheck>& checks);
// `gateBlocked` for a note proposal, which has no stored form, and for a
// package version with a pre-release, build metadata or a number above
// 4294967295, which the stored "major.minor.patch" text cannot carry back.
[[nodiscard]] wire::CommandResult<PersistedProposal> persisted_proposal_from(const contracts::Proposal& proposal);
// The stored form of a packet just staged: its base, the proposal in stored
// form, its groups and checks, and as yet no conflicts, approvals or apply.
[[nodiscard]] PersistedReviewPacketPayload staged_payload_from(const contracts::ReviewPacket& packet,
                                                               PersistedProposal proposal);

// ---------------------------------------------------------------- loading ---

// A group with at least one "artifact:" target becomes an artifact group of
// those references alone; any other group a file group of its targets as paths.
[[nodiscard]] contracts::ReviewChangeItem change_group_from_persisted(const PersistedChangeGroup& group);
[[nodiscard]] wire::CommandResult<contracts::ReviewCheck> check_from_persisted(const PersistedCheckResult& check);
[[nodiscard]] contracts::PacketOrigin packet_origin_from_source_kind(std::string_view source_kind);
[[nodiscard]] wire::CommandResult<contracts::Proposal> proposal_from_persisted(const PersistedProposal& proposal);

// -------------------------------------------------------------- interface ---

[[nodiscard]] ReviewPacketChangeGroupDto change_group_dto_from_persisted(const PersistedChangeGroup& group);
// The status normalised ("passed", "failed", "needs_human_checkoff" for its
// known spellings and for none; any other word kept), with the checkoff flag.
[[nodiscard]] ReviewPacketCheckDto check_dto_from_persisted(const PersistedCheckResult& check);

// Ids copied, ordered by bytes, each once.
[[nodiscard]] std::set<std::string> applied_group_set(const std::vector<std::string>& ids);

}  // namespace tavrins::app::review_packet
