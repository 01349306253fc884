// Calls a command through the dispatcher and waits for its answer.
#pragma once

#include <chrono>
#include <future>
#include <optional>
#include <string>

#include "app/commands.hpp"
#include "ipc/registry.hpp"
#include "tavrins/testing/eventually.hpp"

namespace tavrins::testing {

struct Outcome {
    bool dispatched = false;
    bool resolved = false;
    wire::Value value;
    [[nodiscard]] std::string json() const { return wire::to_compact_json(value); }
};

// The program's command table, built once for the test binary.
inline const ipc::CommandRegistry& program_registry() {
    static const auto built = app::command_registry();
    return built;
}

// A written result is read back as the page reads it.
inline Outcome call(const ipc::Dispatcher& dispatcher, std::string name, wire::Value payload) {
    auto settled = std::make_shared<std::promise<std::pair<bool, wire::Value>>>();
    auto future = settled->get_future();
    Outcome out;
    out.dispatched = dispatcher.dispatch_invoke(
        {std::move(name), std::move(payload),
         [settled](bool ok, wire::Value v) {
             settled->set_value({ok, std::move(v)});
         },
         [settled](std::shared_ptr<const std::string> written) {
             auto read = wire::parse_json(*written);
             if (!read) return settled->set_value({true, wire::Value("unreadable result: " + read.error())});
             read->clear_positions();
             settled->set_value({true, std::move(*read)});
         }});
    if (!out.dispatched) return out;
    if (future.wait_for(testing::kPatience) != std::future_status::ready) return out;
    auto [ok, v] = future.get();
    out.resolved = ok;
    out.value = std::move(v);
    return out;
}

inline wire::Value json(std::string_view text) {
    auto v = wire::parse_json(text);
    if (!v) return wire::Value(nullptr);
    v->clear_positions();
    return *v;
}

}  // namespace tavrins::testing
