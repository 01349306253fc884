// The drafting commands' interface records: the generation request and its
// outcome, the draft artifact as it travels to and from the page, and the
// form validation request and report. Every key is required unless the
// record says otherwise; the artifact comes back exactly as it went out.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "tavrins/wire/codec.hpp"
#include "tavrins/wire/ipc_types.hpp"

namespace tavrins::app::drafting {

// ------------------------------------------------------------ generation ---

struct DraftSourceChunkDto {
    // Compared byte for byte by check_draft_sample_sources, so a change of case or one extra space
    // is enough to have the whole generation request refused.
    std::string citation_id;
    // The chunk names its own workspace, apart from the one in DraftGenerateReq. The sample check
    // gets the request's workspace from its caller and needs the in-scope chunk to lie in it.
    std::string workspace_id;
    std::string content_hash;

    // A friend defined inside the class is found by argument-dependent lookup alone, here through
    // the type argument of wire::Tag. The tag must therefore name this very type; the records
    // below follow the same pattern.
    friend constexpr auto wire_description(wire::Tag<DraftSourceChunkDto>) {
        using T = DraftSourceChunkDto;
        // The keys are texts of their own: renaming a member leaves the wire as it is, while
        // changing a text changes what the page must send. A member that is not listed here does
        // not travel. The order counts too, since the array form finds fields by their place.
        return wire::record<T>("DraftSourceChunkDto", wire::field("citation_id", &T::citation_id),
                               wire::field("workspace_id", &T::workspace_id),
                               wire::field("content_hash", &T::content_hash));
    }
};

struct DraftSourceDocumentDto {
    std::string document_id;
    // Reading accepts any text here, and the sample check then compares it byte for byte.
    std::string content_hash;  // a digest text; its form is not checked

    friend constexpr auto wire_description(wire::Tag<DraftSourceDocumentDto>) {
        using T = DraftSourceDocumentDto;
        return wire::record<T>("DraftSourceDocumentDto", wire::field("document_id", &T::document_id),
                               wire::field("content_hash", &T::content_hash));
    }
};

struct DraftSectionInputDto {
    std::string section_id;
    std::string text;
    std::string requirement;
    // What the section asks for, not what it gets: the answer has lists of its own, citations in
    // DraftSectionDto and dropped_citations in OpenFactDto.
    std::vector<std::string> requested_citations;
    // The initialiser serves records built in C++ only. A request that lacks the key is refused on
    // reading instead of being taken as false, because the field is not marked defaulted() below.
    bool contains_uncited_statute_claim = false;

    friend constexpr auto wire_description(wire::Tag<DraftSectionInputDto>) {
        using T = DraftSectionInputDto;
        return wire::record<T>("DraftSectionInputDto", wire::field("section_id", &T::section_id),
                               wire::field("text", &T::text), wire::field("requirement", &T::requirement),
                               wire::field("requested_citations", &T::requested_citations),
                               wire::field("contains_uncited_statute_claim", &T::contains_uncited_statute_claim));
    }
};

struct DraftGenerationRequestDto {
    std::string task_type;
    std::string tavrin_id;
    // Reading takes any text; a version that does not parse is refused by draft_request_from_dto,
    // and that happens before the time is looked at.
    std::string tavrin_version;  // "major.minor.patch", parsed on conversion
    std::string prompt_version;
    std::string model_id;
    // Held as a double so that a fraction can be seen and refused instead of being cut off: 1500.0
    // converts to 1500, while 1500.5 gives no time and the request fails.
    double created_at_unix_millis = 0;  // must be whole; checked on conversion
    // The sample check wants exactly two chunks here and one entry in source_documents. Empty
    // lists pass the reading and are refused by that check.
    std::vector<DraftSourceChunkDto> source_chunks;
    std::vector<DraftSourceDocumentDto> source_documents;
    std::vector<DraftSectionInputDto> sections;

    friend constexpr auto wire_description(wire::Tag<DraftGenerationRequestDto>) {
        using T = DraftGenerationRequestDto;
        return wire::record<T>(
            "DraftGenerationRequestDto", wire::field("task_type", &T::task_type),
            wire::field("tavrin_id", &T::tavrin_id), wire::field("tavrin_version", &T::tavrin_version),
            wire::field("prompt_version", &T::prompt_version), wire::field("model_id", &T::model_id),
            wire::field("created_at_unix_millis", &T::created_at_unix_millis),
            wire::field("source_chunks", &T::source_chunks), wire::field("source_documents", &T::source_documents),
            wire::field("sections", &T::sections));
    }
};

struct DraftGenerateReq {
    // Stands beside the request, not in it: both check_draft_sample_sources and
    // draft_request_from_dto take the workspace as a separate argument, so the caller has to hand
    // it on to each.
    std::string workspace_id;
    DraftGenerationRequestDto request;

    friend constexpr auto wire_description(wire::Tag<DraftGenerateReq>) {
        using T = DraftGenerateReq;
        return wire::record<T>("DraftGenerateReq", wire::field("workspace_id", &T::workspace_id),
                               wire::field("request", &T::request));
    }
};

// -------------------------------------------------------------- artifact ---

enum class DraftSectionStateDto : std::uint8_t { Generated, Edited, Accepted };

// An enum cannot hold a friend, so its description is a free function. It has to stay in the
// namespace of the enum, where argument-dependent lookup through the tag finds it.
constexpr auto wire_description(wire::Tag<DraftSectionStateDto>) {
    using E = DraftSectionStateDto;
    // The wire carries these texts, not the numbers of the enumerators, so reordering the enum
    // does not change the format. The call to accepting_unit_objects() is made for the two enums
    // that lie inside DraftArtifactDto, this one and OpenFactReasonDto; the others in these
    // records go without it.
    return wire::enumeration<E>("DraftSectionStateDto", wire::variant(E::Generated, "Generated"),
                                wire::variant(E::Edited, "Edited"), wire::variant(E::Accepted, "Accepted"))
        .accepting_unit_objects();
}

enum class OpenFactReasonDto : std::uint8_t { DroppedOutOfScopeCitation, UncitedStatuteClaim, UnfilledPlaceholderSlot };

constexpr auto wire_description(wire::Tag<OpenFactReasonDto>) {
    using E = OpenFactReasonDto;
    return wire::enumeration<E>("OpenFactReasonDto",
                                wire::variant(E::DroppedOutOfScopeCitation, "DroppedOutOfScopeCitation"),
                                wire::variant(E::UncitedStatuteClaim, "UncitedStatuteClaim"),
                                wire::variant(E::UnfilledPlaceholderSlot, "UnfilledPlaceholderSlot"))
        .accepting_unit_objects();
}

struct DraftSectionDto {
    std::string section_id;
    std::string text;
    // A list in order: the comparison below tells ["a", "b"] from ["b", "a"].
    std::vector<std::string> citations;
    std::string requirement;
    DraftSectionStateDto state = DraftSectionStateDto::Generated;

    // Compares member by member, so a member added later takes part without a change here.
    // DraftArtifactDto relies on this operator for its own comparison.
    bool operator==(const DraftSectionDto&) const = default;

    friend constexpr auto wire_description(wire::Tag<DraftSectionDto>) {
        using T = DraftSectionDto;
        return wire::record<T>("DraftSectionDto", wire::field("section_id", &T::section_id),
                               wire::field("text", &T::text), wire::field("citations", &T::citations),
                               wire::field("requirement", &T::requirement), wire::field("state", &T::state));
    }
};

// One shape serves all the reasons. Both lists are required keys, so a list with nothing in it has
// to be sent as an empty list and cannot be left out.
struct OpenFactDto {
    std::string section_id;
    OpenFactReasonDto reason = OpenFactReasonDto::DroppedOutOfScopeCitation;
    std::vector<std::string> dropped_citations;
    std::vector<std::string> missing_slots;

    bool operator==(const OpenFactDto&) const = default;

    friend constexpr auto wire_description(wire::Tag<OpenFactDto>) {
        using T = OpenFactDto;
        return wire::record<T>(
            "OpenFactDto", wire::field("section_id", &T::section_id), wire::field("reason", &T::reason),
            wire::field("dropped_citations", &T::dropped_citations), wire::field("missing_slots", &T::missing_slots));
    }
};

// Going out cannot fail, coming back can: draft_provenance_to_dto returns the record itself,
// draft_provenance_from_dto a result that may be a refusal.
struct DraftProvenanceDto {
    std::string tavrin_id;
    // Compared as text by the operator below, so two spellings of one version would count as
    // different; the single written form is what keeps a round trip equal.
    std::string tavrin_version;  // written "major.minor.patch" without leading zeros
    std::string prompt_version;
    std::string model_id;

    bool operator==(const DraftProvenanceDto&) const = default;

    friend constexpr auto wire_description(wire::Tag<DraftProvenanceDto>) {
        using T = DraftProvenanceDto;
        return wire::record<T>("DraftProvenanceDto", wire::field("tavrin_id", &T::tavrin_id),
                               wire::field("tavrin_version", &T::tavrin_version),
                               wire::field("prompt_version", &T::prompt_version),
                               wire::field("model_id", &T::model_id));
    }
};

// Reading checks shape only; the conversion into a DraftArtifact checks the
// values, the three flags among them.
struct DraftArtifactDto {
    std::string artifact_id;
    // draft_artifact_from_dto does not compare this with anything. The requests below carry a
    // workspace_id next to the artifact, and matching the two is left to the code that handles
    // them.
    std::string workspace_id;
    // Must not be empty on the way back. This is tested before the flags, so an artifact with no
    // sections and local_only false is answered gateBlocked, not forbidden.
    std::vector<DraftSectionDto> sections;
    std::vector<OpenFactDto> open_facts;
    DraftProvenanceDto provenance;
    // The one combination the conversion lets through is true, false, true, which is also what the
    // initialisers give. If the page changes one of the three, the artifact is refused as
    // forbidden.
    bool review_packet_required = true;
    bool canonical_write_attempted = false;
    bool local_only = true;

    // Goes down into the sections, the open facts and the provenance, so each of those records
    // needs an equality operator of its own for this one to work.
    bool operator==(const DraftArtifactDto&) const = default;

    friend constexpr auto wire_description(wire::Tag<DraftArtifactDto>) {
        using T = DraftArtifactDto;
        return wire::record<T>("DraftArtifactDto", wire::field("artifact_id", &T::artifact_id),
                               wire::field("workspace_id", &T::workspace_id), wire::field("sections", &T::sections),
                               wire::field("open_facts", &T::open_facts), wire::field("provenance", &T::provenance),
                               wire::field("review_packet_required", &T::review_packet_required),
                               wire::field("canonical_write_attempted", &T::canonical_write_attempted),
                               wire::field("local_only", &T::local_only));
    }
};

// --------------------------------------------------------------- outcome ---

struct DraftSourceHashCheckDto {
    // The record holds both digests and no verdict: a reader has to compare before_hash with
    // after_hash to learn whether the document stayed the same.
    std::string document_id;
    std::string before_hash;
    std::string after_hash;

    friend constexpr auto wire_description(wire::Tag<DraftSourceHashCheckDto>) {
        using T = DraftSourceHashCheckDto;
        return wire::record<T>("DraftSourceHashCheckDto", wire::field("document_id", &T::document_id),
                               wire::field("before_hash", &T::before_hash), wire::field("after_hash", &T::after_hash));
    }
};

struct DraftGenerationAuditEventDto {
    std::string audit_ref;
    // A double holds each whole number up to 2^53, 9007199254740992, exactly. Larger counts may be
    // rounded on the way out.
    double at_unix_millis = 0;
    // The same kind of record that the artifact carries. The two are separate copies on the wire,
    // and nothing in these types keeps them equal.
    DraftProvenanceDto provenance;
    std::vector<std::string> gate_results;
    bool egress_attempted = false;

    friend constexpr auto wire_description(wire::Tag<DraftGenerationAuditEventDto>) {
        using T = DraftGenerationAuditEventDto;
        return wire::record<T>("DraftGenerationAuditEventDto", wire::field("audit_ref", &T::audit_ref),
                               wire::field("at_unix_millis", &T::at_unix_millis),
                               wire::field("provenance", &T::provenance), wire::field("gate_results", &T::gate_results),
                               wire::field("egress_attempted", &T::egress_attempted));
    }
};

struct DraftGenerationOutcomeDto {
    DraftArtifactDto artifact;
    std::vector<DraftSourceHashCheckDto> source_hash_checks;
    DraftGenerationAuditEventDto audit_event;
    // These three stand both here and inside artifact. The record does not tie the two sets
    // together, so code that builds an outcome has to fill both.
    bool review_packet_required = true;
    bool canonical_write_attempted = false;
    bool local_only = true;
    wire::UiStateDto ui_state = wire::UiStateDto::Success;

    friend constexpr auto wire_description(wire::Tag<DraftGenerationOutcomeDto>) {
        using T = DraftGenerationOutcomeDto;
        return wire::record<T>("DraftGenerationOutcomeDto", wire::field("artifact", &T::artifact),
                               wire::field("source_hash_checks", &T::source_hash_checks),
                               wire::field("audit_event", &T::audit_event),
                               wire::field("review_packet_required", &T::review_packet_required),
                               wire::field("canonical_write_attempted", &T::canonical_write_attempted),
                               wire::field("local_only", &T::local_only), wire::field("ui_state", &T::ui_state));
    }
};

// ------------------------------------------------------- form validation ---

enum class CriticalOutputKindDto : std::uint8_t { Text, Date, Currency };

// Only the plain description, without accepting_unit_objects(), although this enum is read from
// the page as part of a validation request.
constexpr auto wire_description(wire::Tag<CriticalOutputKindDto>) {
    using E = CriticalOutputKindDto;
    return wire::enumeration<E>("CriticalOutputKindDto", wire::variant(E::Text, "Text"), wire::variant(E::Date, "Date"),
                                wire::variant(E::Currency, "Currency"));
}

struct CriticalOutputCheckDto {
    // A blank id passes the reading and is refused by critical_output_check_from_dto.
    std::string item_id;
    CriticalOutputKindDto kind = CriticalOutputKindDto::Text;
    // May stay empty: the checks of the conversion are about item_id and model_sureness, not about
    // the anchor.
    std::optional<std::string> provenance_anchor;  // key absent or null: none
    // Optional for the reading only: the conversion refuses a check without it. The range of 0 to
    // 1 is tested after narrowing, so 1.00000001 becomes exactly 1 and passes, while 1.0000001
    // becomes about 1.00000012 and is refused.
    std::optional<float> model_sureness;           // narrowed to single precision on reading
    bool human_checked = false;

    friend constexpr auto wire_description(wire::Tag<CriticalOutputCheckDto>) {
        using T = CriticalOutputCheckDto;
        return wire::record<T>("CriticalOutputCheckDto", wire::field("item_id", &T::item_id),
                               wire::field("kind", &T::kind), wire::field("provenance_anchor", &T::provenance_anchor),
                               wire::field("model_sureness", &T::model_sureness),
                               wire::field("human_checked", &T::human_checked));
    }
};

struct FormValidationContextDto {
    // The three flags are statements by the page and start as false, so a context built in C++
    // claims nothing until it is told to. On the wire all three keys must be there.
    bool efiling_ready = false;
    bool kschg_deadline_checked = false;
    bool arbgg_cost_rule_checked = false;
    // Each entry has to pass critical_output_check_from_dto on its way into the drafting module's
    // own context.
    std::vector<CriticalOutputCheckDto> critical_outputs;

    friend constexpr auto wire_description(wire::Tag<FormValidationContextDto>) {
        using T = FormValidationContextDto;
        return wire::record<T>("FormValidationContextDto", wire::field("efiling_ready", &T::efiling_ready),
                               wire::field("kschg_deadline_checked", &T::kschg_deadline_checked),
                               wire::field("arbgg_cost_rule_checked", &T::arbgg_cost_rule_checked),
                               wire::field("critical_outputs", &T::critical_outputs));
    }
};

struct DraftValidateFormReq {
    std::string workspace_id;
    // The page sends the whole artifact again with the request, not a reference to it, so it has
    // to go through draft_artifact_from_dto and its checks anew before it can be used.
    DraftArtifactDto artifact;
    FormValidationContextDto context;

    friend constexpr auto wire_description(wire::Tag<DraftValidateFormReq>) {
        using T = DraftValidateFormReq;
        return wire::record<T>("DraftValidateFormReq", wire::field("workspace_id", &T::workspace_id),
                               wire::field("artifact", &T::artifact), wire::field("context", &T::context));
    }
};

enum class FormSeverityDto : std::uint8_t { Block, Warn, Info };

constexpr auto wire_description(wire::Tag<FormSeverityDto>) {
    using E = FormSeverityDto;
    // Severities travel outwards only, in the items of a FormReportDto. The page sees these exact
    // texts, so changing one changes what it has to look for.
    return wire::enumeration<E>("FormSeverityDto", wire::variant(E::Block, "Block"), wire::variant(E::Warn, "Warn"),
                                wire::variant(E::Info, "Info"));
}

// Filled by form_report_items_to_dto from the drafting module's items.
struct FormReportItemDto {
    std::string gate_id;
    FormSeverityDto severity = FormSeverityDto::Info;
    std::optional<std::string> slot;  // written as null when none
    std::string message;

    bool operator==(const FormReportItemDto&) const = default;

    friend constexpr auto wire_description(wire::Tag<FormReportItemDto>) {
        using T = FormReportItemDto;
        return wire::record<T>("FormReportItemDto", wire::field("gate_id", &T::gate_id),
                               wire::field("severity", &T::severity), wire::field("slot", &T::slot),
                               wire::field("message", &T::message));
    }
};

struct FormReportDto {
    std::vector<FormReportItemDto> items;
    // A plain field that is not worked out from the items: adding an item with severity Block
    // leaves it true until the code that fills the report sets it. A report left at its
    // initialisers has no items, allows the export and shows Success.
    bool export_allowed = true;
    wire::UiStateDto ui_state = wire::UiStateDto::Success;

    friend constexpr auto wire_description(wire::Tag<FormReportDto>) {
        using T = FormReportDto;
        return wire::record<T>("FormReportDto", wire::field("items", &T::items),
                               wire::field("export_allowed", &T::export_allowed),
                               wire::field("ui_state", &T::ui_state));
    }
};

// ---------------------------------------------------------------- export ---

struct DraftExportDocxReq {
    std::string workspace_id;
    // Converted and checked like the artifact of a validation request; having been validated
    // before is not recorded in it.
    DraftArtifactDto artifact;

    friend constexpr auto wire_description(wire::Tag<DraftExportDocxReq>) {
        using T = DraftExportDocxReq;
        return wire::record<T>("DraftExportDocxReq", wire::field("workspace_id", &T::workspace_id),
                               wire::field("artifact", &T::artifact));
    }
};

struct DraftDocxPartDto {
    std::string path;
    // The highest value therefore means "this long or longer": a part of 5000000000 bytes is given
    // as 4294967295, and adding up the lengths is exact only while no part has reached it.
    std::uint32_t byte_length = 0;  // saturated at 4294967295

    bool operator==(const DraftDocxPartDto&) const = default;

    friend constexpr auto wire_description(wire::Tag<DraftDocxPartDto>) {
        using T = DraftDocxPartDto;
        return wire::record<T>("DraftDocxPartDto", wire::field("path", &T::path),
                               wire::field("byte_length", &T::byte_length));
    }
};

struct DraftExportDocxResp {
    // The file as text, since a JSON string cannot hold arbitrary bytes. Base64 takes four
    // characters for three bytes, so 3000 bytes arrive as 4000 characters; the lengths in parts do
    // not measure this text.
    std::string docx_base64;
    std::vector<DraftDocxPartDto> parts;
    // The flags stand in another order here than in DraftArtifactDto, in the members and in the
    // description alike. In the array form, where place decides, the two records must not be read
    // with one common layout.
    bool local_only = true;
    bool canonical_write_attempted = false;
    bool review_packet_required = true;
    wire::UiStateDto ui_state = wire::UiStateDto::Success;

    friend constexpr auto wire_description(wire::Tag<DraftExportDocxResp>) {
        using T = DraftExportDocxResp;
        return wire::record<T>("DraftExportDocxResp", wire::field("docx_base64", &T::docx_base64),
                               wire::field("parts", &T::parts), wire::field("local_only", &T::local_only),
                               wire::field("canonical_write_attempted", &T::canonical_write_attempted),
                               wire::field("review_packet_required", &T::review_packet_required),
                               wire::field("ui_state", &T::ui_state));
    }
};

// -------------------------------------------------------------- reimport ---

struct DraftReimportDocxReq {
    // As in the other requests, this is separate from the workspace_id inside the artifact, and
    // draft_artifact_from_dto does not compare them.
    std::string workspace_id;
    DraftArtifactDto artifact;  // the artifact that was exported
    std::string docx_base64;    // the edited document

    friend constexpr auto wire_description(wire::Tag<DraftReimportDocxReq>) {
        using T = DraftReimportDocxReq;
        return wire::record<T>("DraftReimportDocxReq", wire::field("workspace_id", &T::workspace_id),
                               wire::field("artifact", &T::artifact), wire::field("docx_base64", &T::docx_base64));
    }
};

enum class ParagraphChangeKindDto : std::uint8_t { Unchanged, Edited, Added, Removed };

constexpr auto wire_description(wire::Tag<ParagraphChangeKindDto>) {
    using E = ParagraphChangeKindDto;
    // Written in lower case, unlike the other enums here, whose texts match their enumerators: the
    // page receives "edited", not "Edited".
    return wire::enumeration<E>("ParagraphChangeKindDto", wire::variant(E::Unchanged, "unchanged"),
                                wire::variant(E::Edited, "edited"), wire::variant(E::Added, "added"),
                                wire::variant(E::Removed, "removed"));
}

struct ParagraphChangeDto {
    ParagraphChangeKindDto kind = ParagraphChangeKindDto::Unchanged;
    std::optional<std::string> exported_text;  // null when added
    std::optional<std::string> imported_text;  // null when removed
    // Optional like the two texts above, so a reader must be ready for null and not take each
    // change to belong to an exported section.
    std::optional<std::string> exported_section_id;
    // Always a list, never null: a change that carries no citation has an empty one.
    std::vector<std::string> carried_citations;
    bool keeps_open_facts = false;
    bool reanchor_gap = false;

    // Needed by the comparison of DraftReimportDiffDto, which compares its changes one by one and
    // in order.
    bool operator==(const ParagraphChangeDto&) const = default;

    friend constexpr auto wire_description(wire::Tag<ParagraphChangeDto>) {
        using T = ParagraphChangeDto;
        return wire::record<T>(
            "ParagraphChangeDto", wire::field("kind", &T::kind), wire::field("exported_text", &T::exported_text),
            wire::field("imported_text", &T::imported_text),
            wire::field("exported_section_id", &T::exported_section_id),
            wire::field("carried_citations", &T::carried_citations),
            wire::field("keeps_open_facts", &T::keeps_open_facts), wire::field("reanchor_gap", &T::reanchor_gap));
    }
};

struct DraftReimportDiffDto {
    std::vector<ParagraphChangeDto> changes;
    // This and the counts below are taken over from the drafting module's diff and not worked out
    // from changes. Code that filters or extends the list afterwards would leave them out of step.
    std::uint32_t unchanged = 0;
    std::uint32_t edited = 0;
    std::uint32_t added = 0;
    std::uint32_t removed = 0;
    std::uint32_t gap_count = 0;
    // Only two of the three flags are here. DraftArtifactDto, the generation outcome and the
    // export response also have review_packet_required; this record does not.
    bool local_only = true;
    bool canonical_write_attempted = false;

    bool operator==(const DraftReimportDiffDto&) const = default;

    friend constexpr auto wire_description(wire::Tag<DraftReimportDiffDto>) {
        using T = DraftReimportDiffDto;
        return wire::record<T>("DraftReimportDiffDto", wire::field("changes", &T::changes),
                               wire::field("unchanged", &T::unchanged), wire::field("edited", &T::edited),
                               wire::field("added", &T::added), wire::field("removed", &T::removed),
                               wire::field("gap_count", &T::gap_count), wire::field("local_only", &T::local_only),
                               wire::field("canonical_write_attempted", &T::canonical_write_attempted));
    }
};

// What the edited file holds that the re-import does not take, each with
// its number: all zero when the file holds nothing beyond its paragraphs.
struct DocxLeftOutDto {
    // Counts of what was found, not yes or no: a reader that only wants to know whether something
    // was left out has to test all twelve against zero.
    std::uint32_t comments = 0;
    std::uint32_t footnotes = 0;
    std::uint32_t endnotes = 0;
    std::uint32_t headers = 0;
    std::uint32_t footers = 0;
    std::uint32_t pictures = 0;
    std::uint32_t charts = 0;
    std::uint32_t equations = 0;
    std::uint32_t symbols = 0;
    std::uint32_t embedded_documents = 0;  // "w:altChunk" parts
    std::uint32_t tracked_changes = 0;     // pending, their text read as accepted
    // Last, so that a reader of the array form finds the fields before it where they were.
    std::uint32_t diagrams = 0;

    bool operator==(const DocxLeftOutDto&) const = default;

    friend constexpr auto wire_description(wire::Tag<DocxLeftOutDto>) {
        using T = DocxLeftOutDto;
        // A new count belongs at the end, after diagrams, for the reason given at that member: an
        // insertion further up would shift the places of those behind it in the array form.
        return wire::record<T>(
            "DocxLeftOutDto", wire::field("comments", &T::comments), wire::field("footnotes", &T::footnotes),
            wire::field("endnotes", &T::endnotes), wire::field("headers", &T::headers),
            wire::field("footers", &T::footers), wire::field("pictures", &T::pictures),
            wire::field("charts", &T::charts), wire::field("equations", &T::equations),
            wire::field("symbols", &T::symbols), wire::field("embedded_documents", &T::embedded_documents),
            wire::field("tracked_changes", &T::tracked_changes), wire::field("diagrams", &T::diagrams));
    }
};

struct DraftReimportDocxResp {
    DraftReimportDiffDto diff;
    std::string staged_packet_id;
    // Starts at NeedsReview, where the other responses here start at Success: code that does not
    // set it reports a re-import as waiting for review.
    wire::UiStateDto ui_state = wire::UiStateDto::NeedsReview;
    DocxLeftOutDto left_out;

    friend constexpr auto wire_description(wire::Tag<DraftReimportDocxResp>) {
        using T = DraftReimportDocxResp;
        // The only field in these records marked defaulted(): a response without "left_out" is
        // still read, with all counts at zero. A reader cannot tell that case from a file in which
        // nothing was left out.
        return wire::record<T>("DraftReimportDocxResp", wire::field("diff", &T::diff),
                               wire::field("staged_packet_id", &T::staged_packet_id),
                               wire::field("ui_state", &T::ui_state),
                               wire::field("left_out", &T::left_out).defaulted());
    }
};

}  // namespace tavrins::app::drafting
