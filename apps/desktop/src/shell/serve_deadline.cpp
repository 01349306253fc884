/*
 * Runs a callback when a timed wait ends, unless the counter that arm and disarm both raise has
 * moved on since.
 */
#include "shell/serve_deadline.hpp"

#include <utility>

namespace tavrins::shell::serve {

Deadline::Deadline(const Strand& strand) : timer_(strand) {}

void Deadline::arm(std::shared_ptr<void> owner, std::chrono::steady_clock::duration after,
                   std::function<void()> expired) {
    const auto arming = ++armings_;
    timer_.expires_after(after);
    timer_.async_wait(
        [this, arming, owner = std::move(owner), expired = std::move(expired)](const std::error_code& ec) {
            // Cancelling cannot recall a wait that has already completed, so the count turns its
            // handler away.
            if (!ec && arming == armings_) expired();
        });
}

void Deadline::disarm() {
    ++armings_;
    timer_.cancel();
}

}  // namespace tavrins::shell::serve
