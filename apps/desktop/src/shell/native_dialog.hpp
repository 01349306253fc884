// "plugin:dialog|open": the native chooser for folders and files.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "ipc/command.hpp"
#include "tavrins/wire/value.hpp"

typedef struct _GtkWindow GtkWindow;

namespace tavrins::shell {

struct DialogFilter {
    std::string name;
    std::vector<std::string> extensions;  // without the dot; "*" for any
};

// The open dialog's options as the page sends them; absent or mistyped
// members keep their defaults, as a dialog of a desktop shell would.
struct OpenDialogOptions {
    std::string title;
    bool directory = false;
    bool multiple = false;
    std::optional<std::string> default_path;
    std::vector<DialogFilter> filters;
};

[[nodiscard]] OpenDialogOptions parse_open_dialog_options(const wire::Value& options);

// The answer: null when the user cancelled, one path, or a list of paths
// when `multiple` was asked for.
[[nodiscard]] wire::Value open_dialog_answer(const OpenDialogOptions& options, const std::vector<std::string>& chosen);

// Shows the chooser modal to `parent` and settles once the user is done.
// Main thread only; returns at once.
void show_open_dialog(GtkWindow* parent, OpenDialogOptions options, ipc::Settle settle);

}  // namespace tavrins::shell
