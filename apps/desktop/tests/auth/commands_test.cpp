/*
 * The session boundary command is called through a dispatcher with several payloads, and its whole
 * answer is compared with one fixed text. The report describes a signed-out local user with no
 * hosted account or provider connected.
 */
#include "auth/commands.hpp"

#include <gtest/gtest.h>

#include "call_helpers.hpp"

namespace tavrins::app::auth {
namespace {

using ipc::AppHandle;
using ipc::CommandRegistry;
using ipc::Dispatcher;
using ipc::EventHub;
using ipc::TaskRuntime;

// The pieces join into one string without line breaks. It is compared as text, so the order of
// members and the explicit nulls count, not only the values.
constexpr std::string_view kBoundary =
    R"({"localActivePrincipal":{"localUserId":"local:default","activeSessionRef":"active-session:default","displayLabel":"Local user"},)"
    R"("productSession":{"state":"signedOut","accountRef":null,"hostedTokenRef":null},)"
    R"("customerIdentity":{"workspaceId":null,"tenantId":null,"serverAccountRef":null,"serverAdmitted":false},)"
    R"("providerConnection":{"providerRef":null,"credentialRef":null,"connected":false},)"
    R"("runtimeReadiness":"ready","productSessionGrantsLocalIdentity":false,"productSessionGrantsCustomerMembership":false,)"
    R"("productSessionGrantsServerAdmission":false,"productSessionGrantsOwnerOrAdmin":false,)"
    R"("productSessionGrantsProviderReadiness":false,"productSessionGrantsApplyAuthority":false,"uiState":"success"})";

TEST(AuthSessionBoundary, IsTheFixedLocalReportWhateverTheArguments) {
    const auto registry = app::command_registry();
    TaskRuntime tasks{2};
    Dispatcher dispatcher(registry, tasks, AppHandle(EventHub::create(), {}), std::make_shared<runtime::AppRuntime>());
    // No arguments, an unknown member and an array in place of an object must all give the same
    // report.
    for (const char* payload : {"{}", R"({"req":{"x":1}})", "[]"}) {
        auto out = testing::call(dispatcher, "auth_session_boundary", testing::json(payload));
        ASSERT_TRUE(out.resolved) << payload;
        EXPECT_EQ(out.json(), kBoundary);
    }
}

}  // namespace
}  // namespace tavrins::app::auth
