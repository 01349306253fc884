// The serve front door: the page in an ordinary browser, over a loopback HTTP
// server that only a client with the per-start token may use. No connection
// keeps a thread: heads and bodies are read as they come, a call waits for
// its command without a thread of the door, and event streams are a bounded
// set of their own, so no number of slow or idle connections starves the page.
//
//   POST /__bridge/invoke   X-Tavrins-Token, {"cmd","args","window"} -> {"resolved"} | {"rejected"}
//   GET  /__bridge/events?token=…   server-sent events
//   GET  anything else              the embedded assets
#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <string>
#include <vector>

#include "ipc/events.hpp"
#include "shell/asset_table.hpp"
#include "shell/page_bridge.hpp"
#include "shell/serve_limits.hpp"

namespace tavrins::shell {

// Why the door could not take its port.
struct BindFailure {
    enum class Kind : std::uint8_t { PortInUse, Failed };
    Kind kind = Kind::Failed;
    std::string text;
};

class ServeFrontDoor {
public:
    ServeFrontDoor(const AssetTable& assets, PageBridge& bridge, std::shared_ptr<ipc::EventHub> events,
                   std::string token, DoorLimits limits = {}, AnswersFreed answers_freed = {});
    ~ServeFrontDoor();
    ServeFrontDoor(const ServeFrontDoor&) = delete;
    ServeFrontDoor& operator=(const ServeFrontDoor&) = delete;

    // Binds 127.0.0.1:port (0: any free port) and returns the bound port.
    // The port is this process's alone: a second listener on it, of this
    // program or another, fails with PortInUse.
    [[nodiscard]] std::expected<std::uint16_t, BindFailure> bind(std::uint16_t port);
    // Serves until stop(); returns false when serving failed.
    bool run();
    // Stops taking connections at once (a later connect is refused), answers
    // every request it has read or reads while it stops (a call under way
    // with its answer, one not yet started with 503) and closes the
    // connections that wait for nothing after a 503 that a request sent
    // meanwhile reads as its own, all within the stop grace (DoorLimits); a
    // call still under way then is answered 503 saying so. run() then
    // returns. From any thread.
    void stop();
    // The commands of the calls that the last stop closed unanswered, once
    // run() has returned.
    [[nodiscard]] std::vector<std::string> unanswered_calls() const;

    [[nodiscard]] std::string address() const;  // http://127.0.0.1:<port>/#token=<token>

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace tavrins::shell
