// What every connection of one serve door shares: the door's limits, what
// it serves, where its work goes, and what it keeps of its connections
// beyond them (the parses under way, the calls a stop left unanswered). The
// door owns all of it and outlives its connections.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include <asio/thread_pool.hpp>

#include "ipc/events.hpp"
#include "shell/asset_table.hpp"
#include "shell/page_bridge.hpp"
#include "shell/serve_limits.hpp"

namespace tavrins::shell::serve {

class DoorAdmission;
class OpenStreams;

// The request bodies being parsed on the task runtime. Each posts back to
// its connection's strand when done, so the loop those strands run on must
// outlive every one: the end of this waits for them all.
class BackgroundParses {
public:
    BackgroundParses() = default;
    BackgroundParses(const BackgroundParses&) = delete;
    BackgroundParses& operator=(const BackgroundParses&) = delete;
    ~BackgroundParses();

    void begun();
    void ended();

private:
    std::mutex mutex_;
    std::condition_variable idle_;
    std::size_t count_ = 0;
};

// The calls that a stop closed before they were answered, by their command
// (or their method and path when no command was read yet); from any thread.
class UnansweredCalls {
public:
    void add(std::string command);
    [[nodiscard]] std::vector<std::string> commands() const;

private:
    mutable std::mutex mutex_;
    std::vector<std::string> commands_;
};

struct DoorContext {
    DoorLimits limits;
    const AssetTable* assets = nullptr;
    PageBridge* bridge = nullptr;
    std::shared_ptr<ipc::EventHub> events;
    std::string token;
    std::uint16_t port = 0;
    // Where assets are decompressed, off the thread that moves every
    // connection's bytes.
    asio::thread_pool* asset_work = nullptr;
    DoorAdmission* admission = nullptr;
    OpenStreams* streams = nullptr;
    BackgroundParses* parses = nullptr;
    UnansweredCalls* unanswered = nullptr;

    [[nodiscard]] std::string origin() const;
    [[nodiscard]] std::string host() const;
};

}  // namespace tavrins::shell::serve

namespace tavrins::shell {

// Compares in time that does not tell how much matched.
[[nodiscard]] bool same_secret(std::string_view a, std::string_view b);

}  // namespace tavrins::shell
