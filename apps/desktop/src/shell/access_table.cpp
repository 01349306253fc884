/*
 * Decides whether a page may run a shell command. build_interface_access_table fills the table and
 * admit_page_command reads it: a denied name is refused first, then the allowed entries are
 * filtered by the call's origin and labels. The manifests in the same table only describe commands
 * and play no part in that decision, so listing a command there grants nothing.
 */
#include "shell/access_table.hpp"

#include <fmt/format.h>

namespace tavrins::shell {

namespace {

struct ModuleCommands {
    const char* manifest;
    std::vector<const char*> commands;
};

// The commands of each built-in module and installed plug-in. Only four are
// granted; the rest are listed so that the manifests describe what exists.
const std::vector<ModuleCommands>& module_commands() {
    static const std::vector<ModuleCommands> modules = {
        {"core:app",
         {"version", "name", "identifier", "bundle_type", "app_show", "app_hide", "set_app_theme",
          "set_dock_visibility", "fetch_data_store_identifiers", "remove_data_store", "default_window_icon",
          "register_listener", "remove_listener"}},
        {"core:event", {"listen", "unlisten", "emit", "emit_to"}},
        {"core:image", {"new", "from_bytes", "from_path", "rgba", "size"}},
        {"core:menu", {"new", "append", "prepend", "insert", "remove", "items", "get", "popup", "set_as_app_menu"}},
        {"core:path",
         {"resolve_directory", "resolve", "normalize", "join", "dirname", "extname", "basename", "is_absolute"}},
        {"core:resources", {"close"}},
        {"core:tray", {"new", "get_by_id", "remove_by_id", "set_icon", "set_menu", "set_tooltip", "set_visible"}},
        {"core:webview",
         {"create_webview", "create_webview_window", "webview_position", "webview_size", "set_webview_size",
          "set_webview_position", "webview_show", "webview_hide", "webview_close", "set_webview_focus",
          "set_webview_zoom", "print", "reparent", "set_webview_background_color", "clear_all_browsing_data",
          "internal_toggle_devtools"}},
        {"core:window",
         {"create", "inner_size", "outer_size", "set_size", "set_position", "maximize", "unmaximize", "minimize",
          "set_decorations", "start_dragging", "internal_toggle_maximize", "available_monitors", "current_monitor",
          "set_cursor_icon", "close", "is_maximized"}},
        {"dialog", {"ask", "confirm", "message", "open", "save"}},
        {"updater", {"check", "download", "install", "download_and_install"}},
        {"window-state", {"filename", "restore_state", "save_window_state"}},
    };
    return modules;
}

std::string dashed(std::string_view command) {
    std::string out(command);
    for (auto& c : out) {
        if (c == '_') c = '-';
    }
    return out;
}

// Only the identifiers are dashed; the command inside keeps its underscores. `start_dragging`
// gives "allow-start-dragging" and "deny-start-dragging", both of which name `start_dragging`. The
// default set stays empty.
PermissionManifest manifest_for(const ModuleCommands& module) {
    PermissionManifest m;
    for (const char* command : module.commands) {
        const std::string allow = "allow-" + dashed(command);
        const std::string deny = "deny-" + dashed(command);
        m.permissions[allow] = Permission{allow, {command}, {}};
        m.permissions[deny] = Permission{deny, {}, {command}};
    }
    return m;
}

// There are no web-view patterns, so such an entry can match only through the window label "main".
AccessEntry main_window_local_entry() { return AccessEntry{LocalContext{}, {"main"}, {}, std::nullopt}; }

// Local entries fit only local calls and remote entries only remote ones, so even the widest URL
// pattern cannot admit local content.
bool context_fits(const ExecutionContext& context, const CallOrigin& origin) {
    if (std::holds_alternative<LocalContext>(context)) return origin.local;
    return !origin.local && glob_match(std::get<RemoteContext>(context).url_pattern, origin.url);
}

bool any_matches(const std::vector<std::string>& patterns, std::string_view label) {
    for (const auto& p : patterns) {
        if (glob_match(p, label)) return true;
    }
    return false;
}

}  // namespace

InterfaceAccessTable build_interface_access_table() {
    InterfaceAccessTable t;
    for (const char* name :
         {"plugin:dialog|open", "plugin:event|listen", "plugin:event|unlisten", "plugin:window|start_dragging"}) {
        // The key is the full command name, prefix included, because admit_page_command looks it
        // up unchanged.
        t.allowed[name] = {main_window_local_entry()};
    }
    t.manifests["core"] = PermissionManifest{
        {"core:path:default", "core:event:default", "core:window:default", "core:webview:default", "core:app:default",
         "core:image:default", "core:resources:default", "core:menu:default", "core:tray:default"},
        {}};
    for (const auto& module : module_commands()) t.manifests[module.manifest] = manifest_for(module);
    return t;
}

std::optional<Admitted> admit_page_command(const InterfaceAccessTable& table, std::string_view command,
                                           std::string_view window_label, std::string_view webview_label,
                                           const CallOrigin& origin) {
    // An empty Admitted still means a pass, unlike nullopt, so callers must test the optional and
    // not the entry list. With the access flag set, application commands go through the same
    // lookup as the rest.
    if (!command.starts_with("plugin:")) {
        // Application commands: the access flag is clear, so the table has no say.
        if (!table.application_access) return Admitted{};
    }
    const std::string key(command);
    // Presence of the key is enough: the contexts and patterns of a denied entry are not read, so
    // a denial holds for every window and origin.
    if (table.denied.contains(key)) return std::nullopt;
    const auto found = table.allowed.find(key);
    if (found == table.allowed.end()) return std::nullopt;
    Admitted admitted;
    for (const auto& entry : found->second) {
        if (!context_fits(entry.context, origin)) continue;
        // Either label is enough, and all fitting entries are collected rather than just the
        // first.
        if (any_matches(entry.webview_patterns, webview_label) || any_matches(entry.window_patterns, window_label)) {
            admitted.entries.push_back(entry);
        }
    }
    if (admitted.entries.empty()) return std::nullopt;
    return admitted;
}

std::string not_allowed_by_acl_text(std::string_view command) {
    return fmt::format("Command {} not allowed by ACL", command);
}

std::optional<ShellCommand> split_shell_command(std::string_view name) {
    if (!name.starts_with("plugin:")) return std::nullopt;
    // Seven is the length of "plugin:". Only the first bar splits; without one, the whole rest
    // becomes the module and the command is empty.
    name.remove_prefix(7);
    const auto bar = name.find('|');
    if (bar == std::string_view::npos) return ShellCommand{std::string(name), {}};
    return ShellCommand{std::string(name.substr(0, bar)), std::string(name.substr(bar + 1))};
}

// Keeps one point of return instead of recursing: `star` is the latest '*' and `mark` the text
// position where its run ends. On a mismatch the star takes one more character and matching
// resumes just after it. With "a*c" and "abcc" the star first takes "b", but a 'c' is left over,
// so it grows to "bc" and the match succeeds.
bool glob_match(std::string_view pattern, std::string_view text) {
    std::size_t p = 0, t = 0, star = std::string_view::npos, mark = 0;
    while (t < text.size()) {
        if (p < pattern.size() && (pattern[p] == '?' || pattern[p] == text[t])) {
            ++p;
            ++t;
        } else if (p < pattern.size() && pattern[p] == '*') {
            star = p++;
            mark = t;
        } else if (star != std::string_view::npos) {
            p = star + 1;
            t = ++mark;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == '*') ++p;
    return p == pattern.size();
}

}  // namespace tavrins::shell
