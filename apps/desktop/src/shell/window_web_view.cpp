/*
 * Builds the web view and answers its requests for the page's files from the asset table. Three
 * signal handlers keep the page channel up to date: a press is stored, a release clears it, and a
 * committed load raises the load number. The call code relies on these values to start window
 * drags and to drop answers meant for an earlier page.
 */
#include "shell/window_web_view.hpp"

#include <string>

#include "shell/gobject_ref.hpp"

namespace tavrins::shell {

namespace {

void on_scheme_request(WebKitURISchemeRequest* request, gpointer data) {
    const auto* assets = static_cast<const AssetTable*>(data);
    const char* uri = webkit_uri_scheme_request_get_uri(request);
    const AssetResponse found =
        resolve_asset_request(*assets, request_path_from_url(uri != nullptr ? uri : "", kWindowOrigin));

    // The bytes are copied because WebKit may read the stream after this function has returned and
    // the found asset is gone. The stream holds its own reference, so ours can be released at
    // once.
    GBytes* bytes = g_bytes_new(found.body.data(), found.body.size());
    GRef<GInputStream> stream(g_memory_input_stream_new_from_bytes(bytes));
    g_bytes_unref(bytes);
    GRef<WebKitURISchemeResponse> response(
        webkit_uri_scheme_response_new(stream.get(), static_cast<gint64>(found.body.size())));
    // The table's status is passed on as it is, so a path that finds no file still finishes as an
    // ordinary response and not as a load error.
    webkit_uri_scheme_response_set_status(response.get(), static_cast<guint>(found.status), nullptr);
    webkit_uri_scheme_response_set_content_type(response.get(), found.content_type.c_str());
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    soup_message_headers_append(headers, "Access-Control-Allow-Origin", std::string(kWindowOrigin).c_str());
    webkit_uri_scheme_response_set_http_headers(response.get(), headers);  // takes the headers
    webkit_uri_scheme_request_finish_with_response(request, response.get());
}

gboolean on_button_press(GtkWidget*, GdkEventButton* event, gpointer data) {
    static_cast<PageChannel*>(data)->press =
        Press{event->button, static_cast<gint>(event->x_root), static_cast<gint>(event->y_root), event->time};
    // FALSE lets the event go on to the web view; TRUE would stop the page from seeing the click.
    return FALSE;
}

// A drag asked for after the button is up would move a window the user
// no longer holds.
gboolean on_button_release(GtkWidget*, GdkEventButton*, gpointer data) {
    static_cast<PageChannel*>(data)->press = Press{};
    return FALSE;
}

void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
    // Until the commit the old page is still in place and may receive its answers, so the earlier
    // stages of a load do not count.
    if (event == WEBKIT_LOAD_COMMITTED) ++static_cast<PageChannel*>(data)->page_load;
}

}  // namespace

WebKitWebView* create_web_view(const std::filesystem::path& data_folder, const std::filesystem::path& cache_folder,
                               const AssetTable& assets, WebKitUserContentManager* content, PageChannel& channel) {
    GRef<WebKitWebsiteDataManager> manager(WEBKIT_WEBSITE_DATA_MANAGER(
        g_object_new(WEBKIT_TYPE_WEBSITE_DATA_MANAGER, "base-data-directory", data_folder.c_str(),
                     "base-cache-directory", cache_folder.c_str(), nullptr)));
    // The view takes its own reference to the context, so the local references can go when this
    // function returns.
    GRef<WebKitWebContext> web_context(webkit_web_context_new_with_website_data_manager(manager.get()));
    const std::string scheme(kWindowScheme);
    // The handler only reads the table.
    webkit_web_context_register_uri_scheme(web_context.get(), scheme.c_str(), &on_scheme_request,
                                           const_cast<AssetTable*>(&assets), nullptr);
    // The page's module script and its fetches need CORS; the scheme is
    // the application's own content, as trustworthy as a loopback page.
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(web_context.get());
    webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());

    // A new widget carries a floating reference, which the container it is added to takes over.
    auto* view = WEBKIT_WEB_VIEW(
        g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", web_context.get(), "user-content-manager", content, nullptr));
    g_signal_connect(view, "button-press-event", G_CALLBACK(&on_button_press), &channel);
    g_signal_connect(view, "button-release-event", G_CALLBACK(&on_button_release), &channel);
    g_signal_connect(view, "load-changed", G_CALLBACK(&on_load_changed), &channel);
    return view;
}

// Call this before the window is realized, because GTK does not apply a new visual to a window
// that already exists.
void make_transparent(GtkWidget* window, WebKitWebView* view) {
    GdkScreen* screen = gtk_widget_get_screen(window);
    GdkVisual* rgba = gdk_screen_get_rgba_visual(screen);
    if (rgba == nullptr || !gdk_screen_is_composited(screen)) return;
    gtk_widget_set_visual(window, rgba);
    // Without this GTK would paint the theme's background behind the page and hide the desktop.
    gtk_widget_set_app_paintable(window, TRUE);
    const GdkRGBA clear{0, 0, 0, 0};
    webkit_web_view_set_background_color(view, &clear);
}

}  // namespace tavrins::shell
