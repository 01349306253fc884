// What both front doors do with one call from the page: admit it through the
// access table, answer the shell's own commands, and hand application
// commands to the dispatcher.
#pragma once

#include <atomic>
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

class PageBridge {
public:
    PageBridge(const InterfaceAccessTable& access, const ipc::Dispatcher& dispatcher, DialogOpener dialogs);

    // Settles exactly once, possibly later and on another thread.
    void invoke(PageCall call, ipc::Settle settle);

    // The kept answer of an admitted application command (ipc::KeptAnswerFn):
    // the resolved value as written JSON, to be given at once on the calling
    // thread. Null: the call goes through invoke().
    [[nodiscard]] std::shared_ptr<const std::string> kept_answer(const PageCall& call) const;

private:
    void run_shell_command(const ShellCommand& command, const wire::Value& args, ipc::Settle settle);

    const InterfaceAccessTable* access_;
    const ipc::Dispatcher* dispatcher_;
    DialogOpener dialogs_;
    std::atomic<std::uint64_t> next_listener_id_{1};
};

}  // namespace tavrins::shell
