/*
 * Gives the window either a named icon from the theme or a list of pixbufs made from built-in
 * images. The named icon wins and ends the work early.
 */
#include "shell/window_icon.hpp"

#include "shell/app_icon.hpp"
#include "shell/gobject_ref.hpp"
#include "tavrins/platform/log_line.hpp"

namespace tavrins::shell {

void set_window_icon(GtkWindow* window, const std::string& name, const WindowIcon& built_in, bool trace) {
    if (gtk_icon_theme_has_icon(gtk_icon_theme_get_default(), name.c_str()) != FALSE) {
        gtk_window_set_icon_name(window, name.c_str());
        if (trace) platform::log_line("window: icon from the theme");
        return;
    }
    // The pixbuf uses the RGBA bytes in place, four to a pixel and without padding between rows,
    // so built_in has to outlive the pixbuf.
    GList* images = g_list_append(
        nullptr, gdk_pixbuf_new_from_data(built_in.rgba.data(), GDK_COLORSPACE_RGB, TRUE, 8, WindowIcon::kSize,
                                          WindowIcon::kSize, WindowIcon::kSize * 4, nullptr, nullptr));
    for (const IconImage& image : application_icon_images()) {
        // The first list entry already covers this size.
        if (image.size == WindowIcon::kSize) continue;
        GRef<GInputStream> png(
            g_memory_input_stream_new_from_data(image.png.data(), static_cast<gssize>(image.png.size()), nullptr));
        // Built from our own PNGs, so decoding does not fail; if it did,
        // the window would only miss that size.
        if (GdkPixbuf* pixbuf = gdk_pixbuf_new_from_stream(png.get(), nullptr, nullptr); pixbuf != nullptr)
            images = g_list_append(images, pixbuf);
    }
    gtk_window_set_icon_list(window, images);
    // GTK keeps its own references to the pixbufs, so the list and the references it holds are
    // released here.
    g_list_free_full(images, g_object_unref);
    if (trace) platform::log_line("window: icon built in");
}

}  // namespace tavrins::shell
