// The serve front door over a real runtime, with the workspace "ws1"
// imported from a one-file folder, for tests that drive commands as the
// page does: over HTTP, with the token and the page's origin.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <httplib.h>

#include "auth/commands.hpp"
#include "patient_door_limits.hpp"
#include "runtime/workspace_rows.hpp"
#include "shell/serve_front_door.hpp"
#include "tavrins/testing/eventually.hpp"
#include "workspace_fixture.hpp"

namespace tavrins::testing {

// Starts everything a command needs to travel the page's route: invoke() posts to door_, which
// runs on server_ and passes requests to bridge_, built over the base fixture's dispatcher_. Tests
// compare the answer with resolved() or rejected(), and look behind it in the store with
// packet_rows() and current_checkpoint().
class ServedWorkspace : public WorkspaceFixture {
protected:
    void SetUp() override {
        WorkspaceFixture::SetUp();
        bridge_.emplace(access_, *dispatcher_,
                        [](const wire::Value&, ipc::Settle settle) { settle(false, wire::Value("none")); });
        door_.emplace(assets_, *bridge_, hub_, "0123456789abcdef", patient_door_limits());
        // Port 0 lets the system pick a free port; the chosen number is needed for both client_
        // and the Origin header.
        auto bound = door_->bind(0);
        ASSERT_TRUE(bound.has_value());
        port_ = *bound;
        server_ = std::thread([this] { door_->run(); });
        client_.emplace("127.0.0.1", port_);
        client_->set_read_timeout(kPatience);

        const auto source = folder("matter");
        write_file(source / "notes.txt", "Akte\n");
        const auto created = invoke("workspace_create", fmt::format(R"(["ws1","Matter","{}"])", source.string()));
        ASSERT_TRUE(created.contains("resolved")) << created;
    }
    void TearDown() override {
        // run() holds the server thread until stop(), so the join must come second. The thread is
        // not joinable when SetUp gave up at the bind, since TearDown still runs then.
        door_->stop();
        if (server_.joinable()) server_.join();
    }

    // The front door's answer: {"resolved": …} or {"rejected": …}.
    std::string invoke(std::string_view command, std::string_view req) {
        // `req` goes in as raw JSON: "[1]" gives "args":{"req":[1]}. The doubled braces are fmt's
        // escape for single ones.
        const std::string body = fmt::format(R"({{"cmd":"{}","args":{{"req":{}}},"window":"main"}})", command, req);
        auto res = client_->Post(
            "/__bridge/invoke",
            {{"X-Tavrins-Token", "0123456789abcdef"}, {"Origin", fmt::format("http://127.0.0.1:{}", port_)}}, body,
            "application/json");
        // Without an HTTP response the text is not JSON, so it matches neither resolved() nor
        // rejected().
        if (!res) return "no answer";
        EXPECT_EQ(res->status, 200);
        return res->body;
    }
    // `value` must already be JSON: 7 gives {"resolved":7}, while a string needs its own quotes.
    static std::string resolved(std::string_view value) { return fmt::format(R"({{"resolved":{}}})", value); }
    static std::string rejected(std::string_view value) { return fmt::format(R"({{"rejected":{}}})", value); }

    std::int64_t packet_rows() const {
        return runtime_->store_database.fetch_one("SELECT count(*) FROM review_packets")->integer(0).value();
    }
    std::string current_checkpoint() const {
        return runtime::load_workspace_row(*runtime_, "ws1")->current_checkpoint_id;
    }

    shell::AssetTable assets_{{}, {}, {}};
    shell::InterfaceAccessTable access_ = shell::build_interface_access_table();
    std::optional<shell::PageBridge> bridge_;
    std::optional<shell::ServeFrontDoor> door_;
    std::uint16_t port_ = 0;
    std::thread server_;
    std::optional<httplib::Client> client_;
};

}  // namespace tavrins::testing
