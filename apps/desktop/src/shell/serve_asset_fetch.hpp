// A request for one of the page's assets: the asset decompressed on the
// door's asset threads, afresh for each request, off the thread that moves
// every connection's bytes, and answered back on the connection's strand.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "shell/serve_answer.hpp"
#include "shell/serve_asio.hpp"
#include "shell/serve_door_context.hpp"

namespace tavrins::shell::serve {

// Fetches the asset `target` names (the raw request target: the resolver
// does its own cutting and decoding), for a HEAD request its length alone.
// `wanted` says, from any thread, whether the answer is still wanted: a
// connection pushed out while it waited needs none. `done` gets the answer
// on `strand`; `owner` is kept alive until then.
void fetch_asset(std::shared_ptr<void> owner, const DoorContext& door, const Strand& strand, std::string target,
                 bool head_only, std::function<bool()> wanted, std::function<void(Answer)> done);

}  // namespace tavrins::shell::serve
