// The command-context audit command and the table it reports.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "audit/records.hpp"
#include "ipc/command.hpp"

namespace tavrins::app::audit {

// One entry of the built table: scope code, role code, registry index.
struct CommandContextEntry {
    std::uint8_t scope;
    std::uint8_t role;
    std::uint8_t index;
};

// One entry per command, in registry order.
[[nodiscard]] std::vector<CommandContextEntry> command_context_table();
// Appends one entry per registry index, from the catalogue's codes.
void fill_command_context_entries(std::span<const std::uint8_t> indices, std::vector<CommandContextEntry>& out);
[[nodiscard]] ActivePrincipalCommandPolicyDto command_policy_row(const CommandContextEntry& entry);
[[nodiscard]] std::vector<ActivePrincipalCommandPolicyDto> command_policy_rows(
    std::span<const CommandContextEntry> entries);

wire::CommandResult<ActivePrincipalCommandContextAuditResp> active_principal_command_context_audit();

std::vector<ipc::CommandBinding> audit_commands();

}  // namespace tavrins::app::audit
