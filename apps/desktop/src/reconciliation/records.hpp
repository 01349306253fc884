// The payment reconciliation commands' interface records: the grid of the
// sample ledger as the page reads it, the leave-grid request and its outcome
// (a review packet, a CSV or a spreadsheet download, or the report alone).
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "review_packet/cell_value.hpp"
#include "tavrins/reconciliation/matching.hpp"
#include "tavrins/wire/codec.hpp"
#include "tavrins/wire/ipc_types.hpp"

namespace tavrins::app::reconciliation {

using ReconciliationProvenanceDto = tavrins::reconciliation::ReconciliationProvenance;
using review_packet::ReconciliationCellValueDto;

// Names the workspace and nothing else. The description is a friend defined in the class, so it is
// found only by argument-dependent lookup through wire::Tag of this type.
struct ReconcilePaymentsReq {
    std::string workspace_id;

    friend constexpr auto wire_description(wire::Tag<ReconcilePaymentsReq>) {
        using T = ReconcilePaymentsReq;
        return wire::record<T>("ReconcilePaymentsReq", wire::field("workspace_id", &T::workspace_id));
    }
};

// Where a grid is to go. ReviewPacket is the one target that ends in a staged packet; the other
// two end in a download.
enum class LeaveGridTargetDto : std::uint8_t { ReviewPacket, CsvDownload, XlsxDownload };
// An enum cannot hold a friend, so its description stands in the same namespace, where lookup
// through the tag still finds it. A value added to the enum needs its own entry here, as the list
// is written by hand.
constexpr auto wire_description(wire::Tag<LeaveGridTargetDto>) {
    using E = LeaveGridTargetDto;
    // Of the three enumerations here this is the one a request carries, and the only one that also
    // asks for accepting_unit_objects.
    return wire::enumeration<E>("LeaveGridTargetDto", wire::variant(E::ReviewPacket, "ReviewPacket"),
                                wire::variant(E::CsvDownload, "CsvDownload"),
                                wire::variant(E::XlsxDownload, "XlsxDownload"))
        .accepting_unit_objects();
}

// Carries the workspace and the target but no grid and no counts, so the command has to obtain
// both itself and the page cannot pass in a report of its own.
struct ReconciliationLeaveGridReq {
    std::string workspace_id;
    LeaveGridTargetDto target = LeaveGridTargetDto::ReviewPacket;

    friend constexpr auto wire_description(wire::Tag<ReconciliationLeaveGridReq>) {
        using T = ReconciliationLeaveGridReq;
        return wire::record<T>("ReconciliationLeaveGridReq", wire::field("workspace_id", &T::workspace_id),
                               wire::field("target", &T::target));
    }
};

// Text keeps every digit of the amount. A JavaScript number is exact for whole numbers only up to
// 2^53, so 9007199254740993 would arrive as 9007199254740992. Nothing in this struct checks that
// the text is a number.
struct MoneyDto {
    std::string amount_minor;  // signed decimal text, never a JSON number
    std::string currency_code;

    friend constexpr auto wire_description(wire::Tag<MoneyDto>) {
        using T = MoneyDto;
        return wire::record<T>("MoneyDto", wire::field("amount_minor", &T::amount_minor),
                               wire::field("currency_code", &T::currency_code));
    }
    // Compares the text, not the value: "100" and "0100" are different amounts here, and so are
    // equal amounts under different currency codes. The comparison of MatchProposedDto is built on
    // this one.
    bool operator==(const MoneyDto&) const = default;
};

enum class ReconciliationCriticalityDto : std::uint8_t { Informational, Material, Critical };
constexpr auto wire_description(wire::Tag<ReconciliationCriticalityDto>) {
    using E = ReconciliationCriticalityDto;
    return wire::enumeration<E>("ReconciliationCriticalityDto", wire::variant(E::Informational, "Informational"),
                                wire::variant(E::Material, "Material"), wire::variant(E::Critical, "Critical"));
}

// Has a single value today; a new one needs an entry in the list below before it has a wire name.
enum class ReconciliationGapReasonDto : std::uint8_t { AmbiguousCandidates };
constexpr auto wire_description(wire::Tag<ReconciliationGapReasonDto>) {
    using E = ReconciliationGapReasonDto;
    return wire::enumeration<E>("ReconciliationGapReasonDto",
                                wire::variant(E::AmbiguousCandidates, "AmbiguousCandidates"));
}

// One grid value together with where it came from and how much it matters, so each cell of a row
// carries its own provenance.
struct ReconciliationCellDto {
    ReconciliationCellValueDto value;
    ReconciliationProvenanceDto provenance;
    // A cell that nobody classifies is Material, so a forgotten assignment does not make it
    // Informational.
    ReconciliationCriticalityDto criticality = ReconciliationCriticalityDto::Material;

    friend constexpr auto wire_description(wire::Tag<ReconciliationCellDto>) {
        using T = ReconciliationCellDto;
        return wire::record<T>("ReconciliationCellDto", wire::field("value", &T::value),
                               wire::field("provenance", &T::provenance), wire::field("criticality", &T::criticality));
    }
};

// The fields of a proposed match, written under "matchProposed".
struct MatchProposedDto {
    std::string eingangsdatum;
    MoneyDto betrag;
    ReconciliationProvenanceDto provenance;

    friend constexpr auto wire_description(wire::Tag<MatchProposedDto>) {
        using T = MatchProposedDto;
        // This name belongs to the inner record alone. The published type of the outcome comes
        // from wire_describe, which lists these three fields again, so a field added here must be
        // added there.
        return wire::record<T>("ReconciliationMatchOutcomeDto::MatchProposed",
                               wire::field("eingangsdatum", &T::eingangsdatum), wire::field("betrag", &T::betrag),
                               wire::field("provenance", &T::provenance));
    }
    bool operator==(const MatchProposedDto&) const = default;
};

// {"matchProposed": {…}}, the bare "openProposed", or {"gap": {"reason": …}}.
struct ReconciliationMatchOutcomeDto {
    // Selects which of the members below counts; the writer ignores the rest.
    enum class Kind : std::uint8_t { MatchProposed, OpenProposed, Gap };
    // wire_read returns a default outcome for the bare "openProposed", so another default here
    // would change what that string reads as.
    Kind kind = Kind::OpenProposed;
    MatchProposedDto match;                                                               // MatchProposed only
    ReconciliationGapReasonDto reason = ReconciliationGapReasonDto::AmbiguousCandidates;  // Gap only
    // Compares every member, also those the kind does not use: two OpenProposed outcomes with
    // different leftover matches are unequal. Code that changes the kind of an existing outcome
    // should reset the rest, or it will not equal the same outcome after a write and a read.
    bool operator==(const ReconciliationMatchOutcomeDto&) const = default;
};
// These three functions take the place of a wire_description, since the outcome is a string for
// one kind and an object for the others.
[[nodiscard]] wire::Value wire_write(const ReconciliationMatchOutcomeDto& outcome);
[[nodiscard]] wire::ReadResult<ReconciliationMatchOutcomeDto> wire_read(wire::Tag<ReconciliationMatchOutcomeDto>,
                                                                        const wire::Value& v);
// Takes the collection because the money, provenance and gap reason types are described through it
// as well.
[[nodiscard]] wire::TypeDescription wire_describe(wire::Tag<ReconciliationMatchOutcomeDto>,
                                                  wire::TypeCollection& collection);

// One invoice line: three cells with their provenance, and what was found for its payment.
struct ReconciliationRowDto {
    ReconciliationCellDto geschaeftszeichen;
    ReconciliationCellDto rechnungsdatum;
    ReconciliationCellDto betrag;
    ReconciliationMatchOutcomeDto zahlungseingang;
    bool issued = true;
    // Stands apart from the kind of zahlungseingang, and nothing in this struct keeps the two in
    // step; whoever fills a row sets both.
    bool paid_proposed = false;

    friend constexpr auto wire_description(wire::Tag<ReconciliationRowDto>) {
        using T = ReconciliationRowDto;
        return wire::record<T>("ReconciliationRowDto", wire::field("geschaeftszeichen", &T::geschaeftszeichen),
                               wire::field("rechnungsdatum", &T::rechnungsdatum), wire::field("betrag", &T::betrag),
                               wire::field("zahlungseingang", &T::zahlungseingang), wire::field("issued", &T::issued),
                               wire::field("paid_proposed", &T::paid_proposed));
    }
};

// Groups rows under one verfahren_id, which is why a row does not carry the id itself.
struct VerfahrenReconciliationDto {
    std::string verfahren_id;
    std::vector<ReconciliationRowDto> rows;

    friend constexpr auto wire_description(wire::Tag<VerfahrenReconciliationDto>) {
        using T = VerfahrenReconciliationDto;
        return wire::record<T>("VerfahrenReconciliationDto", wire::field("verfahren_id", &T::verfahren_id),
                               wire::field("rows", &T::rows));
    }
};

// A payment kept beside the grouped rows, at the top level of the grid, so it has to carry its own
// id when it has one.
struct UnmatchedPaymentDto {
    // Absent means that the payment names no Verfahren; an empty string would be a different
    // value.
    std::optional<std::string> verfahren_id;
    std::string eingangsdatum;
    MoneyDto betrag;
    ReconciliationProvenanceDto provenance;

    friend constexpr auto wire_description(wire::Tag<UnmatchedPaymentDto>) {
        using T = UnmatchedPaymentDto;
        return wire::record<T>("UnmatchedPaymentDto", wire::field("verfahren_id", &T::verfahren_id),
                               wire::field("eingangsdatum", &T::eingangsdatum), wire::field("betrag", &T::betrag),
                               wire::field("provenance", &T::provenance));
    }
};

// The whole grid as sent. It is used twice: as the answer to a reconcile request and inside
// LeaveGridOutcomeDto.
struct ReconciliationGridDto {
    std::vector<VerfahrenReconciliationDto> verfahren;
    std::vector<UnmatchedPaymentDto> unmatched_payments;
    // This flag and the two after it are statements to the page, plain data that enforces nothing.
    // Their defaults describe a grid that is only shown and has confirmed nothing.
    bool read_only = true;
    bool system_of_record = false;
    bool auto_confirmed = false;
    // Speaks for the grid alone. Inside an outcome it can be Success while the outcome's own state
    // is NeedsReview.
    wire::UiStateDto ui_state = wire::UiStateDto::Success;

    friend constexpr auto wire_description(wire::Tag<ReconciliationGridDto>) {
        using T = ReconciliationGridDto;
        return wire::record<T>(
            "ReconciliationGridDto", wire::field("verfahren", &T::verfahren),
            wire::field("unmatched_payments", &T::unmatched_payments), wire::field("read_only", &T::read_only),
            wire::field("system_of_record", &T::system_of_record), wire::field("auto_confirmed", &T::auto_confirmed),
            wire::field("ui_state", &T::ui_state));
    }
};

// The counts that decide whether a grid may leave. A default report has four zeros and still is
// not clear, so the flag must be set on purpose after counting; with counts 0, 0, 2, 0 it stays
// false.
struct LeaveGridReportDto {
    std::uint32_t unconfirmed_critical = 0;
    std::uint32_t unconfirmed_included_material = 0;
    std::uint32_t stale_or_error = 0;
    std::uint32_t source_mismatch = 0;
    bool clear = false;  // all four counts are 0

    friend constexpr auto wire_description(wire::Tag<LeaveGridReportDto>) {
        using T = LeaveGridReportDto;
        return wire::record<T>("LeaveGridReportDto", wire::field("unconfirmed_critical", &T::unconfirmed_critical),
                               wire::field("unconfirmed_included_material", &T::unconfirmed_included_material),
                               wire::field("stale_or_error", &T::stale_or_error),
                               wire::field("source_mismatch", &T::source_mismatch), wire::field("clear", &T::clear));
    }
};

// A finished file held whole in the answer, with no path or handle to fetch later.
struct LeaveGridDownloadDto {
    std::string filename;
    std::string content_type;
    std::string format;
    // JSON has no type for raw bytes, so the file travels as base64 text, which takes four
    // characters for three bytes: 300 bytes become 400 characters.
    std::string bytes_base64;

    friend constexpr auto wire_description(wire::Tag<LeaveGridDownloadDto>) {
        using T = LeaveGridDownloadDto;
        return wire::record<T>("LeaveGridDownloadDto", wire::field("filename", &T::filename),
                               wire::field("content_type", &T::content_type), wire::field("format", &T::format),
                               wire::field("bytes_base64", &T::bytes_base64));
    }
};

// The answer to a leave request. Its defaults describe a closed gate: nothing staged, nothing to
// download, review needed. An outcome that passes must therefore set each of these itself.
struct LeaveGridOutcomeDto {
    LeaveGridTargetDto target = LeaveGridTargetDto::ReviewPacket;
    ReconciliationGridDto grid;
    LeaveGridReportDto report;
    bool gate_clear = false;
    // Filled only when a clear report goes to a review packet. For CsvDownload or XlsxDownload it
    // stays empty and download is filled instead; with an unclear report both are empty.
    std::optional<std::string> staged_packet_id;
    std::optional<LeaveGridDownloadDto> download;
    bool local_only = true;
    // This and apply_token_minted start as false, so an outcome claims neither unless code sets
    // it.
    bool canonical_write_attempted = false;
    bool apply_token_minted = false;
    wire::UiStateDto ui_state = wire::UiStateDto::NeedsReview;

    friend constexpr auto wire_description(wire::Tag<LeaveGridOutcomeDto>) {
        using T = LeaveGridOutcomeDto;
        return wire::record<T>("LeaveGridOutcomeDto", wire::field("target", &T::target), wire::field("grid", &T::grid),
                               wire::field("report", &T::report), wire::field("gate_clear", &T::gate_clear),
                               wire::field("staged_packet_id", &T::staged_packet_id),
                               wire::field("download", &T::download), wire::field("local_only", &T::local_only),
                               wire::field("canonical_write_attempted", &T::canonical_write_attempted),
                               wire::field("apply_token_minted", &T::apply_token_minted),
                               wire::field("ui_state", &T::ui_state));
    }
};

}  // namespace tavrins::app::reconciliation
