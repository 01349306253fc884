// What the page's calls, settled on other threads, may still reach of the
// window: its widgets, the last press a window drag continues, and which
// load of the page is current.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdint>
#include <cstdlib>
#include <string>

namespace tavrins::shell {

// Tests watch the page's traffic through one line per settled call and per
// delivered event; nothing else sets the variable.
[[nodiscard]] inline bool trace_enabled() {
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

// Main thread only; the pointers are cleared when the window goes, so late
// answers and events fall on the floor instead of on freed widgets.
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

}  // namespace tavrins::shell
