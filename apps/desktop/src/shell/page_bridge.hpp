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

// How a front door gives a kept answer (ipc::KeptAnswerFn): the resolved
// value as written JSON.
using SettleWritten = std::function<void(std::shared_ptr<const std::string> resolved_json)>;

class PageBridge {
public:
    PageBridge(const InterfaceAccessTable& access, const ipc::Dispatcher& dispatcher, DialogOpener dialogs);

    // Settles exactly once: an admitted application command that keeps an
    // answer now through `written`, at once on the calling thread, without
    // a task; every other call through `settle`, possibly later and on
    // another thread.
    void invoke(PageCall call, ipc::Settle settle, const SettleWritten& written);

private:
    void run_shell_command(const ShellCommand& command, const wire::Value& args, ipc::Settle settle);

    const InterfaceAccessTable* access_;
    const ipc::Dispatcher* dispatcher_;
    DialogOpener dialogs_;
    std::atomic<std::uint64_t> next_listener_id_{1};
};

}  // namespace tavrins::shell
