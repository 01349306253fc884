// The command registry and the dispatcher every front door hands calls to.
#pragma once

#include <array>
#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <asio/thread_pool.hpp>

#include "ipc/catalogue.hpp"
#include "ipc/command.hpp"
#include "ipc/events.hpp"
#include "tavrins/wire/type_description.hpp"

namespace tavrins::ipc {

class CommandRegistry {
public:
    // The command table of `bindings` (every area's commands, handed in by
    // the composition root) in registry order, the typed events and the
    // exported descriptions. A binding the catalogue does not know, and a
    // catalogue row without a binding, are faults of the program: they stop
    // the process.
    [[nodiscard]] static CommandRegistry build(std::vector<CommandBinding> bindings);

    // Checks every binding against the catalogue (a known name, the declared
    // parameter shape, no name twice), orders them by registry index and
    // describes the commands and their types.
    [[nodiscard]] static std::expected<CommandRegistry, std::string> assemble(std::vector<CommandBinding> bindings);

    // Exact, case-sensitive lookup: first by the name's length, then by its
    // bytes. No hashing, no allocation.
    [[nodiscard]] const CommandBinding* find(std::string_view name) const;

    [[nodiscard]] const std::vector<CommandBinding>& commands() const { return commands_; }
    [[nodiscard]] const EventTable& events() const { return events_; }
    // Every catalogue row in registry order. Only a registry assembled
    // without some bodies (a test's) has rows that carry no types.
    [[nodiscard]] const std::vector<CommandSignature>& signatures() const { return signatures_; }
    // Every type the typed event and the commands with a body reach.
    [[nodiscard]] const wire::TypeCollection& types() const { return types_; }
    // The key of the typed event's payload record in `types()`.
    [[nodiscard]] const std::string& event_payload_key() const { return event_payload_key_; }

    // Builds a registry from an explicit table, unchecked and undescribed; for
    // tests of dispatch itself.
    [[nodiscard]] static CommandRegistry from_table(std::vector<CommandBinding> commands);

private:
    static constexpr std::size_t kMaxNameLength = 64;

    std::vector<CommandBinding> commands_;
    std::array<std::vector<std::size_t>, kMaxNameLength + 1> by_length_;
    EventTable events_;
    wire::TypeCollection types_;
    std::vector<CommandSignature> signatures_;
    std::string event_payload_key_;
};

// Runs command tasks. Sized so that one long tree walk never starves the rest.
class TaskRuntime {
public:
    TaskRuntime();
    explicit TaskRuntime(std::size_t threads);
    ~TaskRuntime();
    TaskRuntime(const TaskRuntime&) = delete;
    TaskRuntime& operator=(const TaskRuntime&) = delete;

    [[nodiscard]] asio::thread_pool& pool() { return pool_; }
    // Waits for every task started so far; no new task may start afterwards.
    void join();

private:
    asio::thread_pool pool_;
};

// Told on the task's thread each time a command's task has run: what the
// program's memory owner needs to give back what a heavy call freed.
using CallEnded = std::function<void()>;

class Dispatcher {
public:
    Dispatcher(const CommandRegistry& registry, TaskRuntime& tasks, AppHandle app,
               std::shared_ptr<runtime::AppRuntime> runtime, CallEnded call_ended = {});

    // Starts the named command as a task and returns true; returns false for
    // an unknown name, and the front door then answers "Command {} not found".
    bool dispatch_invoke(Invocation call) const;

    // The named command's kept answer (see KeptAnswerFn), on the caller's
    // thread; null when the command keeps none or none holds now.
    [[nodiscard]] std::shared_ptr<const std::string> kept_answer(std::string_view command) const;

    [[nodiscard]] const AppHandle& app() const { return *app_; }
    [[nodiscard]] TaskRuntime& tasks() const { return *tasks_; }

private:
    const CommandRegistry* registry_;
    TaskRuntime* tasks_;
    std::shared_ptr<const AppHandle> app_;
    std::shared_ptr<runtime::AppRuntime> runtime_;
    std::shared_ptr<const CallEnded> call_ended_;
};

// "Command {} not found". The name comes from the caller and may be of any
// length: past kEchoedNameBytes it is cut at a character boundary and "…"
// marks the cut, so an answer never grows with what was sent.
inline constexpr std::size_t kEchoedNameBytes = 128;
[[nodiscard]] std::string command_not_found_text(std::string_view name);

}  // namespace tavrins::ipc
