// Which shell commands ("plugin:<module>|<command>") the page may call, from
// which window and from which content. The application's own commands pass
// without the table.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace tavrins::shell {

struct LocalContext {};
struct RemoteContext {
    std::string url_pattern;
};
using ExecutionContext = std::variant<LocalContext, RemoteContext>;

struct AccessEntry {
    ExecutionContext context;
    std::vector<std::string> window_patterns;
    std::vector<std::string> webview_patterns;
    std::optional<std::uint64_t> scope_id;
};

struct Permission {
    std::string identifier;
    std::vector<std::string> allow;  // commands of the module
    std::vector<std::string> deny;
};

struct PermissionManifest {
    std::vector<std::string> default_set;
    std::map<std::string, Permission> permissions;
};

struct InterfaceAccessTable {
    std::map<std::string, std::vector<AccessEntry>> allowed;
    std::map<std::string, std::vector<AccessEntry>> denied;
    std::map<std::uint64_t, std::vector<std::string>> command_scopes;
    std::map<std::string, std::vector<std::string>> global_scopes;
    bool application_access = false;
    std::map<std::string, PermissionManifest> manifests;
};

// Where a call comes from: the application's own content, or a remote page.
struct CallOrigin {
    bool local = true;
    std::string url;  // only for remote calls
};

struct Admitted {
    std::vector<AccessEntry> entries;  // empty for application commands
};

// The table as the program is built with it.
[[nodiscard]] InterfaceAccessTable build_interface_access_table();

// nullopt: refused ("Command {} not allowed by ACL").
[[nodiscard]] std::optional<Admitted> admit_page_command(const InterfaceAccessTable& table, std::string_view command,
                                                         std::string_view window_label, std::string_view webview_label,
                                                         const CallOrigin& origin);

[[nodiscard]] std::string not_allowed_by_acl_text(std::string_view command);

// "plugin:event|listen" -> {"event", "listen"}; nullopt for an application command.
struct ShellCommand {
    std::string module;
    std::string command;
};
[[nodiscard]] std::optional<ShellCommand> split_shell_command(std::string_view name);

// Glob match with '*' and '?', as used for window and web-view labels.
[[nodiscard]] bool glob_match(std::string_view pattern, std::string_view text);

}  // namespace tavrins::shell
