#include "shell/window_front_door.hpp"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "shell/app_icon.hpp"
#include "shell/build_info.hpp"
#include "shell/native_dialog.hpp"
#include "shell/page_bridge.hpp"
#include "shell/window_messages.hpp"
#include "shell/window_state.hpp"
#include "tavrins/store/workspace_layout.hpp"

namespace tavrins::shell {

namespace {

// GObject references released at scope end.
template <class T>
struct GObjectDeleter {
    void operator()(T* p) const { g_object_unref(p); }
};
template <class T>
using GRef = std::unique_ptr<T, GObjectDeleter<T>>;

// Queues `fn` for the main loop, from any thread. Work queued after the
// loop has ended never runs.
void on_main_thread(std::function<void()> fn) {
    using Work = std::function<void()>;
    auto owned = std::make_unique<Work>(std::move(fn));
    g_idle_add_full(
        G_PRIORITY_DEFAULT,
        [](gpointer data) -> gboolean {
            (*static_cast<Work*>(data))();
            return G_SOURCE_REMOVE;
        },
        owned.release(), [](gpointer data) { std::unique_ptr<Work>(static_cast<Work*>(data)).reset(); });
}

// Tests watch the page's traffic through one line per settled call and per
// delivered event; nothing else sets the variable.
bool trace_enabled() {
    const char* v = std::getenv("TAVRINS_TRACE_WINDOW");
    return v != nullptr && *v != '\0';
}

// The last mouse press on the page, which a window drag continues.
struct Press {
    guint button = 0;
    gint root_x = 0;
    gint root_y = 0;
    guint32 time = GDK_CURRENT_TIME;
};

// What calls settled on other threads may still reach. Main thread only;
// the pointers are cleared when the window goes, so late answers and
// events fall on the floor instead of on freed widgets.
struct PageChannel {
    GtkWindow* window = nullptr;
    WebKitWebView* view = nullptr;
    Press press;
    bool trace = false;
    // Counts page loads: an answer for a page that has since been replaced
    // must not settle the new page's call of the same id.
    std::uint64_t page_load = 0;

    void evaluate(const std::string& script) const {
        if (view == nullptr) return;
        webkit_web_view_evaluate_javascript(view, script.c_str(), static_cast<gssize>(script.size()), nullptr, nullptr,
                                            nullptr, nullptr, nullptr);
    }

    void begin_drag() const {
        if (window == nullptr || press.button == 0) return;
        gtk_window_begin_move_drag(window, static_cast<gint>(press.button), press.root_x, press.root_y, press.time);
    }
};

const char* predefined_label(MenuItemKind kind) {
    switch (kind) {
        case MenuItemKind::about:
            return "_About";
        case MenuItemKind::quit:
            return "_Quit";
        case MenuItemKind::close_window:
            return "_Close Window";
        case MenuItemKind::undo:
            return "_Undo";
        case MenuItemKind::redo:
            return "_Redo";
        case MenuItemKind::cut:
            return "Cu_t";
        case MenuItemKind::copy:
            return "_Copy";
        case MenuItemKind::paste:
            return "_Paste";
        case MenuItemKind::select_all:
            return "Select _All";
        case MenuItemKind::full_screen:
            return "Toggle _Full Screen";
        case MenuItemKind::minimize:
            return "Mi_nimize";
        case MenuItemKind::maximize:
            return "Ma_ximize";
        case MenuItemKind::plain:
        case MenuItemKind::separator:
            break;
    }
    return "";
}

const char* editing_command(MenuItemKind kind) {
    switch (kind) {
        case MenuItemKind::undo:
            return WEBKIT_EDITING_COMMAND_UNDO;
        case MenuItemKind::redo:
            return WEBKIT_EDITING_COMMAND_REDO;
        case MenuItemKind::cut:
            return WEBKIT_EDITING_COMMAND_CUT;
        case MenuItemKind::copy:
            return WEBKIT_EDITING_COMMAND_COPY;
        case MenuItemKind::paste:
            return WEBKIT_EDITING_COMMAND_PASTE;
        case MenuItemKind::select_all:
            return WEBKIT_EDITING_COMMAND_SELECT_ALL;
        default:
            return nullptr;
    }
}

// "CmdOrCtrl+," → Ctrl and comma. On this desktop Cmd means Ctrl.
bool parse_accelerator(std::string_view text, guint& key, GdkModifierType& mods) {
    // The key is what follows the last "+" that is not the final character,
    // so "Ctrl++" names the plus key.
    const std::size_t split = text.size() > 1 ? text.rfind('+', text.size() - 2) : std::string_view::npos;
    const std::string_view key_name = split == std::string_view::npos ? text : text.substr(split + 1);
    std::string_view modifiers = split == std::string_view::npos ? std::string_view{} : text.substr(0, split);
    unsigned mask = 0;
    while (!modifiers.empty()) {
        const std::size_t plus = modifiers.find('+');
        const std::string_view part = modifiers.substr(0, plus);
        modifiers = plus == std::string_view::npos ? std::string_view{} : modifiers.substr(plus + 1);
        if (part == "CmdOrCtrl" || part == "Ctrl" || part == "Control" || part == "Cmd") {
            mask |= GDK_CONTROL_MASK;
        } else if (part == "Shift") {
            mask |= GDK_SHIFT_MASK;
        } else if (part == "Alt") {
            mask |= GDK_MOD1_MASK;
        } else {
            return false;
        }
    }
    if (key_name.empty()) return false;
    key = key_name.size() == 1 ? gdk_unicode_to_keyval(static_cast<unsigned char>(key_name[0]))
                               : gdk_keyval_from_name(std::string(key_name).c_str());
    mods = static_cast<GdkModifierType>(mask);
    return key != 0 && key != GDK_KEY_VoidSymbol;
}

bool rect_on_some_monitor(GdkDisplay* display, int x, int y, int width, int height) {
    const int monitors = gdk_display_get_n_monitors(display);
    for (int i = 0; i < monitors; ++i) {
        GdkRectangle area;
        gdk_monitor_get_geometry(gdk_display_get_monitor(display, i), &area);
        if (x < area.x + area.width && area.x < x + width && y < area.y + area.height && area.y < y + height)
            return true;
    }
    return false;
}

}  // namespace

bool display_named_in_environment() {
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY"}) {
        const char* v = std::getenv(name);
        if (v != nullptr && *v != '\0') return true;
    }
    return false;
}

bool open_window_display() {
    // The names by which the desktop matches the window to its entry
    // (StartupWMClass, and the app id under Wayland), whatever the
    // executable file is called.
    const std::string name(kProductName);
    g_set_prgname(name.c_str());
    if (gtk_init_check(nullptr, nullptr) == FALSE) return false;
    gdk_set_program_class(name.c_str());
    return true;
}

namespace {

// The object path under which GApplication serves an application id.
std::string application_object_path(const std::string& application_id) {
    std::string path = "/" + application_id;
    std::replace(path.begin(), path.end(), '.', '/');
    std::replace(path.begin(), path.end(), '-', '_');
    return path;
}

}  // namespace

WindowHandOver show_running_window(const std::string& application_id) {
    GError* error = nullptr;
    GRef<GDBusConnection> bus(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error));
    if (!bus) {
        g_clear_error(&error);
        return WindowHandOver::NoSessionBus;
    }
    // The freedesktop Activate call that a GApplication launcher would make;
    // registering a GApplication here instead would take the id while the
    // running instance may still be about to claim it.
    GVariant* reply =
        g_dbus_connection_call_sync(bus.get(), application_id.c_str(), application_object_path(application_id).c_str(),
                                    "org.freedesktop.Application", "Activate", g_variant_new("(a{sv})", nullptr),
                                    nullptr, G_DBUS_CALL_FLAGS_NO_AUTO_START, 5000, nullptr, &error);
    if (reply == nullptr) {
        g_clear_error(&error);
        return WindowHandOver::NotListening;
    }
    g_variant_unref(reply);
    return WindowHandOver::Shown;
}

struct WindowFrontDoor::Impl {
    struct MenuBinding {
        Impl* impl;
        MenuItem item;
    };

    const AppContext* context;
    const ipc::Dispatcher* dispatcher;
    ipc::TaskRuntime* tasks;
    MenuActions actions;
    std::filesystem::path app_folder;
    std::shared_ptr<PageChannel> channel = std::make_shared<PageChannel>();
    PageBridge bridge;
    WindowStates saved;
    WindowState current;
    std::vector<std::unique_ptr<MenuBinding>> menu_bindings;
    ipc::EventHub::Subscription events;
    GtkWidget* window = nullptr;
    bool running = false;
    GRef<GApplication> application;

    Impl(const AppContext& ctx, const ipc::Dispatcher& d, ipc::TaskRuntime& t, MenuActions a,
         std::filesystem::path folder)
        : context(&ctx),
          dispatcher(&d),
          tasks(&t),
          actions(std::move(a)),
          app_folder(std::move(folder)),
          bridge(ctx.access, d, [ch = channel](const wire::Value& options, ipc::Settle settle) {
              show_open_dialog(ch->window, parse_open_dialog_options(options), std::move(settle));
          }) {
        channel->trace = trace_enabled();
    }

    [[nodiscard]] const WindowConfig& config() const { return context->config.main_window(); }

    // ---- the page's calls -------------------------------------------------

    [[nodiscard]] CallOrigin page_origin() const {
        const char* uri = channel->view != nullptr ? webkit_web_view_get_uri(channel->view) : nullptr;
        const std::string url = uri != nullptr ? uri : "";
        if (url.starts_with(std::string(kWindowOrigin) + "/")) return CallOrigin{true, {}};
        return CallOrigin{false, url};
    }

    void on_page_message(const std::string& text) {
        auto call = parse_window_call(text);
        if (!call) {
            std::fputs(fmt::format("window: {}\n", call.error()).c_str(), stderr);
            return;
        }
        const bool drag = call->command == "plugin:window|start_dragging";
        PageCall page_call{call->command, std::move(call->args), config().label, config().label, page_origin()};
        const std::uint64_t load = channel->page_load;
        bridge.invoke(
            std::move(page_call),
            {.settle =
                 [ch = channel, id = call->id, command = call->command, drag, load](bool resolved, wire::Value value) {
                     on_main_thread([ch, id, command, drag, load, resolved, value = std::move(value)] {
                         if (ch->page_load != load) return;
                         // The bridge admitted the drag; moving the window is ours.
                         if (drag && resolved) ch->begin_drag();
                         ch->evaluate(settle_script(id, resolved, value));
                         trace_settled(*ch, command, resolved);
                     });
                 },
             .resolved =
                 [ch = channel, id = call->id, command = call->command, load](std::shared_ptr<const std::string> json) {
                     on_main_thread([ch, id, command, load, json = std::move(json)] {
                         if (ch->page_load != load) return;
                         ch->evaluate(settle_written_script(id, *json));
                         trace_settled(*ch, command, true);
                     });
                 },
             // A kept answer arrives here, on the main thread, during the call.
             .kept =
                 [ch = channel, id = call->id, command = call->command](std::shared_ptr<const std::string> kept) {
                     ch->evaluate(settle_written_script(id, *kept));
                     trace_settled(*ch, command, true);
                 }});
    }

    static void trace_settled(const PageChannel& channel, const std::string& command, bool resolved) {
        if (!channel.trace) return;
        std::fputs(fmt::format("window: {} {}\n", command, resolved ? "resolved" : "rejected").c_str(), stderr);
    }

    static void on_script_message(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer data) {
        JSCValue* value = webkit_javascript_result_get_js_value(result);
        if (!jsc_value_is_string(value)) {
            std::fputs("window: bridge: the message is not a JSON text\n", stderr);
            return;
        }
        gchar* text = jsc_value_to_string(value);
        const std::string message = text != nullptr ? text : "";
        g_free(text);
        static_cast<Impl*>(data)->on_page_message(message);
    }

    // ---- the custom scheme ------------------------------------------------

    static void on_scheme_request(WebKitURISchemeRequest* request, gpointer data) {
        const auto* impl = static_cast<Impl*>(data);
        const char* uri = webkit_uri_scheme_request_get_uri(request);
        const AssetResponse found = resolve_asset_request(
            impl->context->assets, request_path_from_url(uri != nullptr ? uri : "", kWindowOrigin));

        GBytes* bytes = g_bytes_new(found.body.data(), found.body.size());
        GRef<GInputStream> stream(g_memory_input_stream_new_from_bytes(bytes));
        g_bytes_unref(bytes);
        GRef<WebKitURISchemeResponse> response(
            webkit_uri_scheme_response_new(stream.get(), static_cast<gint64>(found.body.size())));
        webkit_uri_scheme_response_set_status(response.get(), static_cast<guint>(found.status), nullptr);
        webkit_uri_scheme_response_set_content_type(response.get(), found.content_type.c_str());
        SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
        soup_message_headers_append(headers, "Access-Control-Allow-Origin", std::string(kWindowOrigin).c_str());
        webkit_uri_scheme_response_set_http_headers(response.get(), headers);  // takes the headers
        webkit_uri_scheme_request_finish_with_response(request, response.get());
    }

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
                gtk_window_close(gtk_window);
                return;
            case MenuItemKind::full_screen:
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
                if (const char* command = editing_command(item.kind); command != nullptr && channel->view != nullptr)
                    webkit_web_view_execute_editing_command(channel->view, command);
                return;
        }
    }

    GtkWidget* build_menu_bar(GtkAccelGroup* accelerators) {
        const AppMenu menu = build_app_menu(context->package);
        GtkWidget* bar = gtk_menu_bar_new();
        for (const Submenu& submenu : menu.submenus) {
            GtkWidget* top = gtk_menu_item_new_with_label(submenu.title.c_str());
            GtkWidget* list = gtk_menu_new();
            gtk_menu_set_accel_group(GTK_MENU(list), accelerators);
            for (const MenuItem& item : submenu.items) {
                if (item.kind == MenuItemKind::separator) {
                    gtk_menu_shell_append(GTK_MENU_SHELL(list), gtk_separator_menu_item_new());
                    continue;
                }
                GtkWidget* entry = item.kind == MenuItemKind::plain
                                       ? gtk_menu_item_new_with_label(item.label.c_str())
                                       : gtk_menu_item_new_with_mnemonic(predefined_label(item.kind));
                guint key = 0;
                GdkModifierType mods{};
                if (!item.accelerator.empty() && parse_accelerator(item.accelerator, key, mods))
                    gtk_widget_add_accelerator(entry, "activate", accelerators, key, mods, GTK_ACCEL_VISIBLE);
                auto& binding = menu_bindings.emplace_back(std::make_unique<MenuBinding>(MenuBinding{this, item}));
                g_signal_connect(entry, "activate", G_CALLBACK(+[](GtkMenuItem*, gpointer data) {
                                     auto* b = static_cast<MenuBinding*>(data);
                                     b->impl->on_menu_item(b->item);
                                 }),
                                 binding.get());
                gtk_menu_shell_append(GTK_MENU_SHELL(list), entry);
            }
            gtk_menu_item_set_submenu(GTK_MENU_ITEM(top), list);
            gtk_menu_shell_append(GTK_MENU_SHELL(bar), top);
        }
        return bar;
    }

    // ---- window state -----------------------------------------------------

    // Follows the window as it moves and changes, so that the state written
    // at the end is the last one the user saw.
    void capture() {
        if (window == nullptr || !gtk_widget_get_realized(window)) return;
        auto* gtk_window = GTK_WINDOW(window);
        const GdkWindowState flags = gdk_window_get_state(gtk_widget_get_window(window));
        current.maximized = (flags & GDK_WINDOW_STATE_MAXIMIZED) != 0;
        current.fullscreen = (flags & GDK_WINDOW_STATE_FULLSCREEN) != 0;
        current.visible = gtk_widget_get_visible(window) != FALSE;
        current.decorated = gtk_window_get_decorated(gtk_window) != FALSE;
        gint x = 0;
        gint y = 0;
        gtk_window_get_position(gtk_window, &x, &y);
        current.x = x;
        current.y = y;
        if (current.maximized || current.fullscreen) return;
        gint width = 0;
        gint height = 0;
        gtk_window_get_size(gtk_window, &width, &height);
        current.width = static_cast<std::uint32_t>(std::max(width, 0));
        current.height = static_cast<std::uint32_t>(std::max(height, 0));
        current.prev_x = x;
        current.prev_y = y;
    }

    // The saved state, where it fits: the size never below the minimum, the
    // position only when some monitor still shows it.
    void restore(GtkWindow* gtk_window) {
        current.width = config().width;
        current.height = config().height;
        const auto found = saved.find(config().label);
        if (found == saved.end()) return;
        const WindowState& state = found->second;
        if (state.width > 0 && state.height > 0) {
            current.width = std::max(state.width, config().min_width);
            current.height = std::max(state.height, config().min_height);
        }
        const int x = state.maximized || state.fullscreen ? state.prev_x : state.x;
        const int y = state.maximized || state.fullscreen ? state.prev_y : state.y;
        if (rect_on_some_monitor(gtk_widget_get_display(window), x, y, static_cast<int>(current.width),
                                 static_cast<int>(current.height))) {
            gtk_window_move(gtk_window, x, y);
        }
        gtk_window_set_decorated(gtk_window, state.decorated);
        if (state.maximized) gtk_window_maximize(gtk_window);
        if (state.fullscreen) gtk_window_fullscreen(gtk_window);
    }

    void write_state() {
        saved[config().label] = current;
        if (auto written = write_window_states(app_folder, saved); !written)
            std::fputs(fmt::format("window-state: {}\n", written.error()).c_str(), stderr);
    }

    void quit() {
        capture();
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
        g_signal_connect(
            app.get(), "activate",
            G_CALLBACK(+[](GApplication*, gpointer data) { static_cast<Impl*>(data)->show_for_second_start(); }), this);
        GError* error = nullptr;
        if (g_application_register(app.get(), nullptr, &error) == FALSE) {
            std::fputs(fmt::format("window: cannot register on the session bus: {}\n", error->message).c_str(), stderr);
            g_clear_error(&error);
            return;
        }
        if (g_application_get_is_remote(app.get()) == FALSE) application = std::move(app);
    }

    void show_for_second_start() {
        if (window == nullptr) return;
        gtk_window_present(GTK_WINDOW(window));
        if (channel->trace) std::fputs("window: shown for a second start\n", stderr);
    }

    // ---- building ---------------------------------------------------------

    WebKitWebView* create_view() {
        const std::filesystem::path data = app_folder / store::kWebViewFolderName;
        const std::filesystem::path cache = std::filesystem::path(g_get_user_cache_dir()) / context->config.identifier;
        GRef<WebKitWebsiteDataManager> manager(
            WEBKIT_WEBSITE_DATA_MANAGER(g_object_new(WEBKIT_TYPE_WEBSITE_DATA_MANAGER, "base-data-directory",
                                                     data.c_str(), "base-cache-directory", cache.c_str(), nullptr)));
        GRef<WebKitWebContext> web_context(webkit_web_context_new_with_website_data_manager(manager.get()));
        const std::string scheme(kWindowScheme);
        webkit_web_context_register_uri_scheme(web_context.get(), scheme.c_str(), &Impl::on_scheme_request, this,
                                               nullptr);
        // The page's module script and its fetches need CORS; the scheme is
        // the application's own content, as trustworthy as a loopback page.
        WebKitSecurityManager* security = webkit_web_context_get_security_manager(web_context.get());
        webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
        webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());

        GRef<WebKitUserContentManager> content(webkit_user_content_manager_new());
        const std::string handler(kWindowMessageHandler);
        g_signal_connect(content.get(), ("script-message-received::" + handler).c_str(),
                         G_CALLBACK(&Impl::on_script_message), this);
        webkit_user_content_manager_register_script_message_handler(content.get(), handler.c_str());

        auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", web_context.get(),
                                                  "user-content-manager", content.get(), nullptr));
        g_signal_connect(view, "button-press-event", G_CALLBACK(&Impl::on_button_press), channel.get());
        g_signal_connect(view, "button-release-event", G_CALLBACK(&Impl::on_button_release), channel.get());
        g_signal_connect(view, "load-changed", G_CALLBACK(&Impl::on_load_changed), channel.get());
        return view;
    }

    static gboolean on_button_press(GtkWidget*, GdkEventButton* event, gpointer data) {
        static_cast<PageChannel*>(data)->press =
            Press{event->button, static_cast<gint>(event->x_root), static_cast<gint>(event->y_root), event->time};
        return FALSE;
    }

    // A drag asked for after the button is up would move a window the user
    // no longer holds.
    static gboolean on_button_release(GtkWidget*, GdkEventButton*, gpointer data) {
        static_cast<PageChannel*>(data)->press = Press{};
        return FALSE;
    }

    static void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
        if (event == WEBKIT_LOAD_COMMITTED) ++static_cast<PageChannel*>(data)->page_load;
    }

    void apply_transparency(GtkWidget* view) {
        if (!config().transparent) return;
        GdkScreen* screen = gtk_widget_get_screen(window);
        GdkVisual* rgba = gdk_screen_get_rgba_visual(screen);
        // Without a compositor a transparent window shows garbage, not the
        // desktop; it then stays opaque.
        if (rgba == nullptr || !gdk_screen_is_composited(screen)) return;
        gtk_widget_set_visual(window, rgba);
        gtk_widget_set_app_paintable(window, TRUE);
        const GdkRGBA clear{0, 0, 0, 0};
        webkit_web_view_set_background_color(WEBKIT_WEB_VIEW(view), &clear);
    }

    // The installed icon when the desktop's icon theme has it, so that the
    // window shows what its launcher shows; otherwise the images built into
    // the program, the default (16 x 16) icon first and the larger ones
    // after it, for the window manager to pick from.
    void set_icon(GtkWindow* gtk_window) {
        const std::string& name = context->config.identifier;
        if (gtk_icon_theme_has_icon(gtk_icon_theme_get_default(), name.c_str()) != FALSE) {
            gtk_window_set_icon_name(gtk_window, name.c_str());
            if (channel->trace) std::fputs("window: icon from the theme\n", stderr);
            return;
        }
        const WindowIcon& icon = context->default_window_icon;
        GList* images = g_list_append(
            nullptr, gdk_pixbuf_new_from_data(icon.rgba.data(), GDK_COLORSPACE_RGB, TRUE, 8, WindowIcon::kSize,
                                              WindowIcon::kSize, WindowIcon::kSize * 4, nullptr, nullptr));
        for (const IconImage& image : application_icon_images()) {
            if (image.size == WindowIcon::kSize) continue;
            GRef<GInputStream> png(
                g_memory_input_stream_new_from_data(image.png.data(), static_cast<gssize>(image.png.size()), nullptr));
            // Built from our own PNGs, so decoding does not fail; if it did,
            // the window would only miss that size.
            if (GdkPixbuf* pixbuf = gdk_pixbuf_new_from_stream(png.get(), nullptr, nullptr); pixbuf != nullptr)
                images = g_list_append(images, pixbuf);
        }
        gtk_window_set_icon_list(gtk_window, images);
        g_list_free_full(images, g_object_unref);
        if (channel->trace) std::fputs("window: icon built in\n", stderr);
    }

    void build_window() {
        const WindowConfig& c = config();
        window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
        auto* gtk_window = GTK_WINDOW(window);
        channel->window = gtk_window;
        gtk_window_set_title(gtk_window, c.title.c_str());
        gtk_window_set_resizable(gtk_window, c.resizable);
        gtk_window_set_deletable(gtk_window, c.closable);
        set_icon(gtk_window);
        GdkGeometry limits{};
        limits.min_width = static_cast<gint>(c.min_width);
        limits.min_height = static_cast<gint>(c.min_height);
        gtk_window_set_geometry_hints(gtk_window, nullptr, &limits, GDK_HINT_MIN_SIZE);

        GtkAccelGroup* accelerators = gtk_accel_group_new();
        gtk_window_add_accel_group(gtk_window, accelerators);
        GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
        gtk_box_pack_start(GTK_BOX(box), build_menu_bar(accelerators), FALSE, FALSE, 0);
        g_object_unref(accelerators);

        WebKitWebView* view = create_view();
        channel->view = view;
        gtk_box_pack_start(GTK_BOX(box), GTK_WIDGET(view), TRUE, TRUE, 0);
        gtk_container_add(GTK_CONTAINER(window), box);
        apply_transparency(GTK_WIDGET(view));

        restore(gtk_window);
        gtk_window_set_default_size(gtk_window, static_cast<gint>(current.width), static_cast<gint>(current.height));

        auto track = +[](GtkWidget*, GdkEvent*, gpointer data) {
            static_cast<Impl*>(data)->capture();
            return FALSE;
        };
        g_signal_connect(window, "configure-event", G_CALLBACK(track), this);
        g_signal_connect(window, "window-state-event", G_CALLBACK(track), this);
        // Closing the window ends the program; its state is taken while the
        // window still exists.
        g_signal_connect(window, "delete-event", G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer data) {
                             static_cast<Impl*>(data)->quit();
                             return FALSE;
                         }),
                         this);
        g_signal_connect(window, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer data) {
                             auto* impl = static_cast<Impl*>(data);
                             impl->channel->view = nullptr;
                             impl->channel->window = nullptr;
                             impl->window = nullptr;
                             impl->quit();
                         }),
                         this);

        events = dispatcher->app().hub()->subscribe([ch = channel](std::string_view name, const wire::Value& payload) {
            on_main_thread([ch, name = std::string(name), script = emit_script(name, payload)] {
                ch->evaluate(script);
                if (ch->trace) std::fputs(fmt::format("window: event {}\n", name).c_str(), stderr);
            });
        });
        const std::string url = fmt::format("{}/{}", kWindowOrigin, c.url);
        webkit_web_view_load_uri(view, url.c_str());
    }
};

WindowFrontDoor::WindowFrontDoor(const AppContext& context, const ipc::Dispatcher& dispatcher, ipc::TaskRuntime& tasks,
                                 MenuActions actions, std::filesystem::path app_folder)
    : impl_(std::make_unique<Impl>(context, dispatcher, tasks, std::move(actions), std::move(app_folder))) {}

WindowFrontDoor::~WindowFrontDoor() {
    if (impl_->window != nullptr) gtk_widget_destroy(impl_->window);
}

void WindowFrontDoor::run() {
    impl_->saved = read_window_states(impl_->app_folder);
    impl_->build_window();
    if (impl_->config().visible) gtk_widget_show_all(impl_->window);
    impl_->claim_application_id();
    impl_->running = true;
    gtk_main();
    impl_->application = {};
    impl_->events = {};
    impl_->write_state();
    if (impl_->window != nullptr) gtk_widget_destroy(impl_->window);
}

void WindowFrontDoor::stop() {
    Impl* impl = impl_.get();
    on_main_thread([impl] { impl->quit(); });
}

}  // namespace tavrins::shell
