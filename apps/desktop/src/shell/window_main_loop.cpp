/*
 * Hands a function to GLib's default main context as an idle source that runs once.
 */
#include "shell/window_main_loop.hpp"

#include <glib.h>

#include <memory>
#include <utility>

namespace tavrins::shell {

void on_main_thread(std::function<void()> fn) {
    using Work = std::function<void()>;
    // Moved to the heap because the call returns before the work runs; the destroy callback frees
    // it when the source is removed.
    auto owned = std::make_unique<Work>(std::move(fn));
    g_idle_add_full(
        G_PRIORITY_DEFAULT,
        [](gpointer data) -> gboolean {
            (*static_cast<Work*>(data))();
            return G_SOURCE_REMOVE;
        },
        owned.release(), [](gpointer data) { std::unique_ptr<Work>(static_cast<Work*>(data)).reset(); });
}

}  // namespace tavrins::shell
