// The studio's one sample: an interview transcript with the outputs expected
// from it, compiled into the program as JSON text and read afresh on every
// call, so that no command sees what another made of it.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include "studio/records.hpp"

namespace tavrins::app::studio {

// The sample exactly as it is stored in the repository, CR LF line ends
// included.
[[nodiscard]] std::string_view embedded_transcript_fixture();

struct FixtureError {
    enum class Code : std::uint8_t {
        Unreadable,   // message: "parse studio transcript fixture: …" with line and column
        GateBlocked,  // not sample data, or its source may leave the device
    };
    Code code = Code::Unreadable;
    std::string message;
};

// Reads `text` by the sample's rules, then checks that it declares itself
// schema 1 sample data whose local-only source never leaves the device and
// carries a sample label as its content hash.
[[nodiscard]] std::expected<StudioTranscriptFixture, FixtureError> read_studio_fixture(std::string_view text);

// The embedded sample, read and checked.
[[nodiscard]] std::expected<StudioTranscriptFixture, FixtureError> load_studio_fixture();

// "studio-candidate:" and the fixture id.
[[nodiscard]] std::string transcript_candidate_id(const StudioTranscriptFixture& fixture);
// "studio-build-brief-candidate:" and the build brief's id.
[[nodiscard]] std::string build_brief_candidate_id(const StudioTranscriptFixture& fixture);

// True for exactly the two candidate ids above, byte for byte.
[[nodiscard]] bool is_studio_candidate_id(std::string_view candidate_id, const StudioTranscriptFixture& fixture);

}  // namespace tavrins::app::studio
