/*
 * Calls the derivation directly, without the dispatcher, and pins how paths and file name hints
 * become fields with a source, or gaps where nothing was found. The table test compares short
 * summaries made by two helpers, which leave out some members; a second test therefore compares
 * whole records. The remaining tests cover the ids and the review stage, the refusal of unsafe
 * texts, and what happens when several values are added for one field. No state is shared between
 * the tests.
 */
#include "matter_metadata/import_metadata.hpp"

#include <gtest/gtest.h>

#include <fmt/format.h>

namespace tavrins::app::matter_metadata {
namespace {

using Field = MatterMetadataField;
using Confidence = MatterMetadataConfidence;
using Kind = MatterMetadataSourceKind;
using GapKind = MatterMetadataGapKind;

// "Name=value (H|M, path|file, 'segment')" per field, "; " between.
std::string fields_of(const MatterMetadataCandidate& c) {
    // The summary leaves out the source path and the editable flag, so a mistake in those shows
    // only where whole records are compared.
    std::string out;
    for (const auto& f : c.fields) {
        if (!out.empty()) out += "; ";
        out += fmt::format("{}={} ({}, {}, '{}')", matter_metadata_field_name(f.field), f.value,
                           f.confidence == Confidence::High     ? "H"
                           : f.confidence == Confidence::Medium ? "M"
                                                                : "L",
                           f.source.kind == Kind::PathSegment ? "path" : "file", f.source.segment_text);
    }
    return out;
}

// "shape" for a missing path shape, the field's name for a missing field.
std::string gaps_of(const MatterMetadataCandidate& c) {
    std::string out;
    for (const auto& g : c.gaps) {
        if (!out.empty()) out += " ";
        // The field is optional and is read only for a missing field; the gap for a missing path
        // shape carries none.
        out += g.kind == GapKind::MissingPathShape ? "shape"
               : g.kind == GapKind::MissingField   ? std::string(matter_metadata_field_name(*g.field))
                                                   : "conflict";
    }
    return out;
}

// Expected when no path qualifies but a hint gives the reference. Cases where the reference is
// missing too append its name, as that gap comes last.
constexpr auto kPathGaps = "shape Sachbearbeiter Aktennummer Aktenkurzbezeichnung";
// The folder 0815-Mietsache Hof splits at its dash into number and title, and both keep the whole
// folder name as their segment. The folder just before it gives the Sachbearbeiter.
constexpr auto kNordMiete =
    "Sachbearbeiter=Team Nord (H, path, 'Team Nord'); Aktennummer=0815 (H, path, '0815-Mietsache Hof'); "
    "Aktenkurzbezeichnung=Mietsache Hof (H, path, '0815-Mietsache Hof')";

struct DeriveCase {
    std::string name;
    std::vector<std::string> paths;
    std::vector<std::string> hints;
    std::string fields;
    std::string gaps;
};

TEST(ImportMetadata, DerivesFromPathShapesAndFileNames) {
    // Guards against rescanning the digits from each possible start: for 300,000 digits that would
    // be about 45 billion steps. The x after the run rules out a match there, so the search has to
    // go on to 12 O 345/21.
    const std::string long_run(300'000, '1');
    // Some cases traced: /akten//Team Nord/2024-001-Kauf/ has the pieces akten, Team Nord and
    // 2024-001-Kauf, and the first dash gives 2024 and 001-Kauf. In 0815-Mietsache/Team
    // Nord/0816-Kauf the first piece is already a matter folder with none before it, so the whole
    // path is given up, although its end would fit. In "1 2 AB 3/4" a start at 1 fails because a
    // digit follows the blank; the start at 2 matches.
    const std::vector<DeriveCase> cases{
        {"path only", {"Team Nord/0815-Mietsache Hof/Klage.pdf"}, {}, kNordMiete, "Geschaeftszeichen"},
        {"empty pieces skipped, first dash splits",
         {"/akten//Team Nord/2024-001-Kauf/"},
         {},
         "Sachbearbeiter=Team Nord (H, path, 'Team Nord'); Aktennummer=2024 (H, path, '2024-001-Kauf'); "
         "Aktenkurzbezeichnung=001-Kauf (H, path, '2024-001-Kauf')",
         "Geschaeftszeichen"},
        {"a matter folder first ends its path; the next path is used",
         {"0815-Mietsache/Team Nord/0816-Kauf", "x/Team Nord/0815-Mietsache Hof"},
         {},
         kNordMiete,
         "Geschaeftszeichen"},
        {"only the first qualifying path counts",
         {"Team Nord/0815-Mietsache Hof/Klage.pdf", "Team Sued/0999-Erbe/Brief.pdf"},
         {},
         kNordMiete,
         "Geschaeftszeichen"},
        {"no shape: empty title or number, a non-digit, backslash, full-width digits",
         {"Team Nord/0815-", "Team Nord/-Miete", "Team Nord/08a15-Miete", "Team Nord\\0815-Miete",
          "Team Nord/\xEF\xBC\x90\xEF\xBC\x98-Miete", "0815-Miete", ""},
         {},
         "",
         std::string(kPathGaps) + " Geschaeftszeichen"},
        {"hint after the last slash",
         {},
         {"scan/Klage 12 O 345/21.pdf"},
         "Geschaeftszeichen=12 O 345/21 (M, file, '21.pdf')",
         kPathGaps},
        {"hint without a slash after the reference",
         {},
         {"Klage 12 O 345/21"},
         "Geschaeftszeichen=12 O 345/21 (M, file, '21')",
         kPathGaps},
        {"start inside a digit run", {}, {"x123 O 4/5"}, "Geschaeftszeichen=123 O 4/5 (M, file, '5')", kPathGaps},
        {"leftmost start that matches", {}, {"1 2 AB 3/4"}, "Geschaeftszeichen=2 AB 3/4 (M, file, '4')", kPathGaps},
        {"incomplete references are passed over, the first match wins",
         {},
         {"", "12 O 345/", "12 O /21", "Klage 12 O 345/21", "7 C 8/9"},
         "Geschaeftszeichen=12 O 345/21 (M, file, '21')",
         kPathGaps},
        {"no reference: non-ASCII letter or digit, tab, two blanks",
         {},
         {"12 \xC3\x84 345/21", "\xEF\xBC\x91\xEF\xBC\x92 O 345/21", "12\tO 345/21", "12  O 345/21"},
         "",
         std::string(kPathGaps) + " Geschaeftszeichen"},
        {"a long digit run before a reference",
         {},
         {long_run + "x 12 O 345/21"},
         "Geschaeftszeichen=12 O 345/21 (M, file, '21')",
         kPathGaps},
        {"both",
         {"Team Nord/0815-Mietsache Hof/Klage.pdf"},
         {"scan/Klage 12 O 345/21.pdf"},
         std::string(kNordMiete) + "; Geschaeftszeichen=12 O 345/21 (M, file, '21.pdf')",
         ""},
    };
    for (const auto& c : cases) {
        const auto candidate = derive_import_metadata_candidate({std::nullopt, std::nullopt, c.paths, c.hints});
        // The lines below dereference the candidate, so a refusal ends the whole test here. Wrong
        // fields or gaps only mark their case as failed, and the loop goes on.
        ASSERT_TRUE(candidate.has_value()) << c.name;
        EXPECT_EQ(fields_of(*candidate), c.fields) << c.name;
        EXPECT_EQ(gaps_of(*candidate), c.gaps) << c.name;
    }
}

TEST(ImportMetadata, CandidateRecordsInFull) {
    const auto path = "Team Nord/0815-Mietsache Hof/Klage.pdf";
    const auto hint = "scan/Klage 12 O 345/21.pdf";
    const auto full = derive_import_metadata_candidate({std::nullopt, "batch-7", {path}, {hint}});
    ASSERT_TRUE(full.has_value());
    // What is read from a path has high confidence and cites the full path along with the single
    // folder it came from; the reference from a hint has only medium confidence.
    const auto from_path = [&](Field f, const char* value, const char* segment) {
        return MatterMetadataFieldCandidate{f, value, Confidence::High, true, {Kind::PathSegment, path, segment}};
    };
    // The extra parentheses keep the macro from taking the commas inside the braces as separators
    // between its arguments.
    EXPECT_EQ(
        *full,
        (MatterMetadataCandidate{
            "batch-7-import-metadata-candidate",
            {from_path(Field::Sachbearbeiter, "Team Nord", "Team Nord"),
             from_path(Field::Aktennummer, "0815", "0815-Mietsache Hof"),
             from_path(Field::Aktenkurzbezeichnung, "Mietsache Hof", "0815-Mietsache Hof"),
             {Field::Geschaeftszeichen, "12 O 345/21", Confidence::Medium, true, {Kind::Filename, hint, "21.pdf"}}},
            {},
            true,
            false,
            true}));

    // Empty input is no error: it gives a candidate without fields whose gaps name everything that
    // is missing.
    const auto empty = derive_import_metadata_candidate({});
    ASSERT_TRUE(empty.has_value());
    const auto missing = [](Field f, const char* message) {
        return MatterMetadataGap{f, GapKind::MissingField, message, true, std::nullopt};
    };
    // The order of the gaps is part of the comparison: the path shape first, then the fields in
    // the order in which a full candidate lists them.
    EXPECT_EQ(
        *empty,
        (MatterMetadataCandidate{
            "import-metadata-candidate",
            {},
            {{std::nullopt, GapKind::MissingPathShape,
              "no recognizable [Sachbearbeiter]/[Aktennummer]-[Aktenkurzbezeichnung] path shape", true, std::nullopt},
             missing(Field::Sachbearbeiter, "missing candidate field: Sachbearbeiter"),
             missing(Field::Aktennummer, "missing candidate field: Aktennummer"),
             missing(Field::Aktenkurzbezeichnung, "missing candidate field: Aktenkurzbezeichnung"),
             missing(Field::Geschaeftszeichen, "missing candidate field: Geschaeftszeichen")},
            true,
            false,
            true}));
}

TEST(ImportMetadata, CandidateIdAndReviewStage) {
    struct IdCase {
        std::optional<std::string> candidate_id;
        std::optional<std::string> batch_id;
        std::string id;
    };
    // A given candidate id wins over the batch id and is used unchanged, without the suffix. An
    // empty one still counts as given, so the last case yields an empty id and the stage id
    // -review-packet.
    for (const auto& c : std::vector<IdCase>{{std::nullopt, std::nullopt, "import-metadata-candidate"},
                                             {std::nullopt, "batch-7", "batch-7-import-metadata-candidate"},
                                             {"mine", "batch-7", "mine"},
                                             {"", "batch-7", ""}}) {
        const auto candidate = derive_import_metadata_candidate({c.candidate_id, c.batch_id, {}, {}});
        ASSERT_TRUE(candidate.has_value());
        EXPECT_EQ(candidate->candidate_id, c.id);
        EXPECT_EQ(stage_metadata_review(candidate->candidate_id),
                  (MatterMetadataReviewStage{c.id, c.id + "-review-packet", true, false, true}));
    }
}

TEST(ImportMetadata, UnsafeTextsAreRefused) {
    using namespace std::string_literals;
    // The s suffix matters for the last text: it keeps all three characters of x, NUL, y, where a
    // plain literal would end at the NUL. The others have two dots as a complete piece between
    // slashes.
    for (const auto& text : {".."s, "../Klage 12 O 345/21.pdf"s, "a/../b"s, "a/.."s, "x\0y"s}) {
        EXPECT_EQ(check_metadata_source_path(text), std::unexpected(ImportMetadataError{UnsafeSourcePath{text}}))
            << text;
    }
    // Two dots are refused only as a whole piece, so "..." and "..x" pass. A backslash does not
    // separate pieces, which makes a\..\b a single harmless-looking name.
    for (const auto& text : {"a\\..\\b"s, "..."s, "..x"s, ""s, "./a"s}) {
        EXPECT_TRUE(check_metadata_source_path(text).has_value()) << text;
    }

    // Every text is checked before any is read, paths before hints.
    const auto good = "Team Nord/0815-Mietsache Hof/Klage.pdf";
    // Holds a complete reference after the dots, so that nothing but the path check can be the
    // reason for refusing it.
    const auto bad_hint = "../Klage 12 O 345/21.pdf";
    EXPECT_EQ(derive_import_metadata_candidate({std::nullopt, std::nullopt, {good}, {bad_hint}}),
              std::unexpected(ImportMetadataError{UnsafeSourcePath{bad_hint}}));
    // Both a path and the hint are unsafe here; the error names the path, which shows the order of
    // the checks.
    EXPECT_EQ(derive_import_metadata_candidate({std::nullopt, std::nullopt, {good, "a/../b"}, {bad_hint}}),
              std::unexpected(ImportMetadataError{UnsafeSourcePath{"a/../b"}}));
}

TEST(ImportMetadata, OnlyTwoDifferentHighValuesConflict) {
    MatterMetadataCandidate candidate;
    const auto source = [](const char* path) { return MatterMetadataSourceRef{Kind::PathSegment, path, path}; };
    // The first value of a field stays. A later one is dropped without error or gap if either side
    // is below high confidence or the values are equal. This holds even for Court, where AG with
    // high confidence does not replace LG with medium.
    ASSERT_TRUE(add_field_candidate(candidate, Field::Aktennummer, "0815", Confidence::High, source("a")));
    ASSERT_TRUE(add_field_candidate(candidate, Field::Aktennummer, "0816", Confidence::Medium, source("b")));
    ASSERT_TRUE(add_field_candidate(candidate, Field::Aktennummer, "0815", Confidence::High, source("c")));
    ASSERT_TRUE(add_field_candidate(candidate, Field::Court, "LG", Confidence::Medium, source("d")));
    ASSERT_TRUE(add_field_candidate(candidate, Field::Court, "AG", Confidence::High, source("e")));
    EXPECT_TRUE(candidate.gaps.empty());

    // Now 0816 meets the kept 0815 and both have high confidence. The call fails, yet it still
    // changes the candidate by recording a gap.
    EXPECT_EQ(add_field_candidate(candidate, Field::Aktennummer, "0816", Confidence::High, source("f")),
              std::unexpected(ImportMetadataError{ConflictingHighConfidence{Field::Aktennummer}}));
    EXPECT_EQ(fields_of(candidate), "Aktennummer=0815 (H, path, 'a'); Court=LG (M, path, 'd')");
    // The gap cites the source of the refused value, f, and not a, where the kept value came from.
    EXPECT_EQ(candidate.gaps,
              (std::vector<MatterMetadataGap>{{Field::Aktennummer, GapKind::ConflictingHighConfidenceValues,
                                               "conflicting high-confidence metadata values", true, source("f")}}));
}

}  // namespace
}  // namespace tavrins::app::matter_metadata
