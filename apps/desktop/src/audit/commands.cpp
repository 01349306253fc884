/*
 * Turns the command catalogue's numeric scope and role codes into a readable policy report. The
 * indices select catalogue entries, those become compact code triples, and each triple becomes one
 * row with its name and texts. The command itself takes no arguments and builds the table afresh
 * on each call.
 */
#include "audit/commands.hpp"

#include <array>
#include <numeric>

#include "ipc/catalogue.hpp"

namespace tavrins::app::audit {

namespace {

// Position is the role code: 0 gives "viewer", 3 gives "owner".
constexpr std::array<std::string_view, 4> kRoleTexts = {"viewer", "reviewer", "editor", "owner"};

// Filled at compile time with 0, 1, 2 and so on. The 8-bit element holds distinct indices for at
// most 256 commands.
constexpr std::array<std::uint8_t, ipc::kCommandCount> kRegistryIndices = [] {
    std::array<std::uint8_t, ipc::kCommandCount> out{};
    std::iota(out.begin(), out.end(), std::uint8_t{0});
    return out;
}();

}  // namespace

std::vector<CommandContextEntry> command_context_table() {
    std::vector<CommandContextEntry> out;
    out.reserve(ipc::kCommandCount);
    fill_command_context_entries(kRegistryIndices, out);
    return out;
}

void fill_command_context_entries(std::span<const std::uint8_t> indices, std::vector<CommandContextEntry>& out) {
    const auto& table = ipc::command_table();
    for (const std::uint8_t index : indices) {
        const ipc::CommandEntry& entry = table.at(index);
        // Three fields of one type, filled by position: their order must match the struct's.
        out.push_back({entry.scope, entry.role, index});
    }
}

ActivePrincipalCommandPolicyDto command_policy_row(const CommandContextEntry& entry) {
    ActivePrincipalCommandPolicyDto row;
    row.command = std::string(ipc::command_name_by_index(entry.index));
    row.scope = static_cast<ActivePrincipalCommandScopeDto>(entry.scope);
    // A code of 4 or more leaves the role empty.
    if (entry.role < kRoleTexts.size()) row.minimum_workspace_role = std::string(kRoleTexts[entry.role]);
    return row;
}

std::vector<ActivePrincipalCommandPolicyDto> command_policy_rows(std::span<const CommandContextEntry> entries) {
    std::vector<ActivePrincipalCommandPolicyDto> out;
    out.reserve(entries.size());
    for (const auto& entry : entries) out.push_back(command_policy_row(entry));
    return out;
}

wire::CommandResult<ActivePrincipalCommandContextAuditResp> active_principal_command_context_audit() {
    const auto entries = command_context_table();
    return ActivePrincipalCommandContextAuditResp{command_policy_rows(entries), wire::UiStateDto::Success};
}

std::vector<ipc::CommandBinding> audit_commands() {
    return {ipc::bind<&active_principal_command_context_audit>("active_principal_command_context_audit")};
}

}  // namespace tavrins::app::audit
