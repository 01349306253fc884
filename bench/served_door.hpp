// The program's serve front door in this process, as `tavrins --serve` puts
// it together (command table, task runtime, page bridge, serve front door),
// so that a benchmark can reach the store the door serves, and one call made
// as the page makes it.
#pragma once

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <utility>

#include <fmt/format.h>

#include "app/commands.hpp"
#include "bench_support.hpp"
#include "ipc/registry.hpp"
#include "runtime/app_runtime.hpp"
#include "serve_client.hpp"
#include "shell/access_table.hpp"
#include "shell/asset_table.hpp"
#include "shell/page_bridge.hpp"
#include "shell/serve_front_door.hpp"
#include "staged_packet.hpp"
#include "tavrins/store/workspace_layout.hpp"
#include "tavrins/versioning/store.hpp"
#include "tavrins/wire/json_string.hpp"
#include "tavrins/wire/value.hpp"

namespace tavrins::bench {
namespace fs = std::filesystem;

inline constexpr std::string_view kToken = "bench-token";

// The program's serve front door over `runtime`, serving on a thread of its own.
class ServedProgram {
public:
    explicit ServedProgram(std::shared_ptr<runtime::AppRuntime> runtime)
        : runtime_(std::move(runtime)),
          app_(events_, registry_.events()),
          dispatcher_(registry_, tasks_, app_, runtime_),
          bridge_(access_, dispatcher_,
                  [](const wire::Value&, ipc::Settle settle) { settle(false, wire::Value("no dialogs here")); }),
          door_(assets_, bridge_, events_, std::string(kToken)) {
        auto bound = door_.bind(0);
        if (!bound) die(bound.error().text);
        port_ = *bound;
        server_ = std::thread([this] { door_.run(); });
    }
    ServedProgram(const ServedProgram&) = delete;
    ServedProgram& operator=(const ServedProgram&) = delete;
    ~ServedProgram() {
        door_.stop();
        server_.join();
        tasks_.join();
    }

    [[nodiscard]] std::uint16_t port() const { return port_; }
    [[nodiscard]] std::string invoke(std::string_view command, std::string_view req) const {
        return invoke_request(port_, kToken, command, fmt::format(R"({{"req":{}}})", req));
    }

private:
    std::shared_ptr<runtime::AppRuntime> runtime_;
    std::shared_ptr<ipc::EventHub> events_ = ipc::EventHub::create();
    ipc::CommandRegistry registry_ = app::command_registry();
    ipc::TaskRuntime tasks_;
    ipc::AppHandle app_;
    ipc::Dispatcher dispatcher_;
    shell::InterfaceAccessTable access_ = shell::build_interface_access_table();
    shell::AssetTable assets_{{}, {}, {}};
    shell::PageBridge bridge_;
    shell::ServeFrontDoor door_;
    std::uint16_t port_ = 0;
    std::thread server_;
};

// One command call as the page makes it: the request sent, the whole answer
// read. Dies unless the call resolved; gives the resolved value's text and
// when the answer's first bytes arrived.
inline std::pair<std::string, Clock::time_point> call(Connection& page, const ServedProgram& program,
                                                      std::string_view command, std::string_view req) {
    auto reply = page.exchange(program.invoke(command, req));
    constexpr std::string_view kResolved = R"({"resolved":)";
    if (reply.status != 200 || !reply.body.starts_with(kResolved))
        die(fmt::format("{}: {} {}", command, reply.status, reply.body.substr(0, 300)));
    return {reply.body.substr(kResolved.size(), reply.body.size() - kResolved.size() - 1), reply.first_bytes_at};
}

inline wire::Value parsed(std::string_view json) {
    auto value = wire::parse_json(json);
    if (!value) die(value.error());
    return std::move(*value);
}

inline std::string json_text(std::string_view text) {
    std::string out;
    wire::append_json_string(out, text);
    return out;
}

// Waits until the trees that restores replaced are gone from the store:
// the program removes them after the call, and the next step is timed on a
// machine that no longer does.
inline void await_replaced_tree_removal(const fs::path& versioning_root) {
    for (;;) {
        bool pending = false;
        for (const auto& entry : fs::directory_iterator(versioning_root)) {
            if (entry.path().filename().string().starts_with(store::kRestoreReplacedPrefix)) pending = true;
        }
        if (!pending) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

}  // namespace tavrins::bench
