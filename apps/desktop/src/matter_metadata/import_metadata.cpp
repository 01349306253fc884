/*
 * Proposes matter metadata from source paths and filename hints by reading their text alone; no
 * file is opened. The derivation checks the whole input, reads the folder shape, then looks for a
 * court file reference, records what is missing as gaps and puts the fields in order. Each
 * proposed value passes through add_field_candidate, which keeps the first value of a field and
 * decides whether a second one is a conflict. An error at any step drops the whole candidate.
 * Staging a review is a separate call that needs only the candidate's id.
 */
#include "matter_metadata/import_metadata.hpp"

#include <algorithm>
#include <array>

#include <fmt/format.h>

namespace tavrins::app::matter_metadata {
namespace {

using Field = MatterMetadataField;

constexpr bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }
constexpr bool is_ascii_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// The pieces of `text` between "/", empty ones included.
template <class Visit>
bool any_piece(std::string_view text, Visit visit) {
    // For "a//b" the visitor sees "a", "" and "b", and for an empty text it is called once with an
    // empty piece. The first true from the visitor ends the walk.
    std::size_t start = 0;
    while (true) {
        const auto slash = text.find('/', start);
        if (visit(text.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start))) {
            return true;
        }
        if (slash == std::string_view::npos) return false;
        start = slash + 1;
    }
}

// The pieces are views into `path`, so its text must outlive them. The visitor returns false each
// time to see the whole path; "/a//b/" gives "a" and "b".
std::vector<std::string_view> path_segments(std::string_view path) {
    std::vector<std::string_view> out;
    any_piece(path, [&](std::string_view piece) {
        if (!piece.empty()) out.push_back(piece);
        return false;
    });
    return out;
}

// A number, "-" and a title: digits only before the first "-", something after it.
struct MatterSegment {
    std::string_view number;
    std::string_view title;
};

std::optional<MatterSegment> matter_segment(std::string_view segment) {
    const auto dash = segment.find('-');
    // "0042-Lease-2" splits at its first dash into "0042" and "Lease-2", while "-Lease", "0042-"
    // and "12a-Lease" are refused. The test for a dash at 0 is needed because all_of is true for
    // an empty number.
    if (dash == std::string_view::npos || dash == 0 || dash + 1 == segment.size()) return std::nullopt;
    const auto number = segment.substr(0, dash);
    if (!std::ranges::all_of(number, is_ascii_digit)) return std::nullopt;
    return MatterSegment{number, segment.substr(dash + 1)};
}

// Past the run of characters of one class starting at `at`.
template <class Is>
std::size_t run_end(std::string_view text, std::size_t at, Is is) {
    while (at < text.size() && is(text[at])) ++at;
    // Equal to the start when no character matched, which reference_end_at takes as a missing
    // part.
    return at;
}

// The end of a court file reference starting at `start` (digits, blank,
// letters, blank, digits, "/", digits), or none.
std::optional<std::size_t> reference_end_at(std::string_view text, std::size_t start) {
    // Both helpers move this one position forward, and && runs them from left to right, so each
    // part begins where the last one ended. In "12 O 345/24" the position goes from 0 to 2, 3, 4,
    // 5, 8, 9 and 11.
    std::size_t at = start;
    const auto run = [&](auto is) {
        const auto end = run_end(text, at, is);
        if (end == at) return false;
        at = end;
        return true;
    };
    // Takes exactly one character, so two blanks in a row fail: the run that should follow finds
    // nothing.
    const auto one = [&](char c) {
        if (at >= text.size() || text[at] != c) return false;
        ++at;
        return true;
    };
    if (run(is_ascii_digit) && one(' ') && run(is_ascii_letter) && one(' ') && run(is_ascii_digit) && one('/') &&
        run(is_ascii_digit)) {
        // What follows the last digits is not looked at, so "12 O 345/24.pdf" ends just before
        // ".pdf".
        return at;
    }
    return std::nullopt;
}

// The court file reference that starts furthest left. A start inside a run
// of digits reads on to the run's end just as the run's first digit does, so
// it matches exactly when the run's start matches: trying run starts only
// finds the same reference in time linear in the hint (each digit is read by
// at most two attempts), where trying every position would rescan long runs.
std::optional<std::string_view> find_court_reference(std::string_view hint) {
    for (std::size_t i = 0; i < hint.size(); ++i) {
        // In "2024 12 O 345/24" only 0, 5, 10 and 14 are run starts. The try at 0 fails because a
        // digit follows the blank where letters are due, and the try at 5 succeeds. Testing i > 0
        // first keeps the look back inside the text.
        if (!is_ascii_digit(hint[i]) || (i > 0 && is_ascii_digit(hint[i - 1]))) continue;
        if (const auto end = reference_end_at(hint, i)) return hint.substr(i, *end - i);
    }
    return std::nullopt;
}

std::string_view after_last_slash(std::string_view text) {
    const auto slash = text.rfind('/');
    return slash == std::string_view::npos ? text : text.substr(slash + 1);
}

// An id given in the request wins and is moved out of the input. Without one, the batch id "b7"
// gives "b7-import-metadata-candidate", and without either the id is a fixed text.
std::string candidate_id_for(ImportMetadataInput& input) {
    if (input.candidate_id) return std::move(*input.candidate_id);
    if (input.import_batch_id) return fmt::format("{}-import-metadata-candidate", *input.import_batch_id);
    return "import-metadata-candidate";
}

// Offers the three path fields of the first path with a handler folder
// holding a matter folder. A path whose first matter folder has nothing
// before it is left there, even if a later folder would qualify.
std::expected<void, ImportMetadataError> scan_path_shapes(MatterMetadataCandidate& candidate,
                                                          const std::vector<std::string>& paths) {
    for (const auto& path : paths) {
        const auto segments = path_segments(path);
        const auto found =
            std::ranges::find_if(segments, [](std::string_view s) { return matter_segment(s).has_value(); });
        // The folder just before the matter folder is taken as the handler, so a matter folder in
        // first place has none and the path is passed over. This test is also what allows the step
        // back by one below.
        if (found == segments.end() || found == segments.begin()) continue;
        const auto matter = *matter_segment(*found);
        const auto source = [&](std::string_view segment) {
            return MatterMetadataSourceRef{MatterMetadataSourceKind::PathSegment, path, std::string(segment)};
        };
        const auto handler = *(found - 1);
        // "Inbox/KL/0042-Lease/scan.pdf" offers "KL", "0042" and "Lease". Each value is stored
        // with the path and the segment it came from, so number and title share the source
        // "0042-Lease".
        for (const auto& [field, value, segment] : std::array{
                 std::tuple{Field::Sachbearbeiter, handler, handler},
                 std::tuple{Field::Aktennummer, matter.number, *found},
                 std::tuple{Field::Aktenkurzbezeichnung, matter.title, *found},
             }) {
            if (auto added =
                    add_field_candidate(candidate, field, value, MatterMetadataConfidence::High, source(segment));
                !added) {
                return added;
            }
        }
        // The first path that fits ends the scan. Later paths are not read, so a second matter
        // among them neither adds fields nor causes a conflict.
        return {};
    }
    return {};
}

std::expected<void, ImportMetadataError> scan_filename_hints(MatterMetadataCandidate& candidate,
                                                             const std::vector<std::string>& hints) {
    for (const auto& hint : hints) {
        if (hint.empty()) continue;
        const auto reference = find_court_reference(hint);
        if (!reference) continue;
        // The first hint with a reference decides, and later hints are not read. The value is only
        // of Medium confidence, so it cannot raise a high-confidence conflict.
        return add_field_candidate(
            candidate, Field::Geschaeftszeichen, *reference, MatterMetadataConfidence::Medium,
            MatterMetadataSourceRef{MatterMetadataSourceKind::Filename, hint, std::string(after_last_slash(hint))});
    }
    return {};
}

void append_gaps(MatterMetadataCandidate& candidate) {
    const auto has = [&](Field field) {
        return std::ranges::any_of(candidate.fields, [&](const auto& f) { return f.field == field; });
    };
    constexpr std::array kPathFields{Field::Sachbearbeiter, Field::Aktennummer, Field::Aktenkurzbezeichnung};
    // The shape gap stands for all three path fields missing together, and each of them still gets
    // its own gap below. With nothing found there are five gaps; with a path shape but no court
    // reference there is one.
    if (std::ranges::none_of(kPathFields, has)) {
        candidate.gaps.push_back({std::nullopt, MatterMetadataGapKind::MissingPathShape,
                                  "no recognizable [Sachbearbeiter]/[Aktennummer]-[Aktenkurzbezeichnung] path shape",
                                  true, std::nullopt});
    }
    // Party, court and date are not read from paths yet, so they are not missed either.
    for (const auto field :
         {Field::Sachbearbeiter, Field::Aktennummer, Field::Aktenkurzbezeichnung, Field::Geschaeftszeichen}) {
        if (has(field)) continue;
        candidate.gaps.push_back({field, MatterMetadataGapKind::MissingField,
                                  fmt::format("missing candidate field: {}", matter_metadata_field_name(field)), true,
                                  std::nullopt});
    }
}

}  // namespace

std::string_view matter_metadata_field_name(MatterMetadataField field) {
    switch (field) {
        case Field::Sachbearbeiter:
            return "Sachbearbeiter";
        case Field::Aktennummer:
            return "Aktennummer";
        case Field::Aktenkurzbezeichnung:
            return "Aktenkurzbezeichnung";
        case Field::Geschaeftszeichen:
            return "Geschaeftszeichen";
        case Field::Party:
            return "Party";
        case Field::Court:
            return "Court";
        case Field::Date:
            return "Date";
    }
    // Reached only by a value that no case names; without it the function would end with nothing
    // to return.
    return "Sachbearbeiter";
}

std::expected<void, ImportMetadataError> check_metadata_source_path(std::string_view text) {
    // Only a whole piece equal to ".." is refused: "a/../b" is, "a..b" is not. A NUL byte is
    // refused wherever it stands, and an empty text passes.
    const bool unsafe = text.find('\0') != std::string_view::npos ||
                        any_piece(text, [](std::string_view piece) { return piece == ".."; });
    if (unsafe) return std::unexpected(UnsafeSourcePath{std::string(text)});
    return {};
}

std::expected<void, ImportMetadataError> add_field_candidate(MatterMetadataCandidate& candidate,
                                                             MatterMetadataField field, std::string_view value,
                                                             MatterMetadataConfidence confidence,
                                                             MatterMetadataSourceRef source) {
    const auto existing = std::ranges::find(candidate.fields, field, &MatterMetadataFieldCandidate::field);
    if (existing == candidate.fields.end()) {
        candidate.fields.push_back({field, std::string(value), confidence, true, std::move(source)});
        return {};
    }
    constexpr auto high = MatterMetadataConfidence::High;
    // The first value stays in every case. A second one is dropped without an error when it is
    // equal or when either of the two is below High; only two different High values go on to the
    // conflict.
    if (confidence != high || existing->confidence != high || existing->value == value) return {};
    // The gap is added to the caller's candidate before the error is returned. The derivation
    // below drops its candidate on that error, so only a direct caller gets to see this gap.
    candidate.gaps.push_back({field, MatterMetadataGapKind::ConflictingHighConfidenceValues,
                              "conflicting high-confidence metadata values", true, std::move(source)});
    return std::unexpected(ConflictingHighConfidence{field});
}

std::expected<MatterMetadataCandidate, ImportMetadataError> derive_import_metadata_candidate(
    ImportMetadataInput input) {
    // The whole input is checked before any of it is read, and hints follow the same rule as
    // paths. One refused text therefore fails the request even if the scans would never have
    // reached it.
    for (const auto* texts : {&input.source_paths, &input.filename_hints}) {
        for (const auto& text : *texts) {
            if (auto checked = check_metadata_source_path(text); !checked) return std::unexpected(checked.error());
        }
    }

    MatterMetadataCandidate candidate;
    candidate.candidate_id = candidate_id_for(input);
    if (auto scanned = scan_path_shapes(candidate, input.source_paths); !scanned) {
        return std::unexpected(scanned.error());
    }
    if (auto scanned = scan_filename_hints(candidate, input.filename_hints); !scanned) {
        return std::unexpected(scanned.error());
    }
    // Has to follow both scans, because a field counts as missing when it is not in the candidate
    // yet.
    append_gaps(candidate);
    // Orders the fields by their place in the enumeration, whichever scan found them. The gaps
    // keep the order in which they were added.
    std::ranges::stable_sort(candidate.fields, {}, &MatterMetadataFieldCandidate::field);
    return candidate;
}

// Only composes a record and stores nothing: the id "c1" gives the packet id "c1-review-packet".
MatterMetadataReviewStage stage_metadata_review(std::string_view candidate_id) {
    return {std::string(candidate_id), fmt::format("{}-review-packet", candidate_id), true, false, true};
}

}  // namespace tavrins::app::matter_metadata
