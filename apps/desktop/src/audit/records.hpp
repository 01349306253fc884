// The command-context audit: for each command, the scope it is meant to run
// in and the least workspace role it calls for. A report only: nothing
// enforces it, and no command reads it.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "tavrins/wire/codec.hpp"
#include "tavrins/wire/ipc_types.hpp"

namespace tavrins::app::audit {

// The enumerators' order carries meaning: `command_policy_row` casts the catalogue's scope code
// straight to this type, so code 0 becomes Global and code 4 DeveloperAdminScoped. Inserting or
// reordering one changes what existing codes report.
enum class ActivePrincipalCommandScopeDto : std::uint8_t {
    Global,
    ActivePrincipalScoped,
    TeamAccountScoped,
    OwnerAdminScoped,
    DeveloperAdminScoped,
};
constexpr auto wire_description(wire::Tag<ActivePrincipalCommandScopeDto>) {
    using E = ActivePrincipalCommandScopeDto;
    // The texts are listed by hand, apart from the enumerators, so a new scope needs its own
    // variant here too.
    return wire::enumeration<E>("ActivePrincipalCommandScopeDto", wire::variant(E::Global, "Global"),
                                wire::variant(E::ActivePrincipalScoped, "ActivePrincipalScoped"),
                                wire::variant(E::TeamAccountScoped, "TeamAccountScoped"),
                                wire::variant(E::OwnerAdminScoped, "OwnerAdminScoped"),
                                wire::variant(E::DeveloperAdminScoped, "DeveloperAdminScoped"));
}

struct ActivePrincipalCommandPolicyDto {
    std::string command;
    ActivePrincipalCommandScopeDto scope = ActivePrincipalCommandScopeDto::Global;
    // Empty when the catalogue's role code has no text in the role table; code 2, for example,
    // gives "editor".
    std::optional<std::string> minimum_workspace_role;  // "viewer", "reviewer", "editor", "owner"

    // A friend defined inside the class is found only by argument-dependent lookup, here through
    // the Tag's template argument.
    friend constexpr auto wire_description(wire::Tag<ActivePrincipalCommandPolicyDto>) {
        using T = ActivePrincipalCommandPolicyDto;
        return wire::record<T>("ActivePrincipalCommandPolicyDto", wire::field("command", &T::command),
                               wire::field("scope", &T::scope),
                               wire::field("minimum_workspace_role", &T::minimum_workspace_role));
    }
};

// Built by position in the command, policies first and state second, so the order of the members
// matters.
struct ActivePrincipalCommandContextAuditResp {
    std::vector<ActivePrincipalCommandPolicyDto> policies;
    wire::UiStateDto ui_state = wire::UiStateDto::Success;

    friend constexpr auto wire_description(wire::Tag<ActivePrincipalCommandContextAuditResp>) {
        using T = ActivePrincipalCommandContextAuditResp;
        return wire::record<T>("ActivePrincipalCommandContextAuditResp", wire::field("policies", &T::policies),
                               wire::field("ui_state", &T::ui_state));
    }
};

}  // namespace tavrins::app::audit
