// The metadata of a law-office matter, proposed from the paths of its
// documents and from file names: who handles it (Sachbearbeiter), its number
// (Aktennummer), its short title (Aktenkurzbezeichnung) and a court file
// reference (Geschaeftszeichen).
//
// A folder named after the handler that holds a folder named by a number,
// "-" and a title ('Team Nord/0815-Mietsache Hof/Klage.pdf') gives the first
// three; a reference such as '12 O 345/21' inside a file name gives the
// fourth. Every value is a proposal a person checks and may edit, so each
// names the text it was read from and how sure the rule is, and whatever
// could not be read is listed as a gap.
//
// Texts only: nothing here opens a file, reads a clock or keeps state.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "tavrins/wire/codec.hpp"

namespace tavrins::app::matter_metadata {

// The order is the sort order of field candidates. The interface carries the
// four enumerations as they are, under the names given with their descriptions.
enum class MatterMetadataField : std::uint8_t {
    Sachbearbeiter,
    Aktennummer,
    Aktenkurzbezeichnung,
    Geschaeftszeichen,
    Party,
    Court,
    Date,
};

constexpr auto wire_description(wire::Tag<MatterMetadataField>) {
    using E = MatterMetadataField;
    return wire::enumeration<E>(
        "MatterMetadataFieldDto", wire::variant(E::Sachbearbeiter, "Sachbearbeiter"),
        wire::variant(E::Aktennummer, "Aktennummer"), wire::variant(E::Aktenkurzbezeichnung, "Aktenkurzbezeichnung"),
        wire::variant(E::Geschaeftszeichen, "Geschaeftszeichen"), wire::variant(E::Party, "Party"),
        wire::variant(E::Court, "Court"), wire::variant(E::Date, "Date"));
}

enum class MatterMetadataConfidence : std::uint8_t { High, Medium, Low };

constexpr auto wire_description(wire::Tag<MatterMetadataConfidence>) {
    using E = MatterMetadataConfidence;
    return wire::enumeration<E>("MatterMetadataConfidenceDto", wire::variant(E::High, "High"),
                                wire::variant(E::Medium, "Medium"), wire::variant(E::Low, "Low"));
}

enum class MatterMetadataSourceKind : std::uint8_t { PathSegment, Filename };

constexpr auto wire_description(wire::Tag<MatterMetadataSourceKind>) {
    using E = MatterMetadataSourceKind;
    return wire::enumeration<E>("MatterMetadataSourceKindDto", wire::variant(E::PathSegment, "PathSegment"),
                                wire::variant(E::Filename, "Filename"));
}

enum class MatterMetadataGapKind : std::uint8_t { MissingPathShape, MissingField, ConflictingHighConfidenceValues };

constexpr auto wire_description(wire::Tag<MatterMetadataGapKind>) {
    using E = MatterMetadataGapKind;
    return wire::enumeration<E>("MatterMetadataGapKindDto", wire::variant(E::MissingPathShape, "MissingPathShape"),
                                wire::variant(E::MissingField, "MissingField"),
                                wire::variant(E::ConflictingHighConfidenceValues, "ConflictingHighConfidenceValues"));
}

// "Sachbearbeiter", "Aktennummer", …: the name messages use.
[[nodiscard]] std::string_view matter_metadata_field_name(MatterMetadataField field);

struct ImportMetadataInput {
    std::optional<std::string> candidate_id;
    std::optional<std::string> import_batch_id;
    std::vector<std::string> source_paths;
    std::vector<std::string> filename_hints;
};

// Where a value was read: the whole path or hint, unchanged, and the part of
// it the value came from.
struct MatterMetadataSourceRef {
    MatterMetadataSourceKind kind = MatterMetadataSourceKind::PathSegment;
    std::string source_path;
    std::string segment_text;
    bool operator==(const MatterMetadataSourceRef&) const = default;
};

struct MatterMetadataFieldCandidate {
    MatterMetadataField field = MatterMetadataField::Sachbearbeiter;
    std::string value;
    MatterMetadataConfidence confidence = MatterMetadataConfidence::High;
    bool editable = true;
    MatterMetadataSourceRef source;
    bool operator==(const MatterMetadataFieldCandidate&) const = default;
};

struct MatterMetadataGap {
    std::optional<MatterMetadataField> field;  // none for a missing path shape
    MatterMetadataGapKind kind = MatterMetadataGapKind::MissingField;
    std::string message;
    bool editable = true;
    std::optional<MatterMetadataSourceRef> source;  // only a conflict names one
    bool operator==(const MatterMetadataGap&) const = default;
};

struct MatterMetadataCandidate {
    std::string candidate_id;
    std::vector<MatterMetadataFieldCandidate> fields;  // at most one per field, ordered by field
    std::vector<MatterMetadataGap> gaps;               // in the order they were found
    bool proposal_only = true;
    bool canonical_write_attempted = false;
    bool review_packet_required = true;
    bool operator==(const MatterMetadataCandidate&) const = default;
};

// The id a review packet for a candidate would be staged under. Composing it
// stages nothing: applying the metadata still takes a review packet.
struct MatterMetadataReviewStage {
    std::string candidate_id;
    std::string staged_packet_id;
    bool proposal_only = true;
    bool canonical_write_attempted = false;
    bool apply_required = true;
    bool operator==(const MatterMetadataReviewStage&) const = default;
};

// A path or hint holding NUL or a ".." piece; carries the refused text.
struct UnsafeSourcePath {
    std::string text;
    bool operator==(const UnsafeSourcePath&) const = default;
};
// Two different high-confidence values offered for one field.
struct ConflictingHighConfidence {
    MatterMetadataField field = MatterMetadataField::Sachbearbeiter;
    bool operator==(const ConflictingHighConfidence&) const = default;
};
using ImportMetadataError = std::variant<UnsafeSourcePath, ConflictingHighConfidence>;

// Refuses a text holding NUL, or a piece exactly ".." when cut at every "/".
// "\" is no separator: 'a\..\b', '...' and '..x' pass.
[[nodiscard]] std::expected<void, ImportMetadataError> check_metadata_source_path(std::string_view text);

// Offers a value for a field. The first offer of a field is kept; a later
// one is ignored unless both are High and the values differ, which records a
// ConflictingHighConfidenceValues gap with the offer's source and fails.
[[nodiscard]] std::expected<void, ImportMetadataError> add_field_candidate(MatterMetadataCandidate& candidate,
                                                                           MatterMetadataField field,
                                                                           std::string_view value,
                                                                           MatterMetadataConfidence confidence,
                                                                           MatterMetadataSourceRef source);

// Checks every path, then every hint; takes the first path of the
// handler/number-title shape and the first hint holding a court file
// reference; lists what is missing.
[[nodiscard]] std::expected<MatterMetadataCandidate, ImportMetadataError> derive_import_metadata_candidate(
    ImportMetadataInput input);

[[nodiscard]] MatterMetadataReviewStage stage_metadata_review(std::string_view candidate_id);

}  // namespace tavrins::app::matter_metadata
