// Where a request goes, from its head alone: the guards every request
// meets (its Host and Origin), the token of a call or an event stream, and
// the framing of a call's body; or the refusal that answers it, before one
// byte of a body is read.
#pragma once

#include <cstdint>

#include "shell/request_head.hpp"
#include "shell/serve_answer.hpp"
#include "shell/serve_door_context.hpp"

namespace tavrins::shell::serve {

struct Route {
    enum class To : std::uint8_t { Refusal, Call, Events, Asset };
    To to = To::Refusal;
    Answer refusal;  // for a refusal
    // Whether the connection stays open after the answer (for a call, once
    // its body is read).
    bool keep = false;
    std::uint64_t body_length = 0;  // for a call
    // The request was a call with the door's token, whatever its answer.
    bool carries_token = false;
};

// `stopping`: the door stops, and starts no call.
[[nodiscard]] Route route_request(const RequestHead& head, const DoorContext& door, bool stopping);

}  // namespace tavrins::shell::serve
