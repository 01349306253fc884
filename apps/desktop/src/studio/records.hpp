// The studio commands' requests and results, with the records they carry:
// the sample transcript's (sample_records.hpp) and the candidate's
// (candidate_records.hpp).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "studio/candidate_records.hpp"
#include "studio/sample_records.hpp"
#include "tavrin/records.hpp"
#include "tavrins/wire/codec.hpp"
#include "tavrins/wire/ipc_types.hpp"

namespace tavrins::app::studio {

// Asks for a candidate from a transcript. The artifact id may be absent, while workspace_id is not
// marked as defaulted.
struct StudioCreateFromTranscriptReq {
    std::string workspace_id;
    std::optional<std::string> transcript_artifact_id;

    // A hidden friend, found by argument-dependent lookup because the record type is the template
    // argument of the tag. Members travel under the keys listed here, so a new member needs its
    // own entry; the defaulted operator== picks it up without one.
    friend constexpr auto wire_description(wire::Tag<StudioCreateFromTranscriptReq>) {
        using T = StudioCreateFromTranscriptReq;
        // Each key is a string of its own, tied to its member by the pointer beside it, so
        // renaming a member in C++ does not rename the key.
        return wire::record<T>("StudioCreateFromTranscriptReq", wire::field("workspace_id", &T::workspace_id),
                               wire::field("transcript_artifact_id", &T::transcript_artifact_id).defaulted());
    }
    // Compares member by member, and the language deletes it if a member's type has no usable ==
    // of its own.
    bool operator==(const StudioCreateFromTranscriptReq&) const = default;
};

// None of the three strings is marked as defaulted. authoring_path is plain text, so the type does
// not limit it to a known set of paths.
struct StudioDraftFromBuildBriefReq {
    std::string workspace_id;
    std::string build_brief_id;
    std::string authoring_path;

    friend constexpr auto wire_description(wire::Tag<StudioDraftFromBuildBriefReq>) {
        using T = StudioDraftFromBuildBriefReq;
        return wire::record<T>("StudioDraftFromBuildBriefReq", wire::field("workspace_id", &T::workspace_id),
                               wire::field("build_brief_id", &T::build_brief_id),
                               wire::field("authoring_path", &T::authoring_path));
    }
    bool operator==(const StudioDraftFromBuildBriefReq&) const = default;
};

// Has the same members as StudioAdversarialCheckReq but is a separate type, so each command keeps
// its own record name and either can gain a field without touching the other.
struct StudioDryRunReq {
    std::string workspace_id;
    std::string candidate_id;

    friend constexpr auto wire_description(wire::Tag<StudioDryRunReq>) {
        using T = StudioDryRunReq;
        return wire::record<T>("StudioDryRunReq", wire::field("workspace_id", &T::workspace_id),
                               wire::field("candidate_id", &T::candidate_id));
    }
    bool operator==(const StudioDryRunReq&) const = default;
};

// Names the candidate by id and says nothing of a rubric; the response reports which rubric id and
// version apply.
struct StudioAdversarialCheckReq {
    std::string workspace_id;
    std::string candidate_id;

    friend constexpr auto wire_description(wire::Tag<StudioAdversarialCheckReq>) {
        using T = StudioAdversarialCheckReq;
        return wire::record<T>("StudioAdversarialCheckReq", wire::field("workspace_id", &T::workspace_id),
                               wire::field("candidate_id", &T::candidate_id));
    }
    bool operator==(const StudioAdversarialCheckReq&) const = default;
};

// Brings the ids of the earlier steps back in one request, for validate_studio_publish_req to
// compare with those of the sample. The record itself only carries them and checks nothing.
struct StudioPublishToPersonalRegistryReq {
    std::string workspace_id;
    std::string candidate_id;
    // The four ids are optional and marked as defaulted, so leaving one out is a matter for the
    // publish gate, which wants all four, and not for the shape of the request.
    std::optional<std::string> dry_run_id;
    std::optional<std::string> adversarial_check_id;
    std::optional<std::string> human_signoff_id;
    std::optional<std::string> capability_grant_id;
    // Required, yet an empty string still fits the type; it is the gate that asks for a non-blank
    // text.
    std::string changelog;

    friend constexpr auto wire_description(wire::Tag<StudioPublishToPersonalRegistryReq>) {
        using T = StudioPublishToPersonalRegistryReq;
        return wire::record<T>("StudioPublishToPersonalRegistryReq", wire::field("workspace_id", &T::workspace_id),
                               wire::field("candidate_id", &T::candidate_id),
                               wire::field("dry_run_id", &T::dry_run_id).defaulted(),
                               wire::field("adversarial_check_id", &T::adversarial_check_id).defaulted(),
                               wire::field("human_signoff_id", &T::human_signoff_id).defaulted(),
                               wire::field("capability_grant_id", &T::capability_grant_id).defaulted(),
                               wire::field("changelog", &T::changelog));
    }
    bool operator==(const StudioPublishToPersonalRegistryReq&) const = default;
};

struct StudioCreateFromTranscriptResp {
    StudioTranscriptCandidateDto candidate;
    // Starts at NeedsReview, as in the other responses here, so a handler that leaves it alone
    // reports a result still waiting for review.
    wire::UiStateDto ui_state = wire::UiStateDto::NeedsReview;

    friend constexpr auto wire_description(wire::Tag<StudioCreateFromTranscriptResp>) {
        using T = StudioCreateFromTranscriptResp;
        return wire::record<T>("StudioCreateFromTranscriptResp", wire::field("candidate", &T::candidate),
                               wire::field("ui_state", &T::ui_state));
    }
    bool operator==(const StudioCreateFromTranscriptResp&) const = default;
};

// Pairs one draft with its state, in the same shape as StudioCreateFromTranscriptResp but under
// the key "draft" instead of "candidate".
struct StudioDraftFromBuildBriefResp {
    StudioBuildBriefDraftDto draft;
    wire::UiStateDto ui_state = wire::UiStateDto::NeedsReview;

    friend constexpr auto wire_description(wire::Tag<StudioDraftFromBuildBriefResp>) {
        using T = StudioDraftFromBuildBriefResp;
        return wire::record<T>("StudioDraftFromBuildBriefResp", wire::field("draft", &T::draft),
                               wire::field("ui_state", &T::ui_state));
    }
    bool operator==(const StudioDraftFromBuildBriefResp&) const = default;
};

struct StudioDryRunResp {
    std::string candidate_id;
    // The dry run's id, which a later publish request hands back as dry_run_id.
    std::string run_id;
    std::string mode;
    StudioPacketPolicyDto packet_policy;
    std::vector<StudioCheckDto> checks;
    std::string mutation_summary;
    // Starts at false, so whoever fills in the response must set it in order to block; a failed
    // entry in checks does not change it by itself.
    bool publish_blocked = false;
    // Holds no value when there is no guard to name. Its field is not marked as defaulted, unlike
    // the optional ids of the publish request.
    std::optional<std::string> guard_ref;
    wire::UiStateDto ui_state = wire::UiStateDto::NeedsReview;

    friend constexpr auto wire_description(wire::Tag<StudioDryRunResp>) {
        using T = StudioDryRunResp;
        return wire::record<T>("StudioDryRunResp", wire::field("candidate_id", &T::candidate_id),
                               wire::field("run_id", &T::run_id), wire::field("mode", &T::mode),
                               wire::field("packet_policy", &T::packet_policy), wire::field("checks", &T::checks),
                               wire::field("mutation_summary", &T::mutation_summary),
                               wire::field("publish_blocked", &T::publish_blocked),
                               wire::field("guard_ref", &T::guard_ref), wire::field("ui_state", &T::ui_state));
    }
    bool operator==(const StudioDryRunResp&) const = default;
};

struct StudioAdversarialCheckResp {
    std::string candidate_id;
    std::string rubric_id;
    // Text, while StudioRubricVersion keeps major, minor and patch as numbers, so the producer has
    // to format it.
    std::string rubric_version;
    std::string rubric_family;
    // A plain string and not the StudioQualityBadge enum; studio_quality_badge_name gives the
    // spellings of that enum.
    std::string quality_badge;
    std::string badge_effect;
    std::vector<StudioCriterionScoreDto> criterion_scores;
    std::vector<StudioAdversarialFindingDto> findings;
    // This flag and the two after it are independent: the type allows human_signoff_required and
    // auto_approved to be true together, so the producer has to keep them consistent.
    bool human_signoff_required = false;
    bool auto_approved = false;
    bool publish_blocked = false;
    wire::UiStateDto ui_state = wire::UiStateDto::NeedsReview;

    friend constexpr auto wire_description(wire::Tag<StudioAdversarialCheckResp>) {
        using T = StudioAdversarialCheckResp;
        return wire::record<T>(
            "StudioAdversarialCheckResp", wire::field("candidate_id", &T::candidate_id),
            wire::field("rubric_id", &T::rubric_id), wire::field("rubric_version", &T::rubric_version),
            wire::field("rubric_family", &T::rubric_family), wire::field("quality_badge", &T::quality_badge),
            wire::field("badge_effect", &T::badge_effect), wire::field("criterion_scores", &T::criterion_scores),
            wire::field("findings", &T::findings), wire::field("human_signoff_required", &T::human_signoff_required),
            wire::field("auto_approved", &T::auto_approved), wire::field("publish_blocked", &T::publish_blocked),
            wire::field("ui_state", &T::ui_state));
    }
    bool operator==(const StudioAdversarialCheckResp&) const = default;
};

// Reports a publish that is staged for review, with the packet and rollback references a caller
// needs to follow it up. It declares no operator==, unlike the other records here, so code that
// compares two of these has to go member by member.
struct StudioPublishToPersonalRegistryResp {
    std::string candidate_id;
    app::tavrin::TavrinVersionRefDto tavrin;
    std::string registry_scope;
    std::string owner;
    std::string changelog;
    std::string rollback_ref;
    // Names the review packet; studio_publish_packet_id derives such an id from the fixture id.
    std::string review_packet_id;
    std::string publish_state;
    // Starts at false and is not derived from the free-text publish_state, so a producer has to
    // set the two in agreement.
    bool publish_enabled = false;
    std::vector<StudioCheckDto> checks;
    wire::UiStateDto ui_state = wire::UiStateDto::NeedsReview;

    friend constexpr auto wire_description(wire::Tag<StudioPublishToPersonalRegistryResp>) {
        using T = StudioPublishToPersonalRegistryResp;
        return wire::record<T>(
            "StudioPublishToPersonalRegistryResp", wire::field("candidate_id", &T::candidate_id),
            wire::field("tavrin", &T::tavrin), wire::field("registry_scope", &T::registry_scope),
            wire::field("owner", &T::owner), wire::field("changelog", &T::changelog),
            wire::field("rollback_ref", &T::rollback_ref), wire::field("review_packet_id", &T::review_packet_id),
            wire::field("publish_state", &T::publish_state), wire::field("publish_enabled", &T::publish_enabled),
            wire::field("checks", &T::checks), wire::field("ui_state", &T::ui_state));
    }
};

}  // namespace tavrins::app::studio
