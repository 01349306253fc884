#include "shell/window_hand_over.hpp"

#include <gio/gio.h>

#include <algorithm>

#include "shell/gobject_ref.hpp"

namespace tavrins::shell {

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

}  // namespace tavrins::shell
