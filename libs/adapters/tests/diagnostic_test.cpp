/*
 * Pins, character for character, the text diagnostic_text gives for errors, handoffs and enums of
 * the adapters. Each row of a table pairs a rendered value with the text wanted, so a change of
 * format shows up as a changed string. The first test covers how nested values are put together;
 * the second covers how strings inside them are quoted and escaped.
 */
#include "tavrins/adapters/diagnostic.hpp"

#include <gtest/gtest.h>

namespace tavrins::adapters {
namespace {

using H = HarnessControllerError;

TEST(Diagnostic, RendersEachShape) {
    // An alternative holding one value wraps it in parentheses, one with named fields uses braces,
    // and one with no payload is its bare name, so nesting reads from the outermost error inwards.
    // Id types keep their type name around the quoted string. An optional shows as None or
    // Some(...), as with the endpoint that endpoint_rejected leaves unset, and an empty list as
    // []. Strings in fields are escaped too: the root C:\a comes out with two backslashes.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {diagnostic_text(H{H::Harness{
             AdapterError{AdapterError::NotAvailable{AdapterId{"claude-code"}, HarnessAvailability::NotInstalled}}}}),
         R"(Harness(NotAvailable { harness: AdapterId("claude-code"), why: NotInstalled }))"},
        {diagnostic_text(endpoint_rejected("Claude stream ended without a result message")),
         R"(Harness(EndpointRejected { endpoint: None, why: "Claude stream ended without a result message" }))"},
        {diagnostic_text(H{H::Harness{AdapterError{AdapterError::EndpointRejected{EndpointId{"e-1"}, "no"}}}}),
         R"(Harness(EndpointRejected { endpoint: Some(EndpointId("e-1")), why: "no" }))"},
        {diagnostic_text(H{H::UnknownRun{RunId{"claude-run-7"}}}), R"(UnknownRun(RunId("claude-run-7")))"},
        {diagnostic_text(H{H::InvalidCloseout{CloseoutViolation::OversizedSummary}}),
         "InvalidCloseout(OversizedSummary)"},
        {diagnostic_text(H{H::InvalidStartRunSpec{RunRequestMismatch{
             RunRequestMismatch::RetentionFloorMismatch{RetentionFloor::ZeroRetention, RetentionFloor::Standard}}}}),
         "InvalidStartRunSpec(RetentionFloorMismatch { spec: ZeroRetention, run_request: Standard })"},
        {diagnostic_text(H{H::InvalidStartRunSpec{RunRequestMismatch{RunRequestMismatch::InvalidResidencyFloor{
             RegionPolicyError{RegionPolicyError::RegionNotAllowed{{Region{"eu"}}, Region{"us"}}}}}}}),
         R"(InvalidStartRunSpec(InvalidResidencyFloor(RegionNotAllowed { required: [Region("eu")], actual: Region("us") })))"},
        {diagnostic_text(RegionPolicyError{RegionPolicyError::RegionNotAllowed{{}, Region{"us"}}}),
         R"(RegionNotAllowed { required: [], actual: Region("us") })"},
        {diagnostic_text(H{H::UnsupportedOp{ControllerOperation::CancelRun}}), "UnsupportedOp(CancelRun)"},
        {diagnostic_text(
             H{H::InvalidSessionSpec{WorkspaceClaimError{WorkspaceClaimError::UnsafeWritableRoot{R"(C:\a)"}}}}),
         R"(InvalidSessionSpec(UnsafeWritableRoot { root: "C:\\a" }))"},
        {diagnostic_text(ProtocolReviewHandoff{PacketId{"p"}, RunId{"r"}, ProtocolActionKind::ToolCall,
                                               ProtocolTarget{ProtocolTarget::ConversationOnly{}}, std::nullopt}),
         R"(ProtocolReviewHandoff { packet: PacketId("p"), run: RunId("r"), action: ToolCall, target: ConversationOnly, policy_ref: None })"},
        {diagnostic_text(ProtocolTarget{ProtocolTarget::UnitOfWork{WorkspaceRelPath{"src/a"}}}),
         R"(UnitOfWork { path: Some(WorkspaceRelPath("src/a")) })"},
        {diagnostic_text(HarnessRunConsent{HarnessRunConsent::Blocked{ConsentBlockReason::EmptySummary, "policy://x"}}),
         R"(Blocked { reason: EmptySummary, policy_ref: Some("policy://x") })"},
        {diagnostic_text(HarnessAvailability::NotAuthenticated), "NotAuthenticated"},
        {diagnostic_text(HarnessAvailability::PolicyBlocked), "PolicyBlocked"},
    };
    // The left side was already rendered while the table was built. EXPECT_EQ lets the loop go on,
    // so one run reports each shape that differs.
    for (const auto& [got, want] : cases) EXPECT_EQ(got, want);
}

TEST(Diagnostic, TextsStayOnOneLine) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"say \"hi\"\nnow", R"("say \"hi\"\nnow")"},
        {"tab\there\r\\", R"("tab\there\r\\")"},
        {std::string("nul\0x", 5), R"("nul\0x")"},
        {"bell\x07", R"("bell\u{7}")"},
        {"\xC3\xA4 and it's", "\"\xC3\xA4 and it's\""},
        {"zero\xE2\x80\x8Bwidth", R"("zero\u{200b}width")"},  // a format character
        {"nbsp\xC2\xA0", R"("nbsp\u{a0}")"},                  // a separator other than the space
        {"e\xCC\x81", R"("e\u{301}")"},                       // a combining mark
        {"line\xE2\x80\xA8sep", R"("line\u{2028}sep")"},
    };
    for (const auto& [text, want] : cases) EXPECT_EQ(diagnostic_text(text), want) << text;
    // Text nested in an error gets the same escaping as a string rendered alone, so a message with
    // a line break cannot split the diagnostic.
    EXPECT_EQ(diagnostic_text(H{H::Harness{AdapterError{AdapterError::Auth{"a\"b\nc"}}}}),
              R"(Harness(Auth("a\"b\nc")))");
}

}  // namespace
}  // namespace tavrins::adapters
