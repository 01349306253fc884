// The page's calls and the program's events through the window: each message
// the page posts to the handler "tavrins" goes through the same PageBridge
// as the serve front door's, and its answer, like every event, goes back by
// evaluated script on the main thread (shell/window_messages.hpp), to the
// load of the page that asked.
#pragma once

#include <webkit2/webkit2.h>

#include <memory>
#include <string>

#include "ipc/registry.hpp"
#include "shell/app_context.hpp"
#include "shell/page_bridge.hpp"
#include "shell/window_page_channel.hpp"

namespace tavrins::shell {

class WindowPageCalls {
public:
    // Calls are made as the window `window_label`; its dialogs open over
    // `channel`'s window.
    WindowPageCalls(const AppContext& context, const ipc::Dispatcher& dispatcher, std::string window_label,
                    std::shared_ptr<PageChannel> channel);
    WindowPageCalls(const WindowPageCalls&) = delete;
    WindowPageCalls& operator=(const WindowPageCalls&) = delete;

    // Hears the page's messages posted in `content`, for as long as this
    // lives.
    void listen_on(WebKitUserContentManager* content);

private:
    static void on_script_message(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer data);
    void on_page_message(std::string text);
    [[nodiscard]] CallOrigin page_origin() const;

    std::shared_ptr<PageChannel> channel_;
    std::string window_label_;
    PageBridge bridge_;
};

// Hands every event of `hub` to the page in `channel` until the
// subscription goes.
[[nodiscard]] ipc::EventHub::Subscription forward_events_to_page(ipc::EventHub& hub,
                                                                 std::shared_ptr<PageChannel> channel);

}  // namespace tavrins::shell
