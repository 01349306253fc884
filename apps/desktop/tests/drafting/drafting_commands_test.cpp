/*
 * Drives the draft_generate and draft_validate_form commands as JSON text and compares the answers
 * with literal JSON, refusal objects or single fields. One base request, assembled from string
 * fragments, underlies the tests. The generate tests patch fragments of it, while the validate
 * tests first run draft_generate on it with other sections, then feed the resulting artifact back,
 * often edited by text replacement. These edits match exact substrings, so the spacing and field
 * order of the literals matter. Several tests also check that the commands leave no row in
 * review_packets.
 */
#include <map>

#include <fmt/format.h>

#include "matter_workspace.hpp"

namespace tavrins::testing {
namespace {

// Two members of the request object without its outer braces, so request_json can splice them in.
// One chunk belongs to ws1 and one to another workspace, which lets a single request show both a
// kept and a dropped citation.
constexpr std::string_view kSources =
    R"("sourceChunks":[{"citationId":"chunk-other-workspace","workspaceId":"workspace-other","contentHash":"blake3:chunk-other"},)"
    R"({"citationId":"chunk-in-scope","workspaceId":"ws1","contentHash":"blake3:chunk-in-scope"}],)"
    R"("sourceDocuments":[{"documentId":"source-doc-1","contentHash":"blake3:source-doc-1-before"}])";

// Chosen to raise each open-fact reason: both sections request the out-of-scope chunk, and
// antraege adds two unfilled slots and an uncited statute claim. generated_artifact searches for
// this text verbatim, so it has to reach the request unaltered.
constexpr std::string_view kSections =
    R"([{"sectionId":"sachverhalt","text":"Tatsachen","requirement":"r1","requestedCitations":["chunk-in-scope","chunk-other-workspace"],"containsUncitedStatuteClaim":false},)"
    R"({"sectionId":"antraege","text":"{{Mandant}} gegen {{ Gegner }}","requirement":"r2","requestedCitations":["chunk-other-workspace"],"containsUncitedStatuteClaim":true}])";

// `fields` lands after the sections, just before the closing brace, so a non-empty value must
// begin with its own comma. The odd version "+01.2.03" is deliberate input for the normalisation
// seen in kProvenance.
std::string request_json(std::string_view fields = {}) {
    return fmt::format(
        R"({{"taskType":"schriftsatz","tavrinId":"t-1","tavrinVersion":"+01.2.03","promptVersion":"p-2","modelId":"m-1",)"
        R"("createdAtUnixMillis":1700000000000,{},"sections":{}{}}})",
        kSources, kSections, fields);
}

// The workspace sits beside the request, not inside it, so a test can pair a valid request with an
// unknown workspace.
std::string generate_args(std::string_view request) {
    return fmt::format(R"({{"req":{{"workspaceId":"ws1","request":{}}}}})", request);
}

// Every file below `root` with its bytes.
std::map<std::string, std::string> snapshot_tree(const fs::path& root) {
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        // Keys are relative to the root and directories are skipped, so comparing two snapshots
        // reveals added, removed or changed files but not a new empty directory.
        if (entry.is_regular_file()) files[fs::relative(entry.path(), root).string()] = read_file(entry.path());
    }
    return files;
}

// The provenance expected in the artifact and again in the audit event. Its version is the
// canonical form of the request's "+01.2.03": the plus sign and leading zeros are gone, giving
// "1.2.3".
constexpr std::string_view kProvenance =
    R"({"tavrinId":"t-1","tavrinVersion":"1.2.3","promptVersion":"p-2","modelId":"m-1"})";

class Drafting : public MatterWorkspace {
public:
    // Public because generated_artifact, a free function, runs the command through a fixture
    // reference.
    Outcome generate(std::string_view args) { return call("draft_generate", args); }

protected:
    std::int64_t packet_count() const {
        // count(*) yields one row even for an empty table, so a test that stored nothing reads 0
        // here.
        return runtime_->store_database.fetch_one("SELECT count(*) FROM review_packets")->integer(0).value();
    }
};

TEST_F(Drafting, GenerateGroundsTheSectionsAndWritesNothing) {
    // Files and events are captured before the first call, so the comparisons at the end cover all
    // three calls made in this test.
    const auto before = snapshot_tree(workspace_root("ws1"));
    const auto events_before = events().size();
    const auto first = call("draft_generate", generate_args(request_json()));
    ASSERT_TRUE(first.resolved) << first.json();
    // Traces the base request. The out-of-scope chunk vanishes from the citations and becomes one
    // open fact per section. The slot name is trimmed, so "{{ Gegner }}" is reported as "Gegner"
    // while the section text keeps its spaces. Facts follow section order and, within antraege,
    // run dropped citation, placeholder, statute claim. The artifact id joins tavrinId and
    // promptVersion. Literal braces are doubled for fmt, so four in the source print as two.
    const std::string expected = fmt::format(
        R"({{"artifact":{{"artifactId":"draft:t-1:p-2","workspaceId":"ws1","sections":[)"
        R"({{"sectionId":"sachverhalt","text":"Tatsachen","citations":["chunk-in-scope"],"requirement":"r1","state":"generated"}},)"
        R"({{"sectionId":"antraege","text":"{{{{Mandant}}}} gegen {{{{ Gegner }}}}","citations":[],"requirement":"r2","state":"generated"}}],)"
        R"("openFacts":[{{"sectionId":"sachverhalt","reason":"droppedOutOfScopeCitation","droppedCitations":["chunk-other-workspace"],"missingSlots":[]}},)"
        R"({{"sectionId":"antraege","reason":"droppedOutOfScopeCitation","droppedCitations":["chunk-other-workspace"],"missingSlots":[]}},)"
        R"({{"sectionId":"antraege","reason":"unfilledPlaceholderSlot","droppedCitations":[],"missingSlots":["Mandant","Gegner"]}},)"
        R"({{"sectionId":"antraege","reason":"uncitedStatuteClaim","droppedCitations":[],"missingSlots":[]}}],)"
        R"("provenance":{0},"reviewPacketRequired":true,"canonicalWriteAttempted":false,"localOnly":true}},)"
        R"("sourceHashChecks":[{{"documentId":"source-doc-1","beforeHash":"blake3:source-doc-1-before","afterHash":"blake3:source-doc-1-before"}}],)"
        R"("auditEvent":{{"auditRef":"audit:draft:t-1:p-2","atUnixMillis":1700000000000.0,"provenance":{0},)"
        R"("gateResults":["citations_resolved_in_scope","review_packet_required","no_egress"],"egressAttempted":false}},)"
        R"("reviewPacketRequired":true,"canonicalWriteAttempted":false,"localOnly":true,"uiState":"success"}})",
        kProvenance);
    EXPECT_EQ(first.json(), expected);

    // Ids and times derive from the request, so repeating it has to give the same bytes.
    const auto again = call("draft_generate", generate_args(request_json()));
    EXPECT_EQ(again.json(), first.json());
    // The same request by position instead of by name, with values in the order the named fields
    // have. The two chunks are swapped compared with kSources, so the equal result also shows that
    // their order does not affect the output. fmt::format takes no arguments here and only
    // collapses the doubled braces.
    const std::string as_array = fmt::format(
        R"({{"req":["ws1",["schriftsatz","t-1","+01.2.03","p-2","m-1",1700000000000.0,)"
        R"([["chunk-in-scope","ws1","blake3:chunk-in-scope"],["chunk-other-workspace","workspace-other","blake3:chunk-other"]],)"
        R"([["source-doc-1","blake3:source-doc-1-before"]],)"
        R"([["sachverhalt","Tatsachen","r1",["chunk-in-scope","chunk-other-workspace"],false],)"
        R"(["antraege","{{{{Mandant}}}} gegen {{{{ Gegner }}}}","r2",["chunk-other-workspace"],true]]]]}})");
    EXPECT_EQ(call("draft_generate", as_array).json(), first.json());

    EXPECT_EQ(packet_count(), 0);
    EXPECT_EQ(snapshot_tree(workspace_root("ws1")), before);
    EXPECT_EQ(events().size(), events_before);
}

TEST_F(Drafting, GenerateRefusesInTheOrderOfItsChecks) {
    struct Refusal {
        std::string args;
        std::string error;
    };
    // Replaces the first match in a fresh base request. The pattern must exist, because replace
    // throws std::out_of_range when find returns npos.
    const auto with = [](std::string_view from, std::string_view to) {
        std::string r = request_json();
        r.replace(r.find(from), from.size(), to);
        return r;
    };
    // The first case has both an unknown workspace and a changed document id, and notFound wins.
    // Patterns ending in a quote hit the documentId and skip "blake3:source-doc-1-before". Writing
    // "WS1" leaves no chunk in ws1, as the match is case-sensitive. The version needs three parts,
    // and 4294967296 is 2^32, one past the largest 32-bit unsigned value. The time must be whole,
    // and 18446744073709551616 is 2^64. In the last case, a rubrum with empty text precedes
    // "Beweis", yet the refusal names only "Beweis".
    const std::vector<Refusal> cases = {
        {R"({"req":{"workspaceId":"nope","request":)" + with("source-doc-1\"", "other\"") + "}}",
         R"({"kind":"notFound"})"},
        {generate_args(with("source-doc-1\"", "source-doc-2\"")), R"({"kind":"gateBlocked"})"},
        {generate_args(with("\"workspaceId\":\"ws1\"", "\"workspaceId\":\"WS1\"")), R"({"kind":"gateBlocked"})"},
        {generate_args(with("+01.2.03", "1.2")), R"({"kind":"gateBlocked"})"},
        {generate_args(with("+01.2.03", "1.2.4294967296")), R"({"kind":"gateBlocked"})"},
        {generate_args(with("1700000000000", "1700000000000.5")), R"({"kind":"gateBlocked"})"},
        {generate_args(with("1700000000000", "18446744073709551616")), R"({"kind":"gateBlocked"})"},
        {generate_args(with("\"schriftsatz\"", "\"Schriftsatz\"")),
         R"({"kind":"draftGeneration","message":{"kind":"unsupportedTaskType","value":"Schriftsatz"}})"},
        {generate_args(with("\"m-1\"", "\"   \"")),
         R"({"kind":"draftGeneration","message":{"kind":"missingModelId"}})"},
        {generate_args(with("{\"sectionId\":\"antraege\"",
                            "{\"sectionId\":\"rubrum\",\"text\":\"\",\"requirement\":\"\",\"requestedCitations\":[],"
                            "\"containsUncitedStatuteClaim\":false},{\"sectionId\":\"Beweis\"")),
         R"({"kind":"draftGeneration","message":{"kind":"unknownSectionSpec","value":"Beweis"}})"},
    };
    for (const auto& c : cases) {
        const auto out = call("draft_generate", c.args);
        EXPECT_FALSE(out.resolved) << c.args;
        EXPECT_EQ(out.json(), c.error) << c.args;
    }
    EXPECT_EQ(packet_count(), 0);
}

TEST_F(Drafting, TimesAreWholeMillisecondsWithinTwoTo63) {
    struct TimeCase {
        std::string_view sent;
        std::string_view back;
    };
    // Both ends are inclusive: 9223372036854775808 is 2^63 and still resolves. Values come back as
    // doubles, hence "-5.0" for -5 and the exponent form for large ones.
    for (const auto& c : std::vector<TimeCase>{{"9223372036854775808", "9.223372036854776e18"},
                                               {"-9223372036854775808", "-9.223372036854776e18"},
                                               {"-5", "-5.0"}}) {
        std::string r = request_json();
        // 13 is the length of "1700000000000", the base request's time.
        r.replace(r.find("1700000000000"), 13, c.sent);
        const auto out = call("draft_generate", generate_args(r));
        ASSERT_TRUE(out.resolved) << out.json();
        // The comma in the pattern ends the number, so a longer value with the same leading digits
        // would not match.
        EXPECT_NE(out.json().find(fmt::format(R"("atUnixMillis":{},)", c.back)), std::string::npos) << out.json();
    }
}

// A generated artifact covering the five filled sections the gate looks for.
std::string generated_artifact(Drafting& fixture, std::string_view extra_sections = {}) {
    std::string r = request_json();
    // Each section is grounded differently: rubrum and antraege keep a citation, unterschrift gets
    // an open fact for its uncited claim, and sachverhalt gets one for its dropped citation.
    // wuerdigung has neither.
    const std::string sections = fmt::format(
        R"([{{"sectionId":"rubrum","text":"Parteien","requirement":"","requestedCitations":["chunk-in-scope"],"containsUncitedStatuteClaim":false}},)"
        R"({{"sectionId":"antraege","text":"Antrag","requirement":"","requestedCitations":["chunk-in-scope"],"containsUncitedStatuteClaim":false}},)"
        R"({{"sectionId":"unterschrift","text":"RA","requirement":"","requestedCitations":[],"containsUncitedStatuteClaim":true}},)"
        R"({{"sectionId":"sachverhalt","text":"Tatsachen","requirement":"","requestedCitations":["chunk-other-workspace"],"containsUncitedStatuteClaim":false}},)"
        R"({{"sectionId":"wuerdigung","text":"Recht","requirement":"","requestedCitations":[],"containsUncitedStatuteClaim":false}}{}])",
        extra_sections);
    r.replace(r.find(kSections), kSections.size(), sections);
    const auto out = fixture.generate(generate_args(r));
    // Malformed requests are answered with a bare string, so the value is checked to be an object
    // before the lookup. If generation fails, "null" is passed on and the calling test fails on
    // its own expectations. gtest's ASSERT macros cannot be used in a function that returns a
    // value.
    const auto* artifact = out.value.is_object() ? out.value.find("artifact") : nullptr;
    return artifact != nullptr ? wire::to_compact_json(*artifact) : std::string("null");
}

// `flags` is a bare member list placed inside the context braces, whereas `outputs` and `artifact`
// must be complete JSON values. The defaults describe a context that passes the gates.
std::string validate_args(
    std::string_view artifact, std::string_view outputs = "[]", std::string_view workspace = "ws1",
    std::string_view flags = R"("efilingReady":true,"kschgDeadlineChecked":true,"arbggCostRuleChecked":true)") {
    return fmt::format(R"({{"req":{{"workspaceId":"{}","artifact":{},"context":{{{},"criticalOutputs":{}}}}}}})",
                       workspace, artifact, flags, outputs);
}

TEST_F(Drafting, ValidateFormPassesAGeneratedDraft) {
    // Evidence coverage passes although unterschrift and sachverhalt carry no citation, because
    // each has an open fact explaining the gap.
    const auto out = call("draft_validate_form", validate_args(generated_artifact(*this)));
    ASSERT_TRUE(out.resolved) << out.json();
    EXPECT_EQ(
        out.json(),
        R"({"items":[{"gateId":"rubrum_complete","severity":"info","slot":"rubrum","message":"Rubrum must identify parties and court."},)"
        R"({"gateId":"antrag_bestimmt","severity":"info","slot":"antraege","message":"Applications must be determinate before export."},)"
        R"({"gateId":"signatur_present","severity":"info","slot":"unterschrift","message":"Signature section is required before export."},)"
        R"({"gateId":"efiling_form","severity":"info","slot":null,"message":"Electronic filing form is ready."},)"
        R"({"gateId":"kschg_frist","severity":"info","slot":"deadline_rules","message":"KSchG deadline rule must be checked for deadline-bound drafts."},)"
        R"({"gateId":"arbgg_cost_rule","severity":"info","slot":"cost_rules","message":"ArbGG cost rule must be checked before export."},)"
        R"({"gateId":"facts_vs_law_separated","severity":"info","slot":null,"message":"Fact basis and legal argument must be separate sections."},)"
        R"({"gateId":"evidence_coverage","severity":"info","slot":null,"message":"All present statute sections have citations or explicit OpenFacts."}],)"
        R"("exportAllowed":true,"uiState":"success"})");
}

TEST_F(Drafting, ValidateFormBlocksUncoveredStatuteSections) {
    std::string artifact = generated_artifact(*this);
    // Drop every citation and open fact: the five present statute sections
    // lose their ground; "briefkopf" stays absent and unchecked.
    for (const auto* cited : {R"("citations":["chunk-in-scope"])"}) {
        // The replacement no longer contains the search text, so restarting from the beginning
        // still ends once the last citation is gone.
        for (auto at = artifact.find(cited); at != std::string::npos; at = artifact.find(cited)) {
            artifact.replace(at, std::string_view(cited).size(), R"("citations":[])");
        }
    }
    const auto facts = artifact.find(R"("openFacts":[)");
    // Open facts contain nested arrays, so the first "]" would cut too early. The end is found by
    // the bracket right before "provenance", and the +1 includes that bracket in the replaced
    // span.
    artifact.replace(facts, artifact.find(R"(],"provenance")") + 1 - facts, R"("openFacts":[])");
    const auto out = call("draft_validate_form", validate_args(artifact));
    ASSERT_TRUE(out.resolved) << out.json();
    const auto& items = out.value.find("items")->as_array();
    std::vector<std::string> blocked;
    for (const auto& item : items) {
        if (item.find("severity")->as_string() == "block") blocked.push_back(item.find("slot")->as_string());
    }
    // wuerdigung is not listed, though it has neither citation nor open fact. The order is not
    // that of the artifact, where unterschrift comes before sachverhalt.
    EXPECT_EQ(blocked, (std::vector<std::string>{"rubrum", "antraege", "sachverhalt", "unterschrift"}));
    EXPECT_EQ(*out.value.find("exportAllowed"), wire::Value(false));
}

TEST_F(Drafting, ValidateFormJudgesSurenessAfterNarrowing) {
    const std::string artifact = generated_artifact(*this);
    struct SurenessCase {
        std::string_view kind;
        std::string_view sureness;
        std::string_view outcome;  // the item's severity, or the refusal
    };
    // The bar depends on the kind: 0.9 blocks a date, while 0.7 is enough for text. 1.00000001 is
    // accepted because it rounds to exactly 1 as a 32-bit float, and 1e39 exceeds that type's
    // range. Negative zero counts as within range but too low, so it blocks the item instead of
    // refusing the request.
    const std::vector<SurenessCase> cases = {
        {"date", "0.95", "info"},
        {"date", "0.9", "block"},
        {"text", "0.7", "info"},
        {"currency", "1.00000001", "info"},
        {"text", "-0.0", "block"},
        {"date", "1.5", R"({"kind":"gateBlocked"})"},
        {"date", "-0.1", R"({"kind":"gateBlocked"})"},
        {"date", "null", R"({"kind":"gateBlocked"})"},
        {"date", "1e39", R"({"kind":"gateBlocked"})"},
    };
    for (const auto& c : cases) {
        const std::string output = fmt::format(
            R"([{{"itemId":"o1","kind":"{}","provenanceAnchor":"doc#1","modelSureness":{},"humanChecked":true}}])",
            c.kind, c.sureness);
        const auto out = call("draft_validate_form", validate_args(artifact, output));
        SCOPED_TRACE(fmt::format("{} {}", c.kind, c.sureness));
        // One string serves both outcomes. An unexpected refusal never equals "info" or "block",
        // and an unexpected success never equals the refusal JSON, so either mix-up fails.
        if (!out.resolved) {
            EXPECT_EQ(out.json(), c.outcome);
            continue;
        }
        // The eight form items come first, as the passing test lists them, so index 8 is the item
        // for the single critical output.
        EXPECT_EQ(out.value.find("items")->as_array().at(8).find("severity")->as_string(), c.outcome);
    }
}

TEST_F(Drafting, ValidateFormRefusesForeignOrUnsafeArtifacts) {
    const std::string artifact = generated_artifact(*this);
    std::string written = artifact;
    written.replace(written.find(R"("canonicalWriteAttempted":false)"), 31, R"("canonicalWriteAttempted":true)");
    std::string blank_id = artifact;
    blank_id.replace(blank_id.find(R"("artifactId":"draft:t-1:p-2")"), 28, R"("artifactId":" \u3000")");
    // Built on blank_id and later sent with bad_output, so it carries three faults at once. The
    // other two each give gateBlocked alone, so a forbidden answer shows which check ran first.
    std::string foreign = blank_id;
    foreign.replace(foreign.find(R"("workspaceId":"ws1")"), 19, R"("workspaceId":"ws2")");
    const std::string bad_output =
        R"([{"itemId":"o1","kind":"date","provenanceAnchor":null,"modelSureness":2,"humanChecked":true}])";
    const std::vector<std::pair<std::string, std::string>> cases = {
        {validate_args(artifact, "[]", "nope"), R"({"kind":"notFound"})"},
        // The workspace is compared before the artifact or context is looked at.
        {validate_args(foreign, bad_output), R"({"kind":"forbidden"})"},
        {validate_args(written), R"({"kind":"forbidden"})"},
        {validate_args(blank_id), R"({"kind":"gateBlocked"})"},
        {validate_args(artifact, bad_output), R"({"kind":"gateBlocked"})"},
    };
    for (const auto& [args, error] : cases) {
        const auto out = call("draft_validate_form", args);
        EXPECT_FALSE(out.resolved);
        EXPECT_EQ(out.json(), error) << args;
    }
    EXPECT_EQ(packet_count(), 0);
}

TEST_F(Drafting, MalformedRequestsGetTheReaderText) {
    const std::string prefix = "invalid args `req` for command `draft_generate`: ";
    std::string no_flag = generate_args(request_json());
    // Removes the flag from the first section only, comma included, so the JSON stays well formed
    // and just the field is missing.
    no_flag.replace(no_flag.find(R"(,"containsUncitedStatuteClaim":false)"), 36, "");
    // A struct may be sent as an array, but its length must match exactly: one element and three
    // are both refused where two are expected. The duplicate taskType is appended through
    // `fields`, so it arrives after the sections.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {no_flag, "missing field `containsUncitedStatuteClaim`"},
        {R"({"req":["ws1"]})", "invalid length 1, expected struct DraftGenerateReq with 2 elements"},
        {fmt::format(R"({{"req":["ws1",{},3]}})", request_json()),
         "invalid length 3, expected fewer elements in array"},
        {generate_args(request_json(R"(,"taskType":"schriftsatz")")), "duplicate field `taskType`"},
        {generate_args(request_json().replace(request_json().find("1700000000000"), 13, "\"1\"")),
         "invalid type: string \"1\", expected f64"},
    };
    for (const auto& [args, text] : cases) {
        const auto out = call("draft_generate", args);
        EXPECT_FALSE(out.resolved);
        // These refusals are plain strings, not objects with a "kind". Comparing values instead of
        // JSON text avoids escaping the quotes inside the message.
        EXPECT_EQ(out.value, wire::Value(prefix + text)) << out.json();
    }
}

}  // namespace
}  // namespace tavrins::testing
