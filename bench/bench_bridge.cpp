// The serve front door as a browser uses it: command calls and page files on
// one kept-alive connection, against the floor of a page file fetched on a
// fresh connection each time, and the delivery of a command's event to an
// open event stream; then the command call beside 64 clients without a token
// that fetch the page's script over and over, against the same call alone.
// The program runs as its own process, serving a temporary data folder that
// holds 100 workspaces.
//
//   bench_bridge [path to tavrins]
//
// Prints the medians and the ratios against the floor, each with its goal,
// and, to tell the front door's share of a call from the command's own, the
// same workspace_list run in this process on the same store.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "runtime/app_runtime.hpp"
#include "serve_client.hpp"
#include "served_program.hpp"
#include "tavrins/platform/fd.hpp"
#include "workspace/commands.hpp"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using tavrins::bench::Connection;
using tavrins::bench::die;
using tavrins::bench::expect_resolved;
using tavrins::bench::median;
using tavrins::bench::ms_between;
using tavrins::bench::Program;
using tavrins::bench::script_path;
using tavrins::bench::send_all;
using tavrins::platform::Fd;

namespace {

constexpr int kWorkspaces = 100;
constexpr int kCalls = 1000;
// The crowd of page loads beside one command client.
constexpr int kAssetClients = 64;
constexpr int kLoadedCalls = 300;
constexpr auto kCallPause = std::chrono::milliseconds(10);

// Records when each "workspaceRuntimeEvent" arrives on an open stream.
class EventWatcher {
public:
    // Returns once the stream's head has arrived: the stream listens from then on.
    explicit EventWatcher(const Program& program) : stream_(program.port()) {
        if (!send_all(stream_.fd(), program.events())) die("cannot open the event stream");
        std::string head;
        char c = 0;
        while (!head.ends_with("\r\n\r\n")) {
            if (::recv(stream_.fd(), &c, 1, 0) != 1) die("the event stream ended before its head");
            head.push_back(c);
        }
        if (!head.starts_with("HTTP/1.1 200")) die(fmt::format("the event stream was refused: {}", head));
        reader_ = std::thread([this] { read(); });
    }
    EventWatcher(const EventWatcher&) = delete;
    EventWatcher& operator=(const EventWatcher&) = delete;
    ~EventWatcher() {
        ::shutdown(stream_.fd(), SHUT_RDWR);
        reader_.join();
    }

    // Waits for the `count`-th event and gives its arrival.
    Clock::time_point wait_for(std::size_t count) {
        std::unique_lock lock(mutex_);
        if (!arrived_.wait_for(lock, std::chrono::seconds(30), [&] { return arrivals_.size() >= count; }))
            die("an event never reached the stream");
        return arrivals_[count - 1];
    }

private:
    void read() {
        static constexpr std::string_view kMarker = "event: workspaceRuntimeEvent\n";
        std::string pending;
        char chunk[16384];
        for (;;) {
            const ssize_t n = ::recv(stream_.fd(), chunk, sizeof chunk, 0);
            if (n <= 0) return;
            const auto now = Clock::now();
            pending.append(chunk, static_cast<std::size_t>(n));
            std::size_t at = 0;
            std::size_t found = 0;
            while ((at = pending.find(kMarker, at)) != std::string::npos) {
                at += kMarker.size();
                ++found;
            }
            if (found == 0) continue;
            pending.erase(0, pending.rfind(kMarker) + kMarker.size());
            {
                std::lock_guard lock(mutex_);
                arrivals_.insert(arrivals_.end(), found, now);
            }
            arrived_.notify_all();
        }
    }

    Connection stream_;
    std::thread reader_;
    std::mutex mutex_;
    std::condition_variable arrived_;
    std::vector<Clock::time_point> arrivals_;
};

std::vector<double> timed_exchanges(Connection& connection, const std::string& request, int count,
                                    std::string_view what, std::chrono::milliseconds pause = {}) {
    std::vector<double> out;
    out.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        const auto start = Clock::now();
        const auto reply = connection.exchange(request);
        out.push_back(ms_between(start, Clock::now()));
        if (reply.status != 200) die(fmt::format("{}: status {}", what, reply.status));
        std::this_thread::sleep_for(pause);
    }
    return out;
}

double percentile(std::vector<double> values, double fraction) {
    std::sort(values.begin(), values.end());
    const auto at = static_cast<std::size_t>(fraction * static_cast<double>(values.size() - 1));
    return values[at];
}

// Clients without a token that fetch the script over and over, each on its
// own kept-alive connection, until they are told to stop.
class AssetCrowd {
public:
    AssetCrowd(const Program& program, const std::string& request, int clients) {
        for (int i = 0; i < clients; ++i) {
            threads_.emplace_back([this, &program, request] {
                Connection connection(program.port());
                while (!stop_) {
                    if (connection.exchange(request).status != 200) die("an asset GET under load");
                    ++fetched_;
                }
            });
        }
    }
    AssetCrowd(const AssetCrowd&) = delete;
    AssetCrowd& operator=(const AssetCrowd&) = delete;
    ~AssetCrowd() {
        stop_ = true;
        for (auto& t : threads_) t.join();
    }
    [[nodiscard]] long fetched() const { return fetched_; }

private:
    std::atomic<bool> stop_{false};
    std::atomic<long> fetched_{0};
    std::vector<std::thread> threads_;
};

void print_ratio(std::string_view what, double ours, double floor, double goal) {
    const double ratio = ours / floor;
    std::printf("%-52s %8.3f ms   ratio %6.2f to the floor (goal <= %.0f): %s\n", std::string(what).c_str(), ours,
                ratio, goal, ratio <= goal ? "met" : "MISSED");
}

}  // namespace

int main(int argc, char** argv) {
    const fs::path binary = argc > 1 ? fs::path(argv[1]) : fs::path(TAVRINS_BIN);
    const tavrins::bench::TempFolder folder("bridge", {"home", "projects"});
    const fs::path& home = folder.path();

    double invokes = 0;
    {
        Program program(binary, home);
        Connection calls(program.port());
        for (int i = 0; i < kWorkspaces; ++i) {
            const auto args = fmt::format(
                R"({{"req":{{"workspaceId":"w{0:03}","displayName":"Akte {0:03}","parentPath":"{1}","template":"empty"}}}})",
                i, (home / "projects").string());
            expect_resolved(calls.exchange(program.invoke("workspace_create_quick_start", args)), "workspace creation");
        }
        const auto list = program.invoke("workspace_list", "null");
        const auto listed = calls.exchange(list);
        expect_resolved(listed, "workspace_list");
        std::printf("serve front door: %d workspaces, workspace_list answers %zu bytes\n", kWorkspaces,
                    listed.body.size());

        invokes = median(timed_exchanges(calls, list, kCalls, "workspace_list"));
        // Answered from what the program kept, the list must be the one it built.
        if (calls.exchange(list).body != listed.body) die("a later workspace_list differs from the first");
        Connection pages(program.port());
        const auto page_gets = median(timed_exchanges(pages, program.get("/index.html"), kCalls, "GET /index.html"));
        std::vector<double> fresh;
        const auto fresh_get = program.get("/index.html", false);
        for (int i = 0; i < kCalls; ++i) {
            const auto start = Clock::now();
            Connection once(program.port());
            if (once.exchange(fresh_get).status != 200) die("GET /index.html on a fresh connection");
            fresh.push_back(ms_between(start, Clock::now()));
        }
        const auto floor = median(fresh);

        // Each archive and each recovery emits one event before the command
        // answers, so the first bytes of the answer leave after the event
        // was emitted: the event's arrival measured from them is how long
        // the stream held it back.
        std::vector<double> delivery;
        {
            EventWatcher watcher(program);
            std::size_t events = 0;
            for (int i = 0; i < kWorkspaces; ++i) {
                const auto id = fmt::format(R"({{"req":{{"workspaceId":"w{:03}"}}}})", i);
                for (const char* command : {"workspace_archive", "workspace_recover"}) {
                    const auto reply = calls.exchange(program.invoke(command, id));
                    expect_resolved(reply, command);
                    const auto arrived = watcher.wait_for(++events);
                    delivery.push_back(std::max(0.0, ms_between(reply.first_bytes_at, arrived)));
                }
            }
        }

        std::printf("%-52s %8.3f ms\n", "floor: GET /index.html, fresh connection each", floor);
        print_ratio("workspace_list (100 rows), one kept-alive connection", invokes, floor, 2);
        print_ratio("GET /index.html, one kept-alive connection", page_gets, floor, 1);
        const double event = median(delivery);
        std::printf("%-52s %8.3f ms   (goal <= 2 ms): %s\n", "event delivery to an open stream", event,
                    event <= 2.0 ? "met" : "MISSED");
        std::printf("connections the server closed under the kept-alive client: %d\n",
                    calls.reopened() + pages.reopened());

        // A command call while clients without a token fetch the script
        // beside it: the page's call against the same call with no crowd.
        const auto script = program.get(script_path(calls.exchange(program.get("/index.html")).body));
        // The calls come as the page makes them, a few a second, spread
        // over the crowd's steady state.
        const auto alone = timed_exchanges(calls, list, kLoadedCalls, "workspace_list alone", kCallPause);
        std::vector<double> loaded;
        long fetched = 0;
        double loaded_seconds = 0;
        {
            AssetCrowd crowd(program, script, kAssetClients);
            std::this_thread::sleep_for(std::chrono::milliseconds(500));
            const long before = crowd.fetched();
            const auto start = Clock::now();
            loaded = timed_exchanges(calls, list, kLoadedCalls, "workspace_list under asset load", kCallPause);
            loaded_seconds = ms_between(start, Clock::now()) / 1000;
            fetched = crowd.fetched() - before;
        }
        std::printf("%-52s %8.3f ms median %8.3f ms p99\n", "workspace_list alone", median(alone),
                    percentile(alone, 0.99));
        std::printf("%-52s %8.3f ms median %8.3f ms p99   (goal p99 < 10 ms): %s\n",
                    fmt::format("workspace_list beside {} asset clients", kAssetClients).c_str(), median(loaded),
                    percentile(loaded, 0.99), percentile(loaded, 0.99) < 10.0 ? "met" : "MISSED");
        std::printf("%-52s %8.2f median %8.2f p99\n", "ratio under asset load to alone", median(loaded) / median(alone),
                    percentile(loaded, 0.99) / percentile(alone, 0.99));
        std::printf("%-52s %8.0f per second\n", "script GETs answered meanwhile", fetched / loaded_seconds);
    }

    // The command alone, once the program has ended.
    auto runtime =
        tavrins::runtime::initialize_app_runtime(home / "data" / "com.tavrins.matterdesk" / "workspace-store");
    if (!runtime) die("cannot open the store the program left");
    std::vector<double> bodies;
    for (int i = 0; i < kCalls; ++i) {
        const auto start = Clock::now();
        if (!tavrins::app::workspace::workspace_list(**runtime)) die("workspace_list in process");
        bodies.push_back(ms_between(start, Clock::now()));
    }
    const double body = median(bodies);
    std::printf("%-52s %8.3f ms\n", "workspace_list's own work, in process", body);
    std::printf("%-52s %8.3f ms\n", "the front door's share of a workspace_list call", invokes - body);
    return 0;
}
