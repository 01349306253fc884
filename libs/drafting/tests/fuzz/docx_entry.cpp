// The document reader and the paragraph diff over one input: whatever the
// bytes, reading ends in texts or an error, and the diff in a result or a
// refusal, without touching memory outside the input.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "tavrins/drafting/docx_reader.hpp"
#include "tavrins/drafting/reimport_diff.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    namespace drafting = tavrins::drafting;
    static const drafting::BriefSkeleton skeleton = drafting::zpo_schriftsatz_skeleton();
    static const drafting::DraftArtifact artifact = [] {
        drafting::DraftArtifact a;
        a.artifact_id = "draft:t-1:p-2";
        a.workspace_id = "ws1";
        a.sections = {{"sachverhalt", "Der Kläger\nZweite\tZeile", {"chunk-in-scope"}, "r", {}},
                      {"antraege", "Die Beklagte zu verurteilen\nKosten", {}, "r", {}}};
        return a;
    }();
    const auto paragraphs = drafting::read_docx_paragraphs(std::string_view(reinterpret_cast<const char*>(data), size));
    if (paragraphs) (void)drafting::diff_reimported_paragraphs(artifact, skeleton, *paragraphs);
    return 0;
}
