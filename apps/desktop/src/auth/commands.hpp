// The session boundary command.
#pragma once

#include <string>
#include <vector>

#include "auth/records.hpp"
#include "ipc/command.hpp"

namespace tavrins::app::auth {

// The boundary before it becomes the result record: one local principal,
// every other axis at its default.
struct SessionBoundary {
    AuthLocalActivePrincipalDto principal;
    AuthProductSessionDto product_session;
    AuthCustomerIdentityDto customer_identity;
    AuthProviderConnectionDto provider_connection;
    AuthRuntimeReadinessStateDto readiness = AuthRuntimeReadinessStateDto::Ready;

    static SessionBoundary local(std::string user_id, std::string session_ref, std::string label);
    [[nodiscard]] AuthSessionBoundaryResp to_resp() const;
};

wire::CommandResult<AuthSessionBoundaryResp> auth_session_boundary(runtime::AppRuntime& runtime);

std::vector<ipc::CommandBinding> auth_commands();

}  // namespace tavrins::app::auth
