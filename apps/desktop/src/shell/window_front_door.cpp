/*
 * Builds the GTK window, runs its main loop and writes the window's state when the loop ends.
 * run() reads the saved states, builds the window, claims the application id and then blocks in
 * gtk_main(). Menu choices and window signals come back to Impl through raw pointers, so Impl has
 * to outlive the widgets. Leaving by the menu, the close button or stop() leads to quit(), which
 * captures the state and ends the loop; run() then writes that state and destroys the window if it
 * still exists.
 */
#include "shell/window_front_door.hpp"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <memory>
#include <string>
#include <utility>

#include <fmt/format.h>

#include "shell/gobject_ref.hpp"
#include "shell/window_geometry.hpp"
#include "shell/window_icon.hpp"
#include "shell/window_main_loop.hpp"
#include "shell/window_menu_bar.hpp"
#include "shell/window_page_calls.hpp"
#include "shell/window_page_channel.hpp"
#include "shell/window_state.hpp"
#include "shell/window_web_view.hpp"
#include "tavrins/platform/log_line.hpp"
#include "tavrins/store/workspace_layout.hpp"

namespace tavrins::shell {

// Context, dispatcher and task runtime are held as plain pointers, so the caller has to keep all
// three alive as long as the door.
struct WindowFrontDoor::Impl {
    const AppContext* context;
    const ipc::Dispatcher* dispatcher;
    ipc::TaskRuntime* tasks;
    MenuActions actions;
    std::filesystem::path app_folder;
    // Declared before page_calls, because members are initialised in declaration order and
    // page_calls is given this channel.
    std::shared_ptr<PageChannel> channel = std::make_shared<PageChannel>();
    WindowPageCalls page_calls;
    WindowStates saved;
    // The live state of this window, refreshed by the tracking signals and by quit(); it enters
    // saved only in write_state().
    WindowState current;
    std::unique_ptr<WindowMenuBar> menu_bar;
    ipc::EventHub::Subscription events;
    // Null until build_window() and again after the destroy signal, which the null checks below
    // rely on.
    GtkWidget* window = nullptr;
    // Guards gtk_main_quit(), so that the loop is ended once however many ways out are taken.
    bool running = false;
    GRef<GApplication> application;

    Impl(const AppContext& ctx, const ipc::Dispatcher& d, ipc::TaskRuntime& t, MenuActions a,
         std::filesystem::path folder)
        : context(&ctx),
          dispatcher(&d),
          tasks(&t),
          actions(std::move(a)),
          app_folder(std::move(folder)),
          page_calls(ctx, d, ctx.config.main_window().label, channel) {
        channel->trace = trace_enabled();
    }

    [[nodiscard]] const WindowConfig& config() const { return context->config.main_window(); }

    // ---- the menu ---------------------------------------------------------

    void on_menu_item(const MenuItem& item) {
        auto* gtk_window = GTK_WINDOW(window);
        switch (item.kind) {
            case MenuItemKind::plain:
                handle_app_menu_event(item.id, dispatcher->app(), actions, tasks->pool());
                return;
            case MenuItemKind::about:
                gtk_show_about_dialog(gtk_window, "program-name", context->package.name.c_str(), "version",
                                      context->package.version.to_string().c_str(), nullptr);
                return;
            case MenuItemKind::quit:
                quit();
                return;
            case MenuItemKind::close_window:
                // Goes through the delete-event handler, so the state is captured before the
                // window is destroyed.
                gtk_window_close(gtk_window);
                return;
            case MenuItemKind::full_screen:
                // The toggles go by the last captured state, which window-state-event refreshes
                // also when the window manager made the change.
                current.fullscreen ? gtk_window_unfullscreen(gtk_window) : gtk_window_fullscreen(gtk_window);
                return;
            case MenuItemKind::minimize:
                gtk_window_iconify(gtk_window);
                return;
            case MenuItemKind::maximize:
                current.maximized ? gtk_window_unmaximize(gtk_window) : gtk_window_maximize(gtk_window);
                return;
            case MenuItemKind::separator:
                return;
            default:
                // The view is null once the window has been destroyed, and kinds without an
                // editing command do nothing.
                if (const char* command = editing_command(item.kind); command != nullptr && channel->view != nullptr)
                    webkit_web_view_execute_editing_command(channel->view, command);
                return;
        }
    }

    // ---- window state -----------------------------------------------------

    void write_state() {
        // Only this window's entry is replaced; entries under other labels go back as they were
        // read.
        saved[config().label] = current;
        if (auto written = write_window_states(app_folder, saved); !written)
            platform::log_line("window-state: {}", written.error());
    }

    // May run twice for one exit: closing the window calls it from delete-event and again from
    // destroy. The first call captures the state and ends the loop; by the second, window is null
    // and running is false, so nothing happens.
    void quit() {
        capture_window_state(window, current);
        if (running) gtk_main_quit();
        running = false;
    }

    // ---- a second start ---------------------------------------------------

    // Takes the application id on the session bus, so that a later start
    // on this data folder can ask for the window. Another instance may hold
    // the id already (one on another data folder); this one then goes on
    // without it.
    void claim_application_id() {
        GRef<GApplication> app(g_application_new(context->config.identifier.c_str(), G_APPLICATION_DEFAULT_FLAGS));
        if (!app) return;
        // Connected before registering, so that no activation can arrive without a handler.
        g_signal_connect(
            app.get(), "activate",
            G_CALLBACK(+[](GApplication*, gpointer data) { static_cast<Impl*>(data)->show_for_second_start(); }), this);
        GError* error = nullptr;
        if (g_application_register(app.get(), nullptr, &error) == FALSE) {
            platform::log_line("window: cannot register on the session bus: {}", error->message);
            g_clear_error(&error);
            return;
        }
        // Registration also succeeds when another process owns the id; this application is then
        // remote and is dropped on return instead of being kept.
        if (g_application_get_is_remote(app.get()) == FALSE) application = std::move(app);
    }

    void show_for_second_start() {
        if (window == nullptr) return;
        gtk_window_present(GTK_WINDOW(window));
        if (channel->trace) platform::log_line("window: shown for a second start");
    }

    // ---- building ---------------------------------------------------------

    WebKitWebView* create_view() {
        const std::filesystem::path data = app_folder / store::kWebViewFolderName;
        const std::filesystem::path cache = std::filesystem::path(g_get_user_cache_dir()) / context->config.identifier;
        GRef<WebKitUserContentManager> content(webkit_user_content_manager_new());
        // Listening starts before the view is created, so the page's calls have a receiver from
        // its first script on.
        page_calls.listen_on(content.get());
        return create_web_view(data, cache, context->assets, content.get(), *channel);
    }

    void build_window() {
        const WindowConfig& c = config();
        window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
        auto* gtk_window = GTK_WINDOW(window);
        channel->window = gtk_window;
        gtk_window_set_title(gtk_window, c.title.c_str());
        gtk_window_set_resizable(gtk_window, c.resizable);
        gtk_window_set_deletable(gtk_window, c.closable);
        set_window_icon(gtk_window, context->config.identifier, context->default_window_icon, channel->trace);
        GdkGeometry limits{};
        limits.min_width = static_cast<gint>(c.min_width);
        limits.min_height = static_cast<gint>(c.min_height);
        // GDK_HINT_MIN_SIZE makes GTK read the two minimum fields only; the zeros in the others
        // set no limit.
        gtk_window_set_geometry_hints(gtk_window, nullptr, &limits, GDK_HINT_MIN_SIZE);

        GtkAccelGroup* accelerators = gtk_accel_group_new();
        gtk_window_add_accel_group(gtk_window, accelerators);
        GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
        menu_bar = std::make_unique<WindowMenuBar>(build_app_menu(context->package), accelerators,
                                                   [this](const MenuItem& item) { on_menu_item(item); });
        // The menu bar keeps its natural height, and the view packed below it takes the space that
        // is left.
        gtk_box_pack_start(GTK_BOX(box), menu_bar->widget(), FALSE, FALSE, 0);
        // The window holds its own reference to the group, so the one from its creation can be
        // given up.
        g_object_unref(accelerators);

        WebKitWebView* view = create_view();
        channel->view = view;
        gtk_box_pack_start(GTK_BOX(box), GTK_WIDGET(view), TRUE, TRUE, 0);
        gtk_container_add(GTK_CONTAINER(window), box);
        if (c.transparent) make_transparent(window, view);

        // Runs before the tracking signals are connected and the window is shown; it leaves in
        // current the size that the next line opens the window at.
        restore_window_state(window, c, saved, current);
        gtk_window_set_default_size(gtk_window, static_cast<gint>(current.width), static_cast<gint>(current.height));

        auto track = +[](GtkWidget*, GdkEvent*, gpointer data) {
            auto* impl = static_cast<Impl*>(data);
            capture_window_state(impl->window, impl->current);
            return FALSE;
        };
        g_signal_connect(window, "configure-event", G_CALLBACK(track), this);
        g_signal_connect(window, "window-state-event", G_CALLBACK(track), this);
        // Closing the window ends the program; its state is taken while the
        // window still exists.
        g_signal_connect(window, "delete-event", G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer data) {
                             static_cast<Impl*>(data)->quit();
                             // FALSE lets the default handler destroy the window, which then emits
                             // destroy.
                             return FALSE;
                         }),
                         this);
        // Also reached when run() or the destructor destroys the window. The pointers are cleared
        // first, so that quit() and users of the channel find null instead of a dead widget.
        g_signal_connect(window, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer data) {
                             auto* impl = static_cast<Impl*>(data);
                             impl->channel->view = nullptr;
                             impl->channel->window = nullptr;
                             impl->window = nullptr;
                             impl->quit();
                         }),
                         this);

        events = forward_events_to_page(*dispatcher->app().hub(), channel);
        const std::string url = fmt::format("{}/{}", kWindowOrigin, c.url);
        // Loaded last, so that the menu, the channel and the event forwarding are set up before
        // the page's scripts run.
        webkit_web_view_load_uri(view, url.c_str());
    }
};

WindowFrontDoor::WindowFrontDoor(const AppContext& context, const ipc::Dispatcher& dispatcher, ipc::TaskRuntime& tasks,
                                 MenuActions actions, std::filesystem::path app_folder)
    : impl_(std::make_unique<Impl>(context, dispatcher, tasks, std::move(actions), std::move(app_folder))) {}

WindowFrontDoor::~WindowFrontDoor() {
    // Done while impl_ is still whole, since the destroy handler writes to it. After a finished
    // run() the pointer is already null.
    if (impl_->window != nullptr) gtk_widget_destroy(impl_->window);
}

void WindowFrontDoor::run() {
    impl_->saved = read_window_states(impl_->app_folder);
    impl_->build_window();
    if (impl_->config().visible) gtk_widget_show_all(impl_->window);
    impl_->claim_application_id();
    // Set just before the loop starts, as gtk_main_quit() has no loop to end until then.
    impl_->running = true;
    gtk_main();
    // The activate handler holds a raw pointer to Impl, so the application is let go while Impl
    // and the window pointer are still valid.
    impl_->application = {};
    impl_->events = {};
    // After a close the window is already gone, and current holds what quit() captured before
    // that.
    impl_->write_state();
    // Quit from the menu and stop() end the loop with the window still open.
    if (impl_->window != nullptr) gtk_widget_destroy(impl_->window);
}

void WindowFrontDoor::stop() {
    // The queued work keeps only this raw pointer, so the door has to exist for as long as the
    // loop may still run it.
    Impl* impl = impl_.get();
    on_main_thread([impl] { impl->quit(); });
}

}  // namespace tavrins::shell
