/*
 * Shows the GTK native file chooser and reports its result through a settle callback.
 * show_open_dialog() configures the dialog, hands a heap-allocated job to its "response" signal
 * and returns; on_response() later collects the paths, settles and drops the dialog. Between the
 * two, the dialog is kept alive by the reference its creation returned, and the job by the signal
 * connection.
 */
#include <gtk/gtk.h>

#include <filesystem>
#include <memory>

#include "shell/native_dialog.hpp"

namespace tavrins::shell {

namespace {

struct DialogJob {
    OpenDialogOptions options;
    ipc::Settle settle;
};

void add_filters(GtkFileChooser* chooser, const std::vector<DialogFilter>& filters) {
    for (const DialogFilter& f : filters) {
        GtkFileFilter* filter = gtk_file_filter_new();  // floating; the chooser takes it
        gtk_file_filter_set_name(filter, f.name.c_str());
        for (const std::string& ext : f.extensions) {
            // GTK patterns are globs, so "png" becomes "*.png", while "*" stays as it is and also
            // matches names without a dot.
            gtk_file_filter_add_pattern(filter, ext == "*" ? "*" : ("*." + ext).c_str());
        }
        gtk_file_chooser_add_filter(chooser, filter);
    }
}

void on_response(GtkNativeDialog* dialog, gint response, gpointer data) {
    auto* job = static_cast<DialogJob*>(data);
    // Stays empty on any response but accept, which open_dialog_answer() turns into null.
    std::vector<std::string> chosen;
    if (response == GTK_RESPONSE_ACCEPT) {
        GSList* names = gtk_file_chooser_get_filenames(GTK_FILE_CHOOSER(dialog));
        for (GSList* n = names; n != nullptr; n = n->next) chosen.emplace_back(static_cast<const char*>(n->data));
        g_slist_free_full(names, g_free);
    }
    // Settle before the unref below: releasing the dialog can destroy the closure, and the job
    // with it.
    job->settle(true, open_dialog_answer(job->options, chosen));
    // Our reference from show_open_dialog; the job goes with the dialog.
    g_object_unref(dialog);
}

}  // namespace

void show_open_dialog(GtkWindow* parent, OpenDialogOptions options, ipc::Settle settle) {
    const GtkFileChooserAction action =
        options.directory ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER : GTK_FILE_CHOOSER_ACTION_OPEN;
    GtkFileChooserNative* native = gtk_file_chooser_native_new(options.title.empty() ? nullptr : options.title.c_str(),
                                                               parent, action, nullptr, nullptr);
    auto* chooser = GTK_FILE_CHOOSER(native);
    gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(native), TRUE);
    gtk_file_chooser_set_select_multiple(chooser, options.multiple);
    if (options.default_path) {
        std::error_code ec;
        // The error_code overload keeps a path that cannot be examined from throwing; it counts as
        // no directory and goes to the branch for file names.
        if (std::filesystem::is_directory(*options.default_path, ec)) {
            gtk_file_chooser_set_current_folder(chooser, options.default_path->c_str());
        } else {
            gtk_file_chooser_set_filename(chooser, options.default_path->c_str());
        }
    }
    add_filters(chooser, options.filters);

    // The options are moved away here, so everything that reads them has to come before this line.
    auto job = std::make_unique<DialogJob>(DialogJob{std::move(options), std::move(settle)});
    // The closure owns the job from here on. Its destroy notify frees the job when the connection
    // goes, so on_response() must not delete it as well.
    g_signal_connect_data(
        native, "response", G_CALLBACK(on_response), job.release(),
        [](gpointer data, GClosure*) { std::unique_ptr<DialogJob>(static_cast<DialogJob*>(data)).reset(); },
        static_cast<GConnectFlags>(0));
    gtk_native_dialog_show(GTK_NATIVE_DIALOG(native));
}

}  // namespace tavrins::shell
