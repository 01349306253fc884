// The serve front door: the page in an ordinary browser, over a loopback HTTP
// server that only the holder of the per-start token may use. No connection
// holds a thread: heads and bodies are read as they come, a call waits for
// its command without a thread of the door, and event streams are a bounded
// set of their own, so no number of slow or idle connections starves the page.
//
//   POST /__bridge/invoke   X-Tavrins-Token, {"cmd","args","window"} -> {"resolved"} | {"rejected"}
//   GET  /__bridge/events?token=…   server-sent events
//   GET  anything else              the embedded assets
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <string>

#include "ipc/events.hpp"
#include "shell/asset_table.hpp"
#include "shell/page_bridge.hpp"

namespace tavrins::shell {

// The largest request body the door reads: room for the largest legal call,
// a re-imported document of 64 MiB in Base64 (about 85.4 MiB) with the
// artifact it was exported from. A longer body is answered 413 unread.
inline constexpr std::uint64_t kMaxRequestBodyBytes = 128ull * 1024 * 1024;

// The door's bounds on what its clients may hold.
struct DoorLimits {
    // Past this many open connections a new one closes another: the oldest
    // that waits for a head, else the newest that waits for an asset, else
    // the oldest whose client is still taking an answer; connections
    // without the token first. A call under way or an open stream is never
    // closed for a newcomer.
    std::size_t max_connections = 512;
    // The request bodies being received, all connections together: room for
    // two of the largest calls at once. The connection whose bytes would pass
    // it is answered 503.
    std::uint64_t max_buffered_body_bytes = 2 * kMaxRequestBodyBytes;
    // A write whose peer takes no byte of it for this long (none reaches the
    // kernel and none that the kernel holds is acknowledged) is cut off with
    // its connection.
    std::chrono::milliseconds write_stall{10'000};
    // The commands' answers held for writing, all connections together: a
    // peer that reads nothing holds its answer until the write stall cuts
    // it. An answer that would pass this waits for room before it is
    // written; one larger than the whole bound goes alone. Answers of a few
    // kilobytes, and kept answers (one text for every caller), pass.
    std::uint64_t max_answer_bytes = 256ull * 1024 * 1024;
    // Command tasks started whose answers hold no room yet: what they bring
    // is what the bound above cannot see coming. Past this a call waits
    // before its task starts.
    std::size_t max_running_calls = 16;
};

// Why the door could not take its port.
struct BindFailure {
    enum class Kind : std::uint8_t { PortInUse, Failed };
    Kind kind = Kind::Failed;
    std::string text;
};

class ServeFrontDoor {
public:
    ServeFrontDoor(const AssetTable& assets, PageBridge& bridge, std::shared_ptr<ipc::EventHub> events,
                   std::string token, DoorLimits limits = {});
    ~ServeFrontDoor();
    ServeFrontDoor(const ServeFrontDoor&) = delete;
    ServeFrontDoor& operator=(const ServeFrontDoor&) = delete;

    // Binds 127.0.0.1:port (0: any free port) and returns the bound port.
    // The port is this process's alone: a second listener on it, of this
    // program or another, fails with PortInUse.
    [[nodiscard]] std::expected<std::uint16_t, BindFailure> bind(std::uint16_t port);
    // Serves until stop(); returns false when serving failed.
    bool run();
    void stop();

    [[nodiscard]] std::string address() const;  // http://127.0.0.1:<port>/#token=<token>

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// Compares in time that does not tell how much matched.
[[nodiscard]] bool same_secret(std::string_view a, std::string_view b);

}  // namespace tavrins::shell
