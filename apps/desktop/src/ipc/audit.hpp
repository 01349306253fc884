// The command-context audit: for each command, the scope it is meant to run
// in and the least workspace role it calls for. A report only: nothing
// enforces it, and no command reads it.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "ipc/command.hpp"

namespace tavrins::ipc {

enum class ActivePrincipalCommandScopeDto : std::uint8_t {
    Global,
    ActivePrincipalScoped,
    TeamAccountScoped,
    OwnerAdminScoped,
    DeveloperAdminScoped,
};
constexpr auto wire_description(wire::Tag<ActivePrincipalCommandScopeDto>) {
    using E = ActivePrincipalCommandScopeDto;
    return wire::enumeration<E>("ActivePrincipalCommandScopeDto", wire::variant(E::Global, "Global"),
                                wire::variant(E::ActivePrincipalScoped, "ActivePrincipalScoped"),
                                wire::variant(E::TeamAccountScoped, "TeamAccountScoped"),
                                wire::variant(E::OwnerAdminScoped, "OwnerAdminScoped"),
                                wire::variant(E::DeveloperAdminScoped, "DeveloperAdminScoped"));
}

struct ActivePrincipalCommandPolicyDto {
    std::string command;
    ActivePrincipalCommandScopeDto scope = ActivePrincipalCommandScopeDto::Global;
    std::optional<std::string> minimum_workspace_role;  // "viewer", "reviewer", "editor", "owner"

    friend constexpr auto wire_description(wire::Tag<ActivePrincipalCommandPolicyDto>) {
        using T = ActivePrincipalCommandPolicyDto;
        return wire::record<T>("ActivePrincipalCommandPolicyDto", wire::field("command", &T::command),
                               wire::field("scope", &T::scope),
                               wire::field("minimum_workspace_role", &T::minimum_workspace_role));
    }
};

struct ActivePrincipalCommandContextAuditResp {
    std::vector<ActivePrincipalCommandPolicyDto> policies;
    wire::UiStateDto ui_state = wire::UiStateDto::Success;

    friend constexpr auto wire_description(wire::Tag<ActivePrincipalCommandContextAuditResp>) {
        using T = ActivePrincipalCommandContextAuditResp;
        return wire::record<T>("ActivePrincipalCommandContextAuditResp", wire::field("policies", &T::policies),
                               wire::field("ui_state", &T::ui_state));
    }
};

// One entry of the built table: scope code, role code, registry index.
struct CommandContextEntry {
    std::uint8_t scope;
    std::uint8_t role;
    std::uint8_t index;
};

// The 68 entries in registry order.
[[nodiscard]] std::vector<CommandContextEntry> command_context_table();
// Appends one entry per registry index, from the catalogue's codes.
void fill_command_context_entries(std::span<const std::uint8_t> indices, std::vector<CommandContextEntry>& out);
[[nodiscard]] ActivePrincipalCommandPolicyDto command_policy_row(const CommandContextEntry& entry);
[[nodiscard]] std::vector<ActivePrincipalCommandPolicyDto> command_policy_rows(
    std::span<const CommandContextEntry> entries);

CommandResult<ActivePrincipalCommandContextAuditResp> active_principal_command_context_audit();

std::vector<CommandBinding> audit_commands();

}  // namespace tavrins::ipc
