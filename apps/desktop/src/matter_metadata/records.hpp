// The matter metadata candidate command: the proposal of
// matter_metadata/import_metadata.hpp in its interface records, with the id
// a review packet for it would be staged under. It stores nothing, emits
// nothing and reads no clock, so the same request always gives the same answer.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "matter_metadata/import_metadata.hpp"
#include "tavrins/wire/codec.hpp"
#include "tavrins/wire/ipc_types.hpp"

namespace tavrins::app::matter_metadata {

using MatterMetadataFieldDto = MatterMetadataField;
using MatterMetadataConfidenceDto = MatterMetadataConfidence;
using MatterMetadataSourceKindDto = MatterMetadataSourceKind;
using MatterMetadataGapKindDto = MatterMetadataGapKind;

// The first four members repeat ImportMetadataInput by name and type, so a request can be handed
// to the derivation field by field. The flag belongs to the command alone and has no counterpart
// there.
struct MatterMetadataCandidateReq {
    std::optional<std::string> candidate_id;
    std::optional<std::string> import_batch_id;
    std::vector<std::string> source_paths;
    std::vector<std::string> filename_hints;
    std::optional<bool> stage_review_packet;  // none counts as false

    // Found by argument-dependent lookup, because this class is the template argument of
    // wire::Tag; no declaration outside the class body is needed. The members are listed by hand,
    // so one added to the struct is not described until a field is added here too.
    friend constexpr auto wire_description(wire::Tag<MatterMetadataCandidateReq>) {
        using T = MatterMetadataCandidateReq;
        // The strings are the key names of the interface and stand apart from the members:
        // renaming a member leaves its key alone, while changing a string changes the interface.
        // Only the three optionals are marked skip_if_absent(), since an empty list is still a
        // value.
        return wire::record<T>(
            "MatterMetadataCandidateReq", wire::field("candidate_id", &T::candidate_id).defaulted().skip_if_absent(),
            wire::field("import_batch_id", &T::import_batch_id).defaulted().skip_if_absent(),
            wire::field("source_paths", &T::source_paths).defaulted(),
            wire::field("filename_hints", &T::filename_hints).defaulted(),
            wire::field("stage_review_packet", &T::stage_review_packet).defaulted().skip_if_absent());
    }
};

// Holds the same three members as MatterMetadataSourceRef but is a type of its own, so a reference
// has to be converted. Its kind needs no mapping, because the Dto enumerations are aliases: an
// enumerator added to the domain type exists here at once.
struct MatterMetadataSourceRefDto {
    MatterMetadataSourceKindDto kind = MatterMetadataSourceKindDto::PathSegment;
    std::string source_path;
    std::string segment_text;

    friend constexpr auto wire_description(wire::Tag<MatterMetadataSourceRefDto>) {
        using T = MatterMetadataSourceRefDto;
        return wire::record<T>("MatterMetadataSourceRefDto", wire::field("kind", &T::kind),
                               wire::field("source_path", &T::source_path),
                               wire::field("segment_text", &T::segment_text));
    }
};

struct MatterMetadataFieldCandidateDto {
    MatterMetadataFieldDto field = MatterMetadataFieldDto::Sachbearbeiter;
    // Text for every field, numbers included: the Aktennummer read from 'Team Nord/0815-Mietsache
    // Hof/Klage.pdf' is "0815", and an integer would lose the leading zero.
    std::string value;
    MatterMetadataConfidenceDto confidence = MatterMetadataConfidenceDto::High;
    bool editable = true;
    MatterMetadataSourceRefDto source;

    friend constexpr auto wire_description(wire::Tag<MatterMetadataFieldCandidateDto>) {
        using T = MatterMetadataFieldCandidateDto;
        // Unlike the request, the answer's records mark no field as defaulted() or
        // skip_if_absent(), not even the optional ones.
        return wire::record<T>("MatterMetadataFieldCandidateDto", wire::field("field", &T::field),
                               wire::field("value", &T::value), wire::field("confidence", &T::confidence),
                               wire::field("editable", &T::editable), wire::field("source", &T::source));
    }
};

struct MatterMetadataGapDto {
    // None when the gap is a missing path shape, which concerns no single field, so a reader has
    // to check before naming one.
    std::optional<MatterMetadataFieldDto> field;
    MatterMetadataGapKindDto kind = MatterMetadataGapKindDto::MissingField;
    std::string message;
    bool editable = true;
    // For a conflict this is the source of the later offer, not of the value that was kept.
    std::optional<MatterMetadataSourceRefDto> source;

    friend constexpr auto wire_description(wire::Tag<MatterMetadataGapDto>) {
        using T = MatterMetadataGapDto;
        return wire::record<T>("MatterMetadataGapDto", wire::field("field", &T::field), wire::field("kind", &T::kind),
                               wire::field("message", &T::message), wire::field("editable", &T::editable),
                               wire::field("source", &T::source));
    }
};

// Both lists carry meaning in their order: fields holds at most one entry per field, sorted by the
// enumeration, and gaps follows the order of discovery. A conversion has to copy them in sequence.
struct MatterMetadataCandidateDto {
    std::string candidate_id;
    std::vector<MatterMetadataFieldCandidateDto> fields;
    std::vector<MatterMetadataGapDto> gaps;
    // The three flags start with the values of MatterMetadataCandidate, so an object filled in
    // without touching them still reports that nothing was written and that a review is due.
    bool proposal_only = true;
    bool canonical_write_attempted = false;
    bool review_packet_required = true;

    friend constexpr auto wire_description(wire::Tag<MatterMetadataCandidateDto>) {
        using T = MatterMetadataCandidateDto;
        return wire::record<T>("MatterMetadataCandidateDto", wire::field("candidate_id", &T::candidate_id),
                               wire::field("fields", &T::fields), wire::field("gaps", &T::gaps),
                               wire::field("proposal_only", &T::proposal_only),
                               wire::field("canonical_write_attempted", &T::canonical_write_attempted),
                               wire::field("review_packet_required", &T::review_packet_required));
    }
};

struct MatterMetadataReviewStageDto {
    std::string candidate_id;
    // The domain's stage holds a plain string here; this type also allows none, so a reader cannot
    // count on an id merely because a stage is present.
    std::optional<std::string> staged_packet_id;
    bool proposal_only = true;
    bool canonical_write_attempted = false;
    bool apply_required = true;

    friend constexpr auto wire_description(wire::Tag<MatterMetadataReviewStageDto>) {
        using T = MatterMetadataReviewStageDto;
        return wire::record<T>("MatterMetadataReviewStageDto", wire::field("candidate_id", &T::candidate_id),
                               wire::field("staged_packet_id", &T::staged_packet_id),
                               wire::field("proposal_only", &T::proposal_only),
                               wire::field("canonical_write_attempted", &T::canonical_write_attempted),
                               wire::field("apply_required", &T::apply_required));
    }
};

struct MatterMetadataCandidateResp {
    MatterMetadataCandidateDto candidate;
    // Optional because staging is asked for per request, and a request that leaves
    // stage_review_packet out counts as not asking.
    std::optional<MatterMetadataReviewStageDto> staged_review_packet;
    wire::UiStateDto ui_state = wire::UiStateDto::NeedsReview;

    friend constexpr auto wire_description(wire::Tag<MatterMetadataCandidateResp>) {
        using T = MatterMetadataCandidateResp;
        return wire::record<T>("MatterMetadataCandidateResp", wire::field("candidate", &T::candidate),
                               wire::field("staged_review_packet", &T::staged_review_packet),
                               wire::field("ui_state", &T::ui_state));
    }
};

}  // namespace tavrins::app::matter_metadata
