/*
 * Checks how a generation request becomes a draft: placeholder names are scanned from section
 * text, citations are reduced to chunks in scope, and what stays unresolved is recorded as open
 * facts. The tests start from one sample request, change the part under test, and read either the
 * artifact with its audit event or the refusal. Refusals are tested with several faults at once,
 * because which one is reported depends on the order of the checks.
 */
#include "tavrins/drafting/generation.hpp"

#include <string>

#include <gtest/gtest.h>

namespace tavrins::drafting {
namespace {

using namespace std::string_literals;
using Strings = std::vector<std::string>;

struct SlotCase {
    std::string text;
    Strings slots;
};

TEST(PlaceholderSlots, ScanTheTextOnce) {
    // A slot runs from "{{" to the next "}}", and a second "{{" inside does not restart it; hence
    // "Name and {{B" and, from "{{{a}}}", "{a". Names are trimmed of Unicode white space, listed
    // once in order of first use, and dropped when empty. An opening without a close yields
    // nothing. The literal before "Frist" is split because F is a hex digit and would otherwise
    // join the escape; the s suffix keeps the NUL byte in the text.
    const std::vector<SlotCase> cases = {
        {"{{Mandant}} {{ Gegner }} {{Mandant}}", {"Mandant", "Gegner"}},
        {"{{{a}}}", {"{a"}},
        {"{{}}", {}},
        {"{{ \t }}", {}},
        {"{{Name", {}},
        {"{{A}} then {{Name and {{B}}", {"A", "Name and {{B"}},
        {"{{A}} {{B", {"A"}},
        {"\xC2\xA0{{\xE3\x80\x80"
         "Frist\xC2\xA0}}",
         {"Frist"}},
        {"{{a\0b}}"s, {"a\0b"s}},
        {"no slots at all }} {", {}},
    };
    for (const auto& c : cases) EXPECT_EQ(placeholder_slots(c.text), c.slots) << c.text;
}

// The first chunk belongs to the workspace passed in, the second to "workspace-other" in each
// request. Passing "workspace-other" therefore brings both into scope.
DraftGenerationRequest sample_request(std::string workspace = "ws1") {
    DraftGenerationRequest r;
    r.workspace_id = workspace;
    r.task_type = "schriftsatz";
    r.tavrin_id = "t-1";
    r.prompt_version = "p-2";
    r.model_id = "local-model";
    r.source_chunks = {{"chunk-in-scope", workspace, "blake3:chunk-in-scope"},
                       {"chunk-other-workspace", "workspace-other", "blake3:chunk-other"}};
    r.source_documents = {{"source-doc-1", "blake3:source-doc-1-before"}};
    r.created_at_unix_millis = 1700000000000;
    r.tavrin_version = {1, 2, 3};
    return r;
}

DraftSectionInput section(std::string id, std::string text, Strings citations, bool uncited_claim = false) {
    return {std::move(id), std::move(text), "req", std::move(citations), uncited_claim};
}

TEST(GenerateDraft, GroundsSectionsAndRecordsOpenFacts) {
    auto request = sample_request();
    // The first section mixes a chunk in scope with a foreign one. The second loses its only
    // citation, has open slots and claims a statute, so it yields three facts. The last repeats
    // both a section id and a citation, and neither is merged.
    request.sections = {
        section("sachverhalt", "Facts.", {"chunk-in-scope", "chunk-other-workspace"}),
        section("antraege", "{{Mandant}} gegen {{Gegner}}", {"chunk-other-workspace"}, true),
        section("rubrum", "{{Mandant}}", {"chunk-in-scope"}),
        section("sachverhalt", "Again.", {"chunk-in-scope", "chunk-in-scope"}),
    };
    auto outcome = generate_draft(request);
    // The streamed error text is evaluated only if the assertion fails, so error() is not called
    // on an outcome that holds a value.
    ASSERT_TRUE(outcome.has_value()) << outcome.error().text();
    const DraftArtifact& a = outcome->artifact;
    EXPECT_EQ(a.artifact_id, "draft:t-1:p-2");
    EXPECT_EQ(a.workspace_id, "ws1");
    ASSERT_EQ(a.sections.size(), 4u);
    EXPECT_EQ(a.sections[0],
              (DraftSection{"sachverhalt", "Facts.", {"chunk-in-scope"}, "req", DraftSectionState::Generated}));
    EXPECT_TRUE(a.sections[1].citations.empty());
    EXPECT_EQ(a.sections[3].citations, (Strings{"chunk-in-scope", "chunk-in-scope"}));
    // Facts follow the order of the sections and, within one section, dropped citations, then
    // slots, then the uncited claim. The section with one surviving citation still records the
    // chunk it lost.
    const std::vector<OpenFact> facts = {
        {"sachverhalt", OpenFactReason::DroppedOutOfScopeCitation, {"chunk-other-workspace"}, {}},
        {"antraege", OpenFactReason::DroppedOutOfScopeCitation, {"chunk-other-workspace"}, {}},
        {"antraege", OpenFactReason::UnfilledPlaceholderSlot, {}, {"Mandant", "Gegner"}},
        {"antraege", OpenFactReason::UncitedStatuteClaim, {}, {}},
    };
    EXPECT_EQ(a.open_facts, facts);  // the cited rubrum gets no slot fact
    EXPECT_EQ(a.provenance, (DraftProvenance{"t-1", {1, 2, 3}, "p-2", "local-model"}));
    EXPECT_TRUE(a.review_packet_required);
    EXPECT_FALSE(a.canonical_write_attempted);
    EXPECT_TRUE(a.local_only);
    // The request gives one hash per document, and the check carries it on both sides.
    EXPECT_EQ(outcome->source_hash_checks,
              (std::vector<DraftSourceHashCheck>{
                  {"source-doc-1", "blake3:source-doc-1-before", "blake3:source-doc-1-before"}}));
    // The audit id is "audit:" plus the artifact id, and the time is the one in the request, so
    // the whole event can be compared exactly.
    EXPECT_EQ(outcome->audit_event,
              (DraftGenerationAuditEvent{"audit:draft:t-1:p-2",
                                         a.provenance,
                                         {"citations_resolved_in_scope", "review_packet_required", "no_egress"},
                                         1700000000000,
                                         false}));
}

TEST(GenerateDraft, ScopeIsTheWorkspaceAndAPresentHash) {
    struct ScopeCase {
        std::string workspace;
        std::string in_scope_hash;
        Strings kept;
    };
    // A chunk is in scope when its workspace equals the request's and its hash is not empty. The
    // last case has the right workspace but no hash, so both citations are dropped.
    const std::vector<ScopeCase> cases = {
        {"ws1", "blake3:chunk-in-scope", {"chunk-in-scope"}},
        {"workspace-other", "blake3:chunk-in-scope", {"chunk-in-scope", "chunk-other-workspace"}},
        {"ws1", " ", {"chunk-in-scope"}},  // a white-space hash counts as present
        {"ws1", "", {}},
    };
    for (const auto& c : cases) {
        auto request = sample_request(c.workspace);
        request.source_chunks[0].content_hash = c.in_scope_hash;
        request.sections = {section("beweis", "x", {"chunk-in-scope", "chunk-other-workspace"})};
        auto outcome = generate_draft(request);
        ASSERT_TRUE(outcome.has_value());
        EXPECT_EQ(outcome->artifact.sections[0].citations, c.kept) << c.workspace << " '" << c.in_scope_hash << "'";
        // Dropped citations of one section share one open fact: one or two dropped chunks both
        // give a count of 1, and none dropped gives 0.
        EXPECT_EQ(outcome->artifact.open_facts.size(), c.kept.size() == 2 ? 0u : 1u);
    }
}

TEST(GenerateDraft, RefusesInTheOrderOfItsTests) {
    using Kind = DraftGenerationError::Kind;
    struct Refusal {
        std::string what;
        // A plain function pointer is enough, because the lambdas in the table capture nothing.
        void (*edit)(DraftGenerationRequest&);
        DraftGenerationError error;
    };
    // The first and third cases each break two rules to show precedence: task type before
    // sections, sections before model. The task type must match exactly, without trimming or case
    // folding, while a model id of nothing but Unicode white space counts as missing. The error
    // carries the offending task type or section id, and is empty for the missing parts.
    const std::vector<Refusal> cases = {
        {"capital task type, no sections",
         [](DraftGenerationRequest& r) {
             r.task_type = "Schriftsatz";
             r.sections.clear();
         },
         {Kind::UnsupportedTaskType, "Schriftsatz"}},
        {"leading space",
         [](DraftGenerationRequest& r) { r.task_type = " schriftsatz"; },
         {Kind::UnsupportedTaskType, " schriftsatz"}},
        {"no sections, blank model",
         [](DraftGenerationRequest& r) {
             r.sections.clear();
             r.model_id = "";
         },
         {Kind::MissingSections, ""}},
        {"model of spaces", [](DraftGenerationRequest& r) { r.model_id = "   "; }, {Kind::MissingModelId, ""}},
        {"model of no-break spaces",
         [](DraftGenerationRequest& r) { r.model_id = "\xC2\xA0\xE2\x80\x83"; },
         {Kind::MissingModelId, ""}},
        {"third section unknown",
         [](DraftGenerationRequest& r) { r.sections[2].section_id = "Rubrum"; },
         {Kind::UnknownSectionSpec, "Rubrum"}},
    };
    for (const auto& c : cases) {
        auto request = sample_request();
        // Each case gets a fresh request with three known sections, so an edit cannot leak into
        // the next case and the one that writes to index 2 has an element there.
        request.sections = {section("rubrum", "a", {}), section("antraege", "b", {}), section("beweis", "c", {})};
        c.edit(request);
        auto outcome = generate_draft(request);
        ASSERT_FALSE(outcome.has_value()) << c.what;
        EXPECT_EQ(outcome.error(), c.error) << c.what;
    }
}

}  // namespace
}  // namespace tavrins::drafting
