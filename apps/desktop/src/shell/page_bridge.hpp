// What both front doors do with one call from the page: admit it through the
// access table, answer the shell's own commands, and hand application
// commands to the dispatcher.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <string>

#include "ipc/registry.hpp"
#include "shell/access_table.hpp"

namespace tavrins::shell {

struct PageCall {
    std::string command;
    wire::Value args;           // the call's argument object (null when it sent none)
    std::string window_label;   // the calling window
    std::string webview_label;  // the calling web view
    CallOrigin origin;
};

// How a front door answers "plugin:dialog|open"; the serve front door has no
// native dialogs and refuses.
using DialogOpener = std::function<void(const wire::Value& options, ipc::Settle settle)>;

// How a front door takes the answer to one call; exactly one of the three
// is called, once.
struct CallAnswer {
    // A value: every rejection, and what the shell's own commands give;
    // possibly later and on another thread.
    ipc::Settle settle;
    // An application command's result, written as JSON; later, on the
    // thread of the command's task.
    ipc::SettleWritten resolved;
    // A kept answer (ipc::KeptAnswerFn), as written JSON; at once on the
    // calling thread, without a task.
    ipc::SettleWritten kept;
};

class PageBridge {
public:
    PageBridge(const InterfaceAccessTable& access, const ipc::Dispatcher& dispatcher, DialogOpener dialogs);

    void invoke(PageCall call, CallAnswer answer);

    // The two steps of invoke, for a front door that starts tasks only as
    // it has capacity for their answers. The first answers the call when it
    // needs no task (a refusal, a shell command, a kept answer) and returns
    // true; otherwise it returns false and leaves both untouched, and the
    // second starts the command's task.
    bool answer_without_task(PageCall& call, CallAnswer& answer);
    void start_task(PageCall call, CallAnswer answer);

    // Where command tasks run; a front door may do its heavier reading there.
    [[nodiscard]] asio::thread_pool& task_pool() const { return dispatcher_->tasks().pool(); }

private:
    void run_shell_command(const ShellCommand& command, const wire::Value& args, ipc::Settle settle);

    const InterfaceAccessTable* access_;
    const ipc::Dispatcher* dispatcher_;
    DialogOpener dialogs_;
    std::atomic<std::uint64_t> next_listener_id_{1};
};

}  // namespace tavrins::shell
