/*
 * Routes one page call to the first stage that can answer it: the access check, the shell's own
 * commands, a kept answer, and last a dispatcher task. invoke() runs the two public steps back to
 * back. The access table and dispatcher are held by pointer and must outlive the bridge; the
 * listener counter is the one member that changes between calls.
 */
#include "shell/page_bridge.hpp"

namespace tavrins::shell {

PageBridge::PageBridge(const InterfaceAccessTable& access, const ipc::Dispatcher& dispatcher, DialogOpener dialogs)
    : access_(&access), dispatcher_(&dispatcher), dialogs_(std::move(dialogs)) {}

void PageBridge::invoke(PageCall call, CallAnswer answer) {
    if (!answer_without_task(call, answer)) start_task(std::move(call), std::move(answer));
}

bool PageBridge::answer_without_task(PageCall& call, CallAnswer& answer) {
    // Admission comes before any lookup, so a refused command gets the same kind of answer whether
    // or not it exists.
    if (!admit_page_command(*access_, call.command, call.window_label, call.webview_label, call.origin)) {
        answer.settle(false, wire::Value(not_allowed_by_acl_text(call.command)));
        return true;
    }
    if (auto shell = split_shell_command(call.command)) {
        run_shell_command(*shell, call.args, std::move(answer.settle));
        return true;
    }
    if (auto kept = dispatcher_->kept_answer(call.command)) {
        answer.kept(std::move(kept));
        return true;
    }
    return false;
}

void PageBridge::start_task(PageCall call, CallAnswer answer) {
    // The command and settle are copied, not moved, because the refusal below still needs both
    // when the dispatcher does not know the command. Arguments that are not an object, such as
    // null, become an empty object.
    ipc::Invocation invocation{call.command, call.args.is_object() ? std::move(call.args) : wire::Value(wire::Object{}),
                               answer.settle, std::move(answer.resolved)};
    if (!dispatcher_->dispatch_invoke(std::move(invocation))) {
        answer.settle(false, wire::Value(ipc::command_not_found_text(call.command)));
    }
}

void PageBridge::run_shell_command(const ShellCommand& command, const wire::Value& args, ipc::Settle settle) {
    if (command.module == "event" && command.command == "listen") {
        // Events reach every page through its front door's event channel;
        // the id lets the page's bridge pair a later unlisten with this call.
        settle(true, wire::Value(next_listener_id_.fetch_add(1)));
        return;
    }
    if (command.module == "event" && command.command == "unlisten") {
        settle(true, wire::Value(nullptr));
        return;
    }
    if (command.module == "window" && command.command == "start_dragging") {
        settle(true, wire::Value(nullptr));
        return;
    }
    if (command.module == "dialog" && command.command == "open") {
        const wire::Value* options = args.is_object() ? args.find("options") : nullptr;
        dialogs_(options != nullptr ? *options : wire::Value(wire::Object{}), std::move(settle));
        return;
    }
    // An admitted shell command without a branch above is still rejected, under its full name put
    // together again, as in "plugin:window|close".
    settle(false, wire::Value(not_allowed_by_acl_text("plugin:" + command.module + "|" + command.command)));
}

}  // namespace tavrins::shell
