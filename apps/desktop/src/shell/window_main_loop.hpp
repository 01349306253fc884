// Work for the window's main loop, the one thread that may touch its widgets.
#pragma once

#include <functional>

namespace tavrins::shell {

// Queues `fn` for the main loop, from any thread. Work queued after the
// loop has ended never runs.
void on_main_thread(std::function<void()> fn);

}  // namespace tavrins::shell
