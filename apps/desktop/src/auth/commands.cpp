/*
 * Reports a fixed session boundary. The command ignores the runtime it is given, builds a
 * `SessionBoundary` from three constant texts and copies it into the result record.
 */
#include "auth/commands.hpp"

namespace tavrins::app::auth {

SessionBoundary SessionBoundary::local(std::string user_id, std::string session_ref, std::string label) {
    SessionBoundary b;
    b.principal = {std::move(user_id), std::move(session_ref), std::move(label)};
    return b;
}

AuthSessionBoundaryResp SessionBoundary::to_resp() const {
    // The `product_session_grants_*` flags and `ui_state` are not set here, so they keep the
    // record's own defaults.
    AuthSessionBoundaryResp r;
    r.local_active_principal = principal;
    r.product_session = product_session;
    r.customer_identity = customer_identity;
    r.provider_connection = provider_connection;
    r.runtime_readiness = readiness;
    return r;
}

wire::CommandResult<AuthSessionBoundaryResp> auth_session_boundary(runtime::AppRuntime&) {
    return SessionBoundary::local("local:default", "active-session:default", "Local user").to_resp();
}

std::vector<ipc::CommandBinding> auth_commands() {
    return {ipc::bind<&auth_session_boundary>("auth_session_boundary")};
}

}  // namespace tavrins::app::auth
