/*
 * Turns the areas' command bindings into a checked lookup table and runs calls by name on a thread
 * pool. Building goes through assemble, which checks and orders the bindings, and from_table,
 * which indexes them by name length for find. A dispatcher holds plain pointers to the registry
 * and the task runtime, so both must outlive it, and the registry must also outlive the posted
 * tasks.
 */
#include "ipc/registry.hpp"

#include <algorithm>
#include <cstdlib>
#include <thread>

#include <fmt/format.h>
#include <asio/post.hpp>

#include "tavrins/platform/log_line.hpp"
#include "tavrins/platform/text.hpp"

namespace tavrins::ipc {

CommandRegistry CommandRegistry::build(std::vector<CommandBinding> bindings) {
    const auto fault = [](std::string_view what) {
        platform::log_line("command table: {}", what);
        std::abort();
    };
    auto registry = assemble(std::move(bindings));
    if (!registry) fault(registry.error());
    // assemble accepts an incomplete set, so missing bodies are caught here.
    for (const auto& row : command_table()) {
        if (registry->find(row.name) == nullptr) fault(fmt::format("command {} has no body", row.name));
    }
    return std::move(*registry);
}

std::expected<CommandRegistry, std::string> CommandRegistry::assemble(std::vector<CommandBinding> bindings) {
    // One slot per catalogue row; a filled slot reveals a second binding of the same name. The
    // pointers refer into bindings, which must stay unchanged until the copy below.
    std::array<const CommandBinding*, kCommandCount> by_index{};
    for (const auto& binding : bindings) {
        const auto index = command_index(binding.name);
        if (!index) return std::unexpected(fmt::format("command {} is not in the catalogue", binding.name));
        if (by_index[*index] != nullptr) return std::unexpected(fmt::format("command {} is bound twice", binding.name));
        if (binding.shape != command_table()[*index].shape) {
            return std::unexpected(
                fmt::format("command {} declares other parameters than the catalogue", binding.name));
        }
        by_index[*index] = &binding;
    }
    std::vector<CommandBinding> ordered;
    ordered.reserve(bindings.size());
    // Walking the slots gives catalogue order: bindings passed for rows 5 and 2 come out as 2, 5.
    for (const CommandBinding* binding : by_index) {
        if (binding != nullptr) ordered.push_back(*binding);
    }

    CommandRegistry r = from_table(std::move(ordered));
    // The typed event's payload first, then the commands, as start-up does.
    r.event_payload_key_ = wire::describe<WorkspaceRuntimeEvent>(r.types_).key;
    std::array<const CommandBinding*, kCommandCount> bound{};
    // Points at the registry's own copies this time. The index needs no check because each name
    // was found above.
    for (const auto& binding : r.commands_) bound[*command_index(binding.name)] = &binding;
    r.signatures_ = command_type_list(bound, r.types_);
    return r;
}

CommandRegistry CommandRegistry::from_table(std::vector<CommandBinding> commands) {
    CommandRegistry r;
    r.commands_ = std::move(commands);
    for (std::size_t i = 0; i < r.commands_.size(); ++i) {
        const auto len = r.commands_[i].name.size();
        // A longer name stays in the table but cannot be found, as find turns such lengths away.
        if (len <= kMaxNameLength) r.by_length_[len].push_back(i);
    }
    return r;
}

const CommandBinding* CommandRegistry::find(std::string_view name) const {
    if (name.size() > kMaxNameLength) return nullptr;
    // Equal lengths keep std::equal within both names: "draft_generate" is compared only with
    // other names of 14 bytes.
    for (auto index : by_length_[name.size()]) {
        if (std::equal(name.begin(), name.end(), commands_[index].name.begin())) return &commands_[index];
    }
    return nullptr;
}

// With 16 hardware threads this gives 32; with 2, or 0 when the count is unknown, it gives 8.
TaskRuntime::TaskRuntime() : TaskRuntime(std::max<std::size_t>(8, 2 * std::thread::hardware_concurrency())) {}
TaskRuntime::TaskRuntime(std::size_t threads) : pool_(threads) {}
// Joining first lets queued tasks finish; the pool's own destructor would stop it and drop them.
TaskRuntime::~TaskRuntime() { pool_.join(); }
void TaskRuntime::join() { pool_.join(); }

Dispatcher::Dispatcher(const CommandRegistry& registry, TaskRuntime& tasks, AppHandle app,
                       std::shared_ptr<runtime::AppRuntime> runtime, CallEnded call_ended)
    : registry_(&registry),
      tasks_(&tasks),
      app_(std::make_shared<const AppHandle>(std::move(app))),
      runtime_(std::move(runtime)),
      call_ended_(std::make_shared<const CallEnded>(std::move(call_ended))) {}

bool Dispatcher::dispatch_invoke(Invocation call) const {
    const CommandBinding* binding = registry_->find(call.command);
    if (binding == nullptr) return false;
    // The task shares ownership of the handle, runtime and callback, so it can outlast the
    // dispatcher. Returning true means it was queued, not that the command succeeded.
    asio::post(tasks_->pool(),
               [binding, app = app_, runtime = runtime_, call_ended = call_ended_, call = std::move(call)]() mutable {
                   const CommandContext context{app.get(), runtime};
                   binding->run(context, call);
                   // The pointer is set in the constructor; the function it holds may be empty.
                   if (*call_ended) (*call_ended)();
               });
    return true;
}

std::shared_ptr<const std::string> Dispatcher::kept_answer(std::string_view command) const {
    const CommandBinding* binding = registry_->find(command);
    if (binding == nullptr || binding->kept_answer == nullptr) return nullptr;
    try {
        return binding->kept_answer(*runtime_);
    } catch (...) {
        // The task the call then starts answers with the fault.
        return nullptr;
    }
}

std::string command_not_found_text(std::string_view name) {
    const std::string_view shown = platform::utf8_prefix(name, kEchoedNameBytes);
    // A name of 200 ASCII bytes is shown as its first 128 plus the mark; one of 128 is shown
    // whole.
    return fmt::format("Command {}{} not found", shown, shown.size() < name.size() ? "\u2026" : "");
}

}  // namespace tavrins::ipc
