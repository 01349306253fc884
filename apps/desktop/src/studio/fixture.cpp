/*
 * Turns the embedded sample text into a checked fixture and derives the candidate ids that later
 * steps accept. Parsing comes first and the gates second, so a caller receives a fixture only when
 * both have passed.
 */
#include "studio/fixture.hpp"

#include <fmt/format.h>

namespace tavrins::app::studio {
namespace {

constexpr std::string_view kContentHashPrefix = "sha256:sample-";

// All five conditions must hold. The hash is tested by its prefix alone: it is a label, and it is
// not computed from the transcript here.
bool passes_sample_gates(const StudioTranscriptFixture& fixture) {
    return fixture.schema_version == 1 && fixture.sample_data_only && fixture.source.retention_class == "LocalOnly" &&
           fixture.source.egress == "none" && fixture.source.content_hash.starts_with(kContentHashPrefix);
}

}  // namespace

std::expected<StudioTranscriptFixture, FixtureError> read_studio_fixture(std::string_view text) {
    auto fixture = wire::from_json<StudioTranscriptFixture>(text);
    if (!fixture) {
        return std::unexpected(FixtureError{FixtureError::Code::Unreadable,
                                            fmt::format("parse studio transcript fixture: {}", fixture.error())});
    }
    // The message stays empty, because the command layer reports a gate failure without one.
    if (!passes_sample_gates(*fixture)) return std::unexpected(FixtureError{FixtureError::Code::GateBlocked, {}});
    return std::move(*fixture);
}

std::expected<StudioTranscriptFixture, FixtureError> load_studio_fixture() {
    return read_studio_fixture(embedded_transcript_fixture());
}

std::string transcript_candidate_id(const StudioTranscriptFixture& fixture) {
    return fmt::format("studio-candidate:{}", fixture.fixture_id);
}

std::string build_brief_candidate_id(const StudioTranscriptFixture& fixture) {
    return fmt::format("studio-build-brief-candidate:{}", fixture.expected.build_brief.id);
}

bool is_studio_candidate_id(std::string_view candidate_id, const StudioTranscriptFixture& fixture) {
    // Both ids are rebuilt from the fixture on each call, so no list of issued candidates is
    // needed.
    return candidate_id == transcript_candidate_id(fixture) || candidate_id == build_brief_candidate_id(fixture);
}

}  // namespace tavrins::app::studio
