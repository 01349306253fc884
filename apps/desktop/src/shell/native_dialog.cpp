/*
 * Translates between the page's loosely typed dialog request and typed options, with no toolkit
 * involved. parse_open_dialog_options() reads each member through a helper that checks its type
 * first, so a wrong type reads as absent and nothing is rejected. open_dialog_answer() turns the
 * chosen paths back into the value the page gets.
 */
#include "shell/native_dialog.hpp"

namespace tavrins::shell {

namespace {

bool flag(const wire::Value& options, std::string_view key) {
    const wire::Value* v = options.find(key);
    return v != nullptr && v->is_bool() && v->as_bool();
}

std::optional<std::string> text(const wire::Value& options, std::string_view key) {
    const wire::Value* v = options.find(key);
    if (v == nullptr || !v->is_string()) return std::nullopt;
    return v->as_string();
}

std::vector<DialogFilter> filters(const wire::Value& options) {
    const wire::Value* list = options.find("filters");
    if (list == nullptr || !list->is_array()) return {};
    std::vector<DialogFilter> out;
    for (const auto& entry : list->as_array()) {
        if (!entry.is_object()) continue;
        DialogFilter filter{text(entry, "name").value_or(""), {}};
        if (const wire::Value* ext = entry.find("extensions"); ext != nullptr && ext->is_array()) {
            for (const auto& e : ext->as_array()) {
                if (e.is_string() && !e.as_string().empty()) filter.extensions.push_back(e.as_string());
            }
        }
        // A filter left without a usable extension is dropped: {"name": "Images", "extensions":
        // ["", 5]} adds nothing to the list.
        if (!filter.extensions.empty()) out.push_back(std::move(filter));
    }
    return out;
}

}  // namespace

OpenDialogOptions parse_open_dialog_options(const wire::Value& options) {
    if (!options.is_object()) return {};
    OpenDialogOptions out;
    out.title = text(options, "title").value_or("");
    out.directory = flag(options, "directory");
    out.multiple = flag(options, "multiple");
    out.default_path = text(options, "defaultPath");
    out.filters = filters(options);
    return out;
}

wire::Value open_dialog_answer(const OpenDialogOptions& options, const std::vector<std::string>& chosen) {
    if (chosen.empty()) return wire::Value(nullptr);
    // The shape follows the request, not the number of paths: with `multiple` set, a single choice
    // still comes back as a list of one.
    if (!options.multiple) return wire::Value(chosen.front());
    wire::Array paths;
    for (const auto& p : chosen) paths.emplace_back(p);
    return wire::Value(std::move(paths));
}

}  // namespace tavrins::shell
