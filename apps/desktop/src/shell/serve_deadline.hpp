// One deadline of a connection: armed for a wait, it runs what ends the
// wait once its time is up, unless armed again or disarmed first. Every
// arming supersedes the one before, so a step need not know which wait it
// follows.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>

#include <asio/steady_timer.hpp>

#include "shell/serve_asio.hpp"

namespace tavrins::shell::serve {

class Deadline {
public:
    explicit Deadline(const Strand& strand);

    // `expired` runs on the strand once `after` has passed; `owner` is kept
    // alive until then.
    void arm(std::shared_ptr<void> owner, std::chrono::steady_clock::duration after, std::function<void()> expired);
    void disarm();

private:
    asio::steady_timer timer_;
    std::uint64_t armings_ = 0;  // of the arms and disarms so far: only the last arm's end runs
};

}  // namespace tavrins::shell::serve
