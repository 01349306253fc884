// The studio commands over a real store: the four that only answer, and the
// publish, whose one review packet a person applies into the registry file.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "runtime/workspace_rows.hpp"
#include "workspace_fixture.hpp"

namespace tavrins::testing {
namespace {

// The two candidate ids that the dry run, the adversarial check and the publish accept. The first
// is what creating from the transcript answers, the second what drafting from the build brief
// answers, and a publish of either stages the same packet.
constexpr std::string_view kCandidate = "studio-candidate:interview-to-user-stories.idrena-sample.v1";
constexpr std::string_view kBriefCandidate = "studio-build-brief-candidate:BB-FIXTURE-001";
// The packet id does not depend on the workspace or the candidate. A second publish therefore
// meets the row of the first, which is what the conflict and restage steps below build on.
constexpr std::string_view kPacket = "packet-studio-publish-idrena-sample-v1";
constexpr std::string_view kRecordPath = "personal-registry/tavrins/tavrin-transcript-to-stories.json";

// Gives each test two workspaces with their own source folders. Two are needed because a packet
// staged from ws1 must be refused when ws2 publishes.
class StudioCommands : public WorkspaceFixture {
protected:
    void SetUp() override {
        WorkspaceFixture::SetUp();
        for (const char* id : {"ws1", "ws2"}) {
            const auto source = folder(id);
            write_file(source / "notes.txt", "Akte\n");
            const auto created = run("workspace_create", fmt::format(R"(["{}","Matter","{}"])", id, source.string()));
            ASSERT_TRUE(created.resolved) << created.json();
        }
    }

    // A call with `req` as its one argument.
    Outcome run(std::string name, std::string_view req) {
        // The text of req is pasted in as it is and must be valid JSON by itself: ["ws1"] becomes
        // {"req":["ws1"]}. Doubled braces in the format string stand for single ones.
        return call(std::move(name), fmt::format(R"({{"req":{}}})", req));
    }
    // The answer as {"resolved": …} or {"rejected": …}, as the front doors send it.
    std::string invoke(std::string name, std::string_view req) {
        const auto out = run(std::move(name), req);
        return fmt::format(R"({{"{}":{}}})", out.resolved ? "resolved" : "rejected", out.json());
    }
    static std::string rejected(std::string_view value) { return fmt::format(R"({{"rejected":{}}})", value); }

    std::string publish_req(std::string_view workspace, std::string_view changelog = "\"First publish\"",
                            std::string_view candidate = kCandidate) {
        return fmt::format(
            R"({{"workspaceId":"{}","candidateId":"{}","dryRunId":"studio-dry-run:interview-to-user-stories.idrena-sample.v1",)"
            R"("adversarialCheckId":"studio-adversarial:interview-to-user-stories.idrena-sample.v1",)"
            R"("humanSignoffId":"human-signoff:local-reviewer","capabilityGrantId":"capability-grant:personal-registry",)"
            R"("changelog":{}}})",
            workspace, candidate, changelog);
    }

    // Flattens five columns of each packet into one string, with a bar after each value. An empty
    // table gives an empty string, and a NULL reads as an empty value. As created_at and the
    // payload are included, a restaged packet shows up as a difference even though its id stays
    // the same.
    std::string packets_snapshot() const {
        auto rows = runtime_->store_database.fetch_all(
            "SELECT review_packet_id, workspace_id, status, created_at, payload_json FROM review_packets");
        std::string out;
        for (const auto& row : *rows) {
            for (int i = 0; i < 5; ++i) out += row.text(i).value_or("") + "|";
        }
        return out;
    }
    fs::path record_file(std::string_view workspace) const {
        return workspace_root(workspace) / "source" / kRecordPath;
    }
};

TEST_F(StudioCommands, CreateCarriesTheWholeSampleInDeclaredKeyOrder) {
    // The four requests must all get the same answer: an object without the optional artifact, one
    // with it set to null, an array with both values and an array that stops after the first. An
    // absent trailing value is thus allowed, while the empty array is refused in the test of
    // refusals.
    for (const std::string req : {R"({"workspaceId":"ws1"})", R"({"workspaceId":"ws1","transcriptArtifactId":null})",
                                  R"(["ws1","artifact:transcript/idrena-2026-06"])", R"(["ws1"])"}) {
        const auto out = run("studio_create_from_transcript", req);
        ASSERT_TRUE(out.resolved) << req << " " << out.json();
        // ordered_json keeps the keys in the order they were sent; the plain json type would sort
        // them and hide a change of order.
        const auto answer = nlohmann::ordered_json::parse(out.json());
        EXPECT_EQ(answer.at("uiState"), "needsReview");
        const auto& candidate = answer.at("candidate");
        std::vector<std::string> keys;
        for (const auto& [key, _] : candidate.items()) keys.push_back(key);
        EXPECT_EQ(keys, (std::vector<std::string>{"workspaceId",
                                                  "candidateId",
                                                  "fixtureId",
                                                  "sourceArtifactId",
                                                  "sourceName",
                                                  "sourceKind",
                                                  "durationMinutes",
                                                  "contentHash",
                                                  "retentionClass",
                                                  "egress",
                                                  "mutationPolicy",
                                                  "scopedGrant",
                                                  "reviewPacketRequiredOnAccept",
                                                  "transcriptSegments",
                                                  "userStories",
                                                  "taskProposals",
                                                  "openQuestions",
                                                  "featureCandidates",
                                                  "buildBrief",
                                                  "unsupportedAssumptionFindings",
                                                  "provenanceRefs"}));
        EXPECT_EQ(candidate.at("workspaceId"), "ws1");
        EXPECT_EQ(candidate.at("candidateId"), kCandidate);
        EXPECT_EQ(candidate.at("durationMinutes"), 106);
        for (const auto& [list, size] : {std::pair{"transcriptSegments", 5u},
                                         {"userStories", 3u},
                                         {"taskProposals", 3u},
                                         {"openQuestions", 3u},
                                         {"featureCandidates", 3u}}) {
            EXPECT_EQ(candidate.at(list).size(), size) << list;
        }
        EXPECT_EQ(candidate.at("userStories")[0].at("openQuestionIds"), nlohmann::json::array());
        EXPECT_EQ(candidate.at("featureCandidates")[2].at("sourceStoryIds"), nlohmann::json::array());
        EXPECT_EQ(candidate.at("openQuestions")[2].at("answerOptions")[2], "Needs BRAK/DAV confirmation");
        EXPECT_EQ(candidate.at("buildBrief").at("handoffBundle").at("provenanceRefs"), candidate.at("provenanceRefs"));
        EXPECT_EQ(
            candidate.at("unsupportedAssumptionFindings"),
            nlohmann::ordered_json::parse(
                R"([{"id":"ASSUMPTION-FIXTURE-001","claim":"All detected deadlines can be written directly to the user's calendar.","finding":"connector writeback requires review and a scoped grant","evidenceSegmentIds":["seg-001"]},)"
                R"({"id":"ASSUMPTION-FIXTURE-002","claim":"The beA retention period is exactly three months for every message type.","finding":"retention period is ambiguous and needs an open question","evidenceSegmentIds":["seg-005"]}])"));
    }
}

TEST_F(StudioCommands, DraftFromTheBriefOnTheSelfServePath) {
    // The whole answer is compared as text, so a change in key order, spacing or wording fails.
    // The candidate id in it is the build brief candidate that the later commands take, and
    // agent_self_serve is the one authoring path here that gets through: concierge_expert is
    // refused as gateBlocked below.
    EXPECT_EQ(
        invoke("studio_draft_from_build_brief", R"(["ws1","BB-FIXTURE-001","agent_self_serve"])"),
        R"({"resolved":{"draft":{"workspaceId":"ws1","candidateId":"studio-build-brief-candidate:BB-FIXTURE-001",)"
        R"("buildBriefId":"BB-FIXTURE-001","selectedFeatureCandidateId":"FC-FIXTURE-001",)"
        R"("title":"Agent draft: Fristen-Cockpit for hearings and compensation deadlines",)"
        R"("goal":"Highest irreversible-risk work: missed hearings or the 15-month compensation deadline cause direct harm, and the fixture has multiple anchored Idrena segments.",)"
        R"("authoringPath":"agent_self_serve","owner":"local-device","draftVersion":"0.1.0",)"
        R"("mutationPolicy":"proposal_only_no_canonical_write","sourceStoryIds":["US-FIXTURE-001","US-FIXTURE-003"],)"
        R"("evidenceSegmentIds":["seg-001","seg-003","seg-004"],"answeredQuestionIds":["OQ-FIXTURE-001"],)"
        R"("inputNames":["build_brief","source_stories","linked_evidence","answered_open_questions"],)"
        R"("stepTitles":["Load bounded Build Brief","Draft tavrin steps from selected feature","Run dry-run and adversarial checks","Stage publish Review packet after human sign-off"],)"
        R"("capabilityLabels":["local Studio authoring","dry-run only before publish","personal registry staging after approval"],)"
        R"("outputNames":["draft_tavrin_candidate","review_packet_ready_publish_request"],)"
        R"("dryRunRequired":true,"adversarialCheckRequired":true,"humanSignoffRequired":true,)"
        R"("reviewPacketRequiredOnAccept":true},"uiState":"needsReview"}})");
}

TEST_F(StudioCommands, DryRunAndAdversarialCheckGiveTheFixedAnswersForEitherCandidate) {
    // Creating the workspaces may already have left events, so the comparison is with the state
    // before the commands and not with an empty list.
    const auto events_before = events();
    for (const auto candidate : {kCandidate, kBriefCandidate}) {
        // The unknown field x must be ignored. The request names ws2 and the check below ws1, yet
        // neither answer mentions a workspace; only the candidate id differs between the two
        // rounds of the loop.
        EXPECT_EQ(
            invoke("studio_dry_run", fmt::format(R"({{"workspaceId":"ws2","candidateId":"{}","x":[1]}})", candidate)),
            fmt::format(
                R"({{"resolved":{{"candidateId":"{}","runId":"studio-dry-run:interview-to-user-stories.idrena-sample.v1",)"
                R"("mode":"DryRun","packetPolicy":{{"mayEmitReviewPacket":true,"mayApplyReviewPacket":false}},"checks":[)"
                R"({{"id":"evidence-coverage","label":"Evidence coverage","status":"passed","detail":"3 stories and 3 feature candidates have transcript evidence.","evidenceRefs":["seg-001","seg-002","seg-003","seg-004"]}},)"
                R"({{"id":"schema-validity","label":"Schema validity","status":"passed","detail":"Fixture schema, local-only retention, and provenance links validated.","evidenceRefs":["interview-to-user-stories.idrena-sample.v1"]}},)"
                R"({{"id":"unsupported-claims","label":"Unsupported claims","status":"blocked","detail":"2 unsupported assumption seed(s) remain review findings.","evidenceRefs":["ASSUMPTION-FIXTURE-001","ASSUMPTION-FIXTURE-002"]}},)"
                R"({{"id":"write-access","label":"Write access","status":"blocked","detail":"Dry run uses packet_policy.may_apply_review_packet=false; Apply remains unreachable.","evidenceRefs":["DryRunCannotApplyReviewPacket"]}}],)"
                R"("mutationSummary":"sandbox_only_no_task_context_registry_or_canonical_write","publishBlocked":true,)"
                R"("guardRef":"DryRunCannotApplyReviewPacket","uiState":"needsReview"}}}})",
                candidate));
        // The tail shared by the six scores. It is an argument and not a format string, so its
        // text needs no doubled braces; the template supplies the braces around it.
        const std::string score =
            R"("rationale":"US-FIXTURE-002 is grounded but remains badge-only until dry-run checks and human sign-off complete.","evidenceSegmentIds":["seg-002"])";
        // The numbered placeholders let one argument appear many times: {0} is the candidate once
        // and {1} the shared tail in each of the six scores. fmt does not allow numbered and plain
        // placeholders in the same string.
        EXPECT_EQ(
            invoke("studio_adversarial_check", fmt::format(R"(["ws1","{}"])", candidate)),
            fmt::format(
                R"({{"resolved":{{"candidateId":"{0}","rubricId":"rubric-invest-deterministic","rubricVersion":"1.0.0",)"
                R"("rubricFamily":"INVEST","qualityBadge":"NeedsReview","badgeEffect":"BadgeOnly","criterionScores":[)"
                R"({{"criterionId":"independent","scorePercent":85,{1}}},{{"criterionId":"negotiable","scorePercent":70,{1}}},)"
                R"({{"criterionId":"valuable","scorePercent":85,{1}}},{{"criterionId":"estimable","scorePercent":70,{1}}},)"
                R"({{"criterionId":"small","scorePercent":75,{1}}},{{"criterionId":"testable","scorePercent":85,{1}}}],"findings":[)"
                R"({{"id":"ASSUMPTION-FIXTURE-001","category":"unsupported_assumption","severity":"major","status":"blocked","detail":"connector writeback requires review and a scoped grant","evidenceRefs":["seg-001"]}},)"
                R"({{"id":"weak-evidence-d13","category":"weak_evidence","severity":"minor","status":"needs_review","detail":"beA retention warning remains remembered, not authoritative.","evidenceRefs":["seg-005"]}},)"
                R"({{"id":"ambiguity-d13","category":"ambiguity","severity":"major","status":"gap_open_question","detail":"Compensation deadline trigger and counting rule require explicit confirmation.","evidenceRefs":["OQ-FIXTURE-001","seg-003","seg-004"]}},)"
                R"({{"id":"missing-approval-d13","category":"missing_approval","severity":"major","status":"human_signoff_required","detail":"A deterministic pass is not approval; human sign-off is still required.","evidenceRefs":["BB-FIXTURE-001"]}}],)"
                R"("humanSignoffRequired":true,"autoApproved":false,"publishBlocked":true,"uiState":"needsReview"}}}})",
                candidate, score));
    }
    // Answering writes nothing and tells nobody.
    EXPECT_EQ(packets_snapshot(), "");
    EXPECT_EQ(events(), events_before);
}

// The cases show the order of the checks. A request that cannot be read fails first with a text;
// then an unknown workspace, brief or candidate gives notFound; the gates come last. For example
// ["ws1","bb-fixture-001","x"] has a wrong brief and a wrong authoring path and answers notFound,
// while the correct brief with a wrong path answers gateBlocked.
TEST_F(StudioCommands, RefusalsComeInOrderAndWriteNothing) {
    struct Case {
        const char* command;
        std::string req;
        std::string answer;  // a reader text after the prefix, or an error object
    };
    // Ids must match exactly: a trailing space or another letter case is enough for a refusal. In
    // a publish array the nulls count as elements, so six values fail on length, while seven with
    // nulls are read and only stopped by the gate. In the last case the ids are right and the
    // changelog decides: a space, U+3000 and a tab together count as blank, so blankness covers
    // more than ASCII spaces.
    const std::vector<Case> cases{
        {"studio_create_from_transcript", "[]",
         "invalid length 0, expected struct StudioCreateFromTranscriptReq with 2 elements"},
        {"studio_create_from_transcript", R"(["ws1","a","b"])", "invalid length 3, expected fewer elements in array"},
        {"studio_create_from_transcript", R"({"workspace_id":"ws1"})", "missing field `workspaceId`"},
        {"studio_draft_from_build_brief", R"({"workspaceId":"ws1","buildBriefId":"BB-FIXTURE-001"})",
         "missing field `authoringPath`"},
        {"studio_publish_to_personal_registry", R"(["ws1","c",null,null,null,null])",
         "invalid length 6, expected struct StudioPublishToPersonalRegistryReq with 7 elements"},
        {"studio_create_from_transcript", R"({"workspaceId":"nope","transcriptArtifactId":"x"})",
         R"({"kind":"notFound"})"},
        {"studio_create_from_transcript",
         R"({"workspaceId":"ws1","transcriptArtifactId":"artifact:transcript/idrena-2026-06 "})",
         R"({"kind":"notFound"})"},
        {"studio_draft_from_build_brief", R"(["nope","bb","x"])", R"({"kind":"notFound"})"},
        {"studio_draft_from_build_brief", R"(["ws1","bb-fixture-001","x"])", R"({"kind":"notFound"})"},
        {"studio_draft_from_build_brief", R"(["ws1","BB-FIXTURE-001","Agent_self_serve"])",
         R"({"kind":"gateBlocked"})"},
        {"studio_draft_from_build_brief", R"(["ws1","BB-FIXTURE-001","concierge_expert"])",
         R"({"kind":"gateBlocked"})"},
        {"studio_dry_run", R"(["nope","x"])", R"({"kind":"notFound"})"},
        {"studio_dry_run", fmt::format(R"(["ws1","{} "])", kCandidate), R"({"kind":"notFound"})"},
        {"studio_adversarial_check", R"(["ws1","studio-candidate:BB-FIXTURE-001"])", R"({"kind":"notFound"})"},
        {"studio_publish_to_personal_registry", R"(["nope","x",null,null,null,null,""])", R"({"kind":"notFound"})"},
        {"studio_publish_to_personal_registry", R"(["ws1","x",null,null,null,null,"c"])", R"({"kind":"notFound"})"},
        {"studio_publish_to_personal_registry", fmt::format(R"(["ws1","{}",null,null,null,null,"c"])", kCandidate),
         R"({"kind":"gateBlocked"})"},
        {"studio_publish_to_personal_registry", publish_req("ws1", "\" \\u3000\\t\""), R"({"kind":"gateBlocked"})"},
    };
    const auto events_before = events();
    for (const auto& c : cases) {
        const auto out = run(c.command, c.req);
        EXPECT_FALSE(out.resolved) << c.command << " " << c.req;
        // The first character tells the two kinds apart: an error object is compared whole, while
        // a reader text is first put behind the common prefix naming the command.
        if (c.answer.starts_with("{")) {
            EXPECT_EQ(out.json(), c.answer) << c.req;
        } else {
            ASSERT_TRUE(out.value.is_string()) << out.json();
            EXPECT_EQ(out.value.as_string(),
                      fmt::format("invalid args `req` for command `{}`: {}", c.command, c.answer));
        }
    }
    // A publish whose ids differ from the fixed ones by letter case is refused as well.
    std::string shouting = publish_req("ws1");
    // 14 is the length of studio-dry-run, and the first hit is the value of dryRunId, as the
    // workspace and candidate ids before it do not contain that text. Only one letter differs,
    // which shows that the gate compares case.
    shouting.replace(shouting.find("studio-dry-run"), 14, "Studio-dry-run");
    EXPECT_EQ(invoke("studio_publish_to_personal_registry", shouting), rejected(R"({"kind":"gateBlocked"})"));
    EXPECT_EQ(packets_snapshot(), "");
    EXPECT_EQ(events(), events_before);
}

TEST_F(StudioCommands, PublishStagesOnePacketThatApplyTurnsIntoTheRecordFile) {
    // The text crosses several escaping rules: leading spaces that must survive, a quote, a
    // backslash, a tab, a control character without a short escape in JSON, and a letter outside
    // ASCII.
    const std::string changelog = R"("  Quote \" back \\ tab \t bell \u0007 umlaut \u00e4")";
    const auto out = run("studio_publish_to_personal_registry", publish_req("ws1", changelog, kBriefCandidate));
    ASSERT_TRUE(out.resolved) << out.json();
    const std::string sent = "  Quote \" back \\ tab \t bell \a umlaut \xc3\xa4";
    const std::string record =
        R"({"adversarialCheckId":"studio-adversarial:interview-to-user-stories.idrena-sample.v1",)"
        R"("candidateId":"studio-build-brief-candidate:BB-FIXTURE-001",)"
        R"("capabilityGrantId":"capability-grant:personal-registry",)"
        "\"changelog\":\"  Quote \\\" back \\\\ tab \\t bell \\u0007 umlaut \xc3\xa4\","
        R"("dryRunId":"studio-dry-run:interview-to-user-stories.idrena-sample.v1",)"
        R"("humanSignoffId":"human-signoff:local-reviewer","owner":"local-device",)"
        R"("publishState":"review_packet_required","registryScope":"personal",)"
        R"("rollbackRef":"personal-registry://tavrin-transcript-to-stories/previous-or-remove",)"
        R"("tavrinId":"tavrin-transcript-to-stories","version":"1.0.0"})";
    const auto answer = nlohmann::ordered_json::parse(out.json());
    EXPECT_EQ(answer.at("changelog"), sent);
    EXPECT_EQ(answer.at("reviewPacketId"), kPacket);
    // The answer gives the version as three numbers, while the record holds the string 1.0.0; the
    // dump also fixes the key order.
    EXPECT_EQ(answer.at("tavrin").dump(),
              R"({"tavrinId":"tavrin-transcript-to-stories","version":{"major":1,"minor":0,"patch":0}})");
    EXPECT_EQ(answer.at("checks").size(), 5u);
    EXPECT_EQ(answer.at("checks")[0].at("detail"),
              "studio-dry-run:interview-to-user-stories.idrena-sample.v1 completed with Apply disabled and no "
              "registry write.");
    EXPECT_EQ(answer.at("checks")[4].at("evidenceRefs")[0], "tavrin-transcript-to-stories@1.0.0");

    const std::string checkpoint = runtime::load_workspace_row(*runtime_, "ws1")->current_checkpoint_id;
    // The comparisons are done in SQL and come back as 0 or 1. The two timestamps must be equal,
    // as for a fresh packet, and NOT GLOB '*[^0-9]*' holds when created_at has no character other
    // than a digit.
    auto row = runtime_->store_database.fetch_one(
        "SELECT workspace_id, source_kind, status, schema_version, "
        "created_at = updated_at AND created_at NOT GLOB '*[^0-9]*', thread_id IS NULL, base_checkpoint_id IS NULL, "
        "payload_json FROM review_packets WHERE review_packet_id = ?1",
        {std::string(kPacket)});
    ASSERT_TRUE(row.has_value());
    const auto& r = *row;
    EXPECT_EQ(r.text(0).value(), "ws1");
    EXPECT_EQ(r.text(1).value(), "studio_publish");
    EXPECT_EQ(r.text(2).value(), "ready_for_review");
    // Column 3 is the schema version and must be 3; columns 4 to 6 are conditions and must be 1.
    // The last of them says that the base_checkpoint_id column is NULL, although the payload below
    // names a baseCheckpointId.
    for (int i = 3; i < 7; ++i) EXPECT_EQ(r.integer(i).value(), i == 3 ? 3 : 1) << i;
    // The record is itself JSON text and travels as a string inside the payload, so it is escaped
    // a second time: its \t becomes \\t. The arguments of dump ask for compact output and leave
    // characters outside ASCII unescaped.
    const std::string escaped_record = nlohmann::json(record).dump(-1, ' ', false);
    EXPECT_EQ(
        r.text(7).value(),
        fmt::format(
            R"({{"baseCheckpointId":"{}","proposal":{{"kind":"patchSet","patches":[{{"path":"{}","beforeHash":"tavrins-aa06:missing","newText":{}}}],"structured_writes":[]}},)"
            R"("groupedChanges":[{{"id":"group-studio-publish-personal-registry","title":"Publish tavrin to personal registry","summary":"Review personal registry publish for tavrin-transcript-to-stories 1.0.0 before Apply","changeCount":1,"targets":["{}"]}}],"checks":[)"
            R"({{"name":"Dry-run gate","status":"passed","detail":"studio-dry-run:interview-to-user-stories.idrena-sample.v1 completed with Apply disabled and no registry write."}},)"
            R"({{"name":"Adversarial check gate","status":"passed","detail":"L-05-style deterministic adversarial evidence is present; rubric remains badge-only."}},)"
            R"({{"name":"Human sign-off gate","status":"passed","detail":"Local reviewer sign-off is present before personal registry publish."}},)"
            R"({{"name":"Capability grant gate","status":"passed","detail":"Personal registry publish capability grant is present."}},)"
            R"({{"name":"TavrinPublishRequest::validate","status":"passed","detail":"Approved tavrin, version pin, checkpoint refs, audit refs, and material output approval policy validated."}}],)"
            R"("conflicts":[],"approvals":[],"lastApply":null}})",
            checkpoint, kRecordPath, escaped_record, kRecordPath));

    // Listed for review, refused from another workspace, replaced by a restage from its own.
    const auto listed = nlohmann::json::parse(run("review_packet_list", R"({"unitOfWork":"ws1"})").json());
    ASSERT_EQ(listed.at("packets").size(), 1u);
    EXPECT_EQ(listed.at("packets")[0].at("sourceKind"), "studio_publish");
    // Serves twice: the refusal from ws2 must leave it unchanged, the restage from ws1 must not.
    const auto first = packets_snapshot();
    EXPECT_EQ(invoke("studio_publish_to_personal_registry", publish_req("ws2")), rejected(R"({"kind":"conflict"})"));
    EXPECT_EQ(packets_snapshot(), first);
    // This restage uses the default changelog and candidate, so the payload differs from the first
    // one even if the clock has not moved.
    ASSERT_TRUE(run("studio_publish_to_personal_registry", publish_req("ws1")).resolved);
    EXPECT_NE(packets_snapshot(), first);

    // With no group named, the packet's single group is applied, as the file read next shows.
    const auto applied = run("review_packet_apply", fmt::format(R"({{"packetId":"{}","groupIds":[]}})", kPacket));
    ASSERT_TRUE(applied.resolved) << applied.json();
    const auto file = nlohmann::ordered_json::parse(read_file(record_file("ws1")));
    // First publish comes from the restage; the quoted text of the first staging would mean that
    // the older payload had been kept.
    EXPECT_EQ(file.at("changelog"), "First publish");
    EXPECT_EQ(file.at("tavrinId"), "tavrin-transcript-to-stories");

    // After its apply the packet is settled: a new publish is refused and changes nothing.
    const auto settled = packets_snapshot();
    // The same request from the same workspace succeeded before the apply, so the settled packet
    // alone causes the conflict.
    EXPECT_EQ(invoke("studio_publish_to_personal_registry", publish_req("ws1")), rejected(R"({"kind":"conflict"})"));
    EXPECT_EQ(packets_snapshot(), settled);
}

}  // namespace
}  // namespace tavrins::testing
