// The serve door's limits with its deadlines far beyond what any busy
// machine takes, for tests that are not about them: only a test of a
// deadline sets it short.
#pragma once

#include <chrono>

#include "shell/serve_limits.hpp"

namespace tavrins::testing {

inline shell::DoorLimits patient_door_limits() {
    shell::DoorLimits limits;
    limits.write_stall = std::chrono::minutes(5);
    limits.idle_timeout = std::chrono::minutes(5);
    limits.head_timeout = std::chrono::minutes(5);
    limits.body_timeout = std::chrono::minutes(5);
    return limits;
}

// The patient limits with `change` made to them.
template <class Change>
shell::DoorLimits patient_door_limits(Change change) {
    shell::DoorLimits limits = patient_door_limits();
    change(limits);
    return limits;
}

}  // namespace tavrins::testing
