// Events from the backend to the page.
//
// The one typed event is "workspaceRuntimeEvent"; the shell's own events
// ("updater:check-result", "menu:open-settings") travel the same way. Each
// front door subscribes to the hub and forwards events to its page.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tavrins/wire/codec.hpp"

namespace tavrins::ipc {

// The payload of "workspaceRuntimeEvent".
struct WorkspaceRuntimeEvent {
    std::string kind;  // "workspace_list_changed" or "harness_runs_changed"
    std::optional<std::string> workspace_id;
    std::optional<std::string> run_id;
    std::string detail;

    friend constexpr auto wire_description(wire::Tag<WorkspaceRuntimeEvent>) {
        return wire::record<WorkspaceRuntimeEvent>("WorkspaceRuntimeEvent",
                                                   wire::field("kind", &WorkspaceRuntimeEvent::kind),
                                                   wire::field("workspace_id", &WorkspaceRuntimeEvent::workspace_id),
                                                   wire::field("run_id", &WorkspaceRuntimeEvent::run_id),
                                                   wire::field("detail", &WorkspaceRuntimeEvent::detail));
    }
};

// Fans events out to whoever listens. Delivery failures are the listener's
// business: an event can be lost, and the sender never learns of it.
class EventHub {
public:
    using Listener = std::function<void(std::string_view name, const wire::Value& payload)>;

    // Keeps the listener registered for as long as it lives.
    class Subscription {
    public:
        Subscription() = default;
        Subscription(std::weak_ptr<EventHub> hub, std::uint64_t id) : hub_(std::move(hub)), id_(id) {}
        Subscription(Subscription&& o) noexcept : hub_(std::move(o.hub_)), id_(std::exchange(o.id_, 0)) {}
        Subscription& operator=(Subscription&& o) noexcept;
        Subscription(const Subscription&) = delete;
        Subscription& operator=(const Subscription&) = delete;
        ~Subscription();

    private:
        std::weak_ptr<EventHub> hub_;
        std::uint64_t id_ = 0;
    };

    [[nodiscard]] static std::shared_ptr<EventHub> create();
    [[nodiscard]] Subscription subscribe(Listener listener);
    void emit(std::string_view name, const wire::Value& payload);

private:
    EventHub() = default;
    void unsubscribe(std::uint64_t id);

    std::weak_ptr<EventHub> self_;
    std::mutex mutex_;
    std::uint64_t next_id_ = 1;
    std::vector<std::pair<std::uint64_t, std::shared_ptr<Listener>>> listeners_;
};

// The table of typed events: the registered name of each payload type.
struct EventTable {
    std::string workspace_runtime_event = "workspaceRuntimeEvent";
};

// The application handle commands that announce changes receive.
class AppHandle {
public:
    AppHandle(std::shared_ptr<EventHub> hub, EventTable events) : hub_(std::move(hub)), events_(std::move(events)) {}

    [[nodiscard]] const EventTable& events() const { return events_; }
    void emit(std::string_view name, const wire::Value& payload) const { hub_->emit(name, payload); }
    [[nodiscard]] const std::shared_ptr<EventHub>& hub() const { return hub_; }

private:
    std::shared_ptr<EventHub> hub_;
    EventTable events_;
};

// The name under which WorkspaceRuntimeEvent is registered.
[[nodiscard]] std::string_view typed_event_name(const AppHandle& app);

// Sends one "workspaceRuntimeEvent". Never fails the caller.
void emit_runtime_event(const AppHandle& app, std::string_view kind, std::optional<std::string> workspace_id,
                        std::optional<std::string> run_id, std::string_view detail);

}  // namespace tavrins::ipc
