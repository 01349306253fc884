// Waiting for what a test can see but is not told of (a file another
// process writes, a socket the server closes, a process that ends). The
// bound only keeps a hang from lasting forever: a busy machine may take
// many seconds for what takes milliseconds when it is quiet, so a test
// never gives less.
#pragma once

#include <chrono>
#include <thread>

namespace tavrins::testing {

inline constexpr std::chrono::milliseconds kPatience = std::chrono::seconds(60);

// Whether `done()` holds within `within`, looking again every few
// milliseconds.
template <class Done>
bool eventually(Done&& done, std::chrono::milliseconds within = kPatience) {
    const auto deadline = std::chrono::steady_clock::now() + within;
    while (!done()) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

}  // namespace tavrins::testing
