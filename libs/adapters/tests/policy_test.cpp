/*
 * Exercises the checks that stand between a request and a harness run: writable roots, consent,
 * agreement between the parts of a run spec, and the conditions for hosted dispatch. Most tests
 * start from a spec that passes, or change one field at a time, so that the refusal named belongs
 * to that change. Where two faults are present at once, the expected text fixes which check
 * answers first. Many refusals are compared through diagnostic_text, so its format matters here
 * too.
 */
#include "tavrins/adapters/policy.hpp"

#include <gtest/gtest.h>

#include "tavrins/adapters/diagnostic.hpp"
#include "tavrins/adapters/hosted.hpp"

namespace tavrins::adapters {
namespace {

TEST(Policy, WriteRoots) {
    // Refused are blank roots, drive prefixes even without a slash, absolute and UNC paths, home
    // paths, and a .. component anywhere with either separator. a/../b is refused although it
    // would resolve to b, so the check goes by components and not by where the path ends up.
    const std::vector<std::string> refused = {"",    "   ", "C:", R"(c:\x)", "/etc",   R"(\\server\share)",
                                              "~",   "~/x", "..", "../a",    "a/../b", R"(a\..\b)",
                                              "a/.."};
    // Two dots count only as a whole component, so ..a and a/..b pass. A drive needs a letter and
    // a colon: C lacks the colon and 1: the letter.
    const std::vector<std::string> accepted = {".", "..a", "a..", "a/..b", "C", "1:"};
    for (const auto& root : refused) {
        HarnessSessionSpec spec{"ws-1", {root}};
        const auto error = check_unit_of_work_path(spec);
        // The next line dereferences the error, so a root wrongly accepted has to end the test
        // here.
        ASSERT_TRUE(error) << root;
        EXPECT_EQ(std::get<WorkspaceClaimError::UnsafeWritableRoot>(error->value).root, root);
    }
    for (const auto& root : accepted) EXPECT_FALSE(check_unit_of_work_path({"ws-1", {root}})) << root;
    // The root . is accepted above, which leaves the blank workspace id as the cause; a lone space
    // counts as missing.
    EXPECT_TRUE(
        std::holds_alternative<WorkspaceClaimError::MissingWorkspace>(check_unit_of_work_path({" ", {"."}})->value));
    HarnessSessionSpec claims{"ws-1", {}, " ", 0, 2};
    EXPECT_TRUE(
        std::holds_alternative<WorkspaceClaimError::MissingRuntimeClaims>(check_unit_of_work_path(claims)->value));
}

TEST(Policy, ConsentOrder) {
    RunConsentRequest desktop{"ws-1", "ws-1", "claude-thread-1", {"pending-desktop-run"}, "Start governed harness run"};
    desktop.target = {ProtocolTarget::ConversationOnly{}};
    auto record = decide_run_consent(desktop);
    ASSERT_TRUE(record);
    EXPECT_FALSE(record->review_packet);

    // Two faults at once, claimed write authority and a blank summary: the answer names the
    // authority, so that check must come before the one on the summary.
    auto claim = desktop;
    claim.direct_write_authority_claimed = true;
    claim.summary = " ";
    EXPECT_EQ(diagnostic_text(decide_run_consent(claim).error()),
              "Blocked { reason: DirectWriteAuthorityClaimed, policy_ref: None }");
    // A unit of work needs a review packet, where the conversation above passed without one. The
    // refusal carries the request's policy_ref, and once a packet is given the consent record
    // hands it back.
    auto unit = desktop;
    unit.target = {ProtocolTarget::UnitOfWork{}};
    unit.policy_ref = "policy://p";
    EXPECT_EQ(diagnostic_text(decide_run_consent(unit).error()),
              R"(Blocked { reason: MissingReviewPacket, policy_ref: Some("policy://p") })");
    unit.review_packet = PacketId{"packet-1"};
    EXPECT_EQ(decide_run_consent(unit)->review_packet, PacketId{"packet-1"});
}

TEST(Policy, RunPolicyAndRegions) {
    StartRunSpec spec;
    spec.run_request.workspace_id = spec.consent.workspace_id = spec.session.workspace_id = "ws-1";
    EXPECT_FALSE(check_run_policy(spec));
    // Ids are compared as written: a trailing space is enough to make a mismatch.
    spec.session.workspace_id = "ws-1 ";
    EXPECT_EQ(diagnostic_text(*check_run_policy(spec)),
              R"(SessionWorkspaceMismatch { session: WorkspaceId("ws-1 "), run_request: WorkspaceId("ws-1") })");
    spec.session.workspace_id = "ws-1";
    // Both floors are equal here, so agreement alone does not pass: an allowlist with no regions
    // is refused in itself.
    spec.residency_floor = spec.run_request.residency_floor = ResidencyFloor{ResidencyFloor::AllowedRegions{}};
    EXPECT_EQ(diagnostic_text(*check_run_policy(spec)), "InvalidResidencyFloor(EmptyRegionAllowlist)");
    // The same two regions in a different order count as a mismatch, so callers must keep the
    // order when copying a floor.
    spec.residency_floor = ResidencyFloor{ResidencyFloor::AllowedRegions{{Region{"eu-1"}, Region{"us-2"}}}};
    spec.run_request.residency_floor = ResidencyFloor{ResidencyFloor::AllowedRegions{{Region{"us-2"}, Region{"eu-1"}}}};
    EXPECT_EQ(diagnostic_text(*check_run_policy(spec)), "ResidencyFloorMismatch");

    EXPECT_FALSE(validate_region_code("eu-west-1"));
    for (const auto* bad : {"EU-1", " eu-1", "eu_1", "eu 1"})
        EXPECT_TRUE(std::holds_alternative<RegionPolicyError::InvalidRegionCode>(validate_region_code(bad)->value))
            << bad;
    // Blank input has its own error, apart from the malformed codes above.
    EXPECT_TRUE(std::holds_alternative<RegionPolicyError::EmptyRegion>(validate_region_code("  ")->value));
}

TEST(Hosted, RefusesBeforeTheTransport) {
    GovernedHarnessController::Config config;
    config.endpoint_id = "endpoint-1";
    config.adapter_id = "hosted";
    GovernedHarnessController wrapper(config, nullptr);  // a refusal never reaches it
    EXPECT_EQ(diagnostic_text(wrapper.cancel_run({"r"}).error()), "UnsupportedOp(CancelRun)");
    StartRunSpec spec;
    // The default spec carries no guard, and that alone is refused; the reason is wrapped as an
    // EndpointRejected naming the configured endpoint.
    EXPECT_EQ(
        diagnostic_text(wrapper.start_run({"t"}, spec).error()),
        R"(Harness(EndpointRejected { endpoint: Some(EndpointId("endpoint-1")), why: "hosted dispatch rejected before transport: HostedGuardMissing" }))");
    EXPECT_EQ(wrapper.adapter_id().value, "hosted");

    HostedDispatchGuard guard;
    guard.selected_retention = RetentionFloor::Standard;
    EXPECT_EQ(diagnostic_text(*check_hosted_dispatch(spec, guard)),
              "RetentionTooWeak { selected: Standard, required: NoTraining }");
    // The guard still offers Standard, which is also weaker than ZeroRetention, yet the refusal is
    // of the floor itself: that check runs before the comparison of strengths.
    spec.retention_floor = RetentionFloor::ZeroRetention;
    EXPECT_EQ(diagnostic_text(*check_hosted_dispatch(spec, guard)),
              "HostedRetentionFloorDenied { required: ZeroRetention }");
    spec.retention_floor = RetentionFloor::NoTraining;
    guard.selected_retention = RetentionFloor::NoTraining;
    // Retention now matches, so the check gets as far as the chunks. The denial brings an audit
    // record for each of the two.
    guard.context_chunks = {{"c-1", std::nullopt, false}, {"c-2", "rule", true}};
    const auto dlp = check_hosted_dispatch(spec, guard);
    EXPECT_EQ(std::get<HostedDispatchRefusal::DlpDenied>(dlp->value).decision.audit_records.size(), 2u);
    // With no chunks left to deny, the model comparison is reached; the guard names no model, so
    // actual ends after the equals sign.
    guard.context_chunks.clear();
    spec.run_request.model_id = "claude-fable-5";
    EXPECT_EQ(diagnostic_text(*check_hosted_dispatch(spec, guard)),
              R"(ProvenanceMismatch { expected: "model=claude-fable-5", actual: "model=" })");

    const ResidencyFloor eu{ResidencyFloor::AllowedRegions{{Region{"eu-1"}}}};
    EXPECT_EQ(diagnostic_text(*check_hosted_residency(eu, {DispatchLocation::HostedRegion{{"us-2"}}})),
              R"(RegionNotAllowed { required: [Region("eu-1")], actual: Region("us-2") })");
    // A FirmLan floor refuses a hosted region whatever its code, while a FirmLan location meets
    // it.
    EXPECT_EQ(diagnostic_text(
                  *check_hosted_residency({ResidencyFloor::FirmLan{}}, {DispatchLocation::HostedRegion{{"eu-1"}}})),
              "HostedRegionDenied");
    EXPECT_FALSE(check_hosted_residency({ResidencyFloor::FirmLan{}}, {DispatchLocation::FirmLan{}}));
}

}  // namespace
}  // namespace tavrins::adapters
