/*
 * Delivers named events to the listeners of a hub and builds the runtime event that commands
 * announce. Subscribing stores a listener under a fresh id, and the returned Subscription removes
 * it when destroyed or assigned over. The mutex guards the list and the id counter, while
 * listeners run on the emitting thread.
 */
#include "ipc/events.hpp"

namespace tavrins::ipc {

EventHub::Subscription& EventHub::Subscription::operator=(Subscription&& o) noexcept {
    if (this != &o) {
        // Without this the old listener would stay registered with no owner. Id 0 means nothing is
        // held, as hub ids start at 1.
        if (auto hub = hub_.lock(); hub && id_ != 0) hub->unsubscribe(id_);
        hub_ = std::move(o.hub_);
        id_ = std::exchange(o.id_, 0);
    }
    return *this;
}

EventHub::Subscription::~Subscription() {
    if (auto hub = hub_.lock(); hub && id_ != 0) hub->unsubscribe(id_);
}

std::shared_ptr<EventHub> EventHub::create() {
    std::shared_ptr<EventHub> hub(new EventHub());
    // A weak reference, so the hub does not keep itself alive.
    hub->self_ = hub;
    return hub;
}

EventHub::Subscription EventHub::subscribe(Listener listener) {
    std::lock_guard lock(mutex_);
    const auto id = next_id_++;
    listeners_.emplace_back(id, std::make_shared<Listener>(std::move(listener)));
    return Subscription(self_, id);
}

void EventHub::unsubscribe(std::uint64_t id) {
    std::lock_guard lock(mutex_);
    std::erase_if(listeners_, [id](const auto& entry) { return entry.first == id; });
}

void EventHub::emit(std::string_view name, const wire::Value& payload) {
    // Call listeners outside the lock so that one may unsubscribe itself.
    std::vector<std::shared_ptr<Listener>> snapshot;
    {
        std::lock_guard lock(mutex_);
        // The shared pointer keeps a listener alive if it is unsubscribed meanwhile; it may still
        // receive this event.
        for (const auto& [id, listener] : listeners_) snapshot.push_back(listener);
    }
    for (const auto& listener : snapshot) {
        try {
            (*listener)(name, payload);
        } catch (...) {
            // A listener that fails loses this event; the sender goes on.
        }
    }
}

std::string_view typed_event_name(const AppHandle& app) { return app.events().workspace_runtime_event; }

void emit_runtime_event(const AppHandle& app, std::string_view kind, std::optional<std::string> workspace_id,
                        std::optional<std::string> run_id, std::string_view detail) {
    const WorkspaceRuntimeEvent event{std::string(kind), std::move(workspace_id), std::move(run_id),
                                      std::string(detail)};
    app.emit(typed_event_name(app), wire::to_value(event));
}

}  // namespace tavrins::ipc
