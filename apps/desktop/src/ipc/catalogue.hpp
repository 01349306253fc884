// The command catalogue: the one constant table of the 68 commands in
// registry order. Dispatch, the exported command descriptions and the
// command-context audit all read this table, so index i names the same
// command everywhere. A command whose area has not landed yet keeps its row
// (name, documentation, context) but has no body and no types.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "ipc/command.hpp"
#include "tavrins/wire/type_description.hpp"

namespace tavrins::ipc {

// One-byte scope codes of the command-context table, in the declared order of
// ActivePrincipalCommandScopeDto.
namespace scope {
inline constexpr std::uint8_t global = 0;
inline constexpr std::uint8_t active_principal = 1;
inline constexpr std::uint8_t team_account = 2;
inline constexpr std::uint8_t owner_admin = 3;
inline constexpr std::uint8_t developer_admin = 4;
}  // namespace scope

// One-byte minimum workspace role codes; `none` means no minimum role.
namespace role {
inline constexpr std::uint8_t viewer = 0;
inline constexpr std::uint8_t reviewer = 1;
inline constexpr std::uint8_t editor = 2;
inline constexpr std::uint8_t owner = 3;
inline constexpr std::uint8_t none = 4;
}  // namespace role

struct CommandEntry {
    std::string_view name;
    ParamShape shape;
    std::uint8_t scope;
    std::uint8_t role;
    // The command's documentation: lines joined by "\n", each beginning with
    // a space; empty for a command without documentation.
    std::string_view docs;
};

inline constexpr std::size_t kCommandCount = 68;

[[nodiscard]] const std::array<CommandEntry, kCommandCount>& command_table();

// The registry index of a command name, if it is one.
[[nodiscard]] std::optional<std::size_t> command_index(std::string_view name);
[[nodiscard]] std::string_view command_name_by_index(std::size_t index);

// The parameter names a shape declares, in declaration order.
[[nodiscard]] std::span<const std::string_view> parameter_names(ParamShape shape);

// The name of a command in the page's bindings: lower camel case.
[[nodiscard]] std::string binding_function_name(std::string_view command);

struct CommandArgument {
    std::string_view name;
    wire::TypeDescription type;
};

// One command's description, as the page's bindings are generated from it.
struct CommandSignature {
    bool is_async = true;
    std::string_view name;
    std::vector<CommandArgument> arguments;
    // Result<Resp, IpcErrorDto>; absent only in a registry assembled without
    // the command's body (a test's: the program binds every row).
    std::optional<wire::TypeDescription> result;
    std::string_view docs;
    std::optional<std::string> deprecation;
};

// Describes one command from its table row and its binding (null when it has
// no body), registering its request and result records on first use.
[[nodiscard]] CommandSignature describe_command_signature(const CommandEntry& entry, const CommandBinding* binding,
                                                          wire::TypeCollection& collection);

// The 68 descriptions in registry order. `bindings` holds at most one
// binding per command, indexed by registry index.
[[nodiscard]] std::vector<CommandSignature> command_type_list(
    const std::array<const CommandBinding*, kCommandCount>& bindings, wire::TypeCollection& collection);

}  // namespace tavrins::ipc
