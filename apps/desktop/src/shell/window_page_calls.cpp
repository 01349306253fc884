/*
 * Carries calls from the page to the bridge and brings answers and events back. A posted message
 * arrives on the signal, is copied into a string, parsed, stamped with the page's origin and the
 * current load number, and handed to the bridge. The answer comes back through one of three
 * callbacks, which share the channel by shared_ptr, so an answer arriving after this object is
 * gone still has a channel to look at. Events take a shorter path, from hub to main thread to
 * script.
 */
#include "shell/window_page_calls.hpp"

#include <cstdint>
#include <utility>

#include "shell/native_dialog.hpp"
#include "shell/window_main_loop.hpp"
#include "shell/window_messages.hpp"
#include "shell/window_web_view.hpp"
#include "tavrins/platform/log_line.hpp"

namespace tavrins::shell {

namespace {

void trace_settled(const PageChannel& channel, const std::string& command, bool resolved) {
    if (!channel.trace) return;
    platform::log_line("window: {} {}", command, resolved ? "resolved" : "rejected");
}

}  // namespace

// The dialog callback captures channel_ and not the parameter, which has already been moved from
// by then. This relies on channel_ being declared before bridge_ in the class, since members are
// initialised in declaration order.
WindowPageCalls::WindowPageCalls(const AppContext& context, const ipc::Dispatcher& dispatcher, std::string window_label,
                                 std::shared_ptr<PageChannel> channel)
    : channel_(std::move(channel)),
      window_label_(std::move(window_label)),
      bridge_(context.access, dispatcher, [ch = channel_](const wire::Value& options, ipc::Settle settle) {
          show_open_dialog(ch->window, parse_open_dialog_options(options), std::move(settle));
      }) {}

void WindowPageCalls::listen_on(WebKitUserContentManager* content) {
    const std::string handler(kWindowMessageHandler);
    // The handler name is the signal's detail, giving "script-message-received::tavrins", so
    // messages to other handlers do not arrive here. Connecting before registering means no
    // message can come in while nobody listens.
    g_signal_connect(content, ("script-message-received::" + handler).c_str(),
                     G_CALLBACK(&WindowPageCalls::on_script_message), this);
    webkit_user_content_manager_register_script_message_handler(content, handler.c_str());
}

void WindowPageCalls::on_script_message(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer data) {
    JSCValue* value = webkit_javascript_result_get_js_value(result);
    if (!jsc_value_is_string(value)) {
        platform::log_line("window: bridge: the message is not a JSON text");
        return;
    }
    // The message's one copy in this process's own memory, which the call's
    // arguments then keep: a file's text it carries is not copied again.
    gchar* text = jsc_value_to_string(value);
    // A null text becomes an empty string, since building a std::string from a null pointer is
    // undefined.
    std::string message = text != nullptr ? text : "";
    g_free(text);
    static_cast<WindowPageCalls*>(data)->on_page_message(std::move(message));
}

CallOrigin WindowPageCalls::page_origin() const {
    const char* uri = channel_->view != nullptr ? webkit_web_view_get_uri(channel_->view) : nullptr;
    const std::string url = uri != nullptr ? uri : "";
    if (url.starts_with(std::string(kWindowOrigin) + "/")) return CallOrigin{true, {}};
    return CallOrigin{false, url};
}

void WindowPageCalls::on_page_message(std::string text) {
    auto call = parse_window_call(std::move(text));
    if (!call) {
        platform::log_line("window: {}", call.error());
        return;
    }
    const bool drag = call->command == "plugin:window|start_dragging";
    // The command is copied here because the callbacks below still need it, while the arguments,
    // possibly large, are moved.
    PageCall page_call{call->command, std::move(call->args), window_label_, window_label_, page_origin()};
    const std::uint64_t load = channel_->page_load;
    bridge_.invoke(
        std::move(page_call),
        {.settle =
             [ch = channel_, id = call->id, command = call->command, drag, load](bool resolved, wire::Value value) {
                 // The bridge may settle on another thread, so everything the script needs is
                 // carried over by value and the channel is touched only once on the main thread.
                 on_main_thread([ch, id, command, drag, load, resolved, value = std::move(value)] {
                     // A call made under load 3 whose answer arrives after load 4 has committed is
                     // dropped here.
                     if (ch->page_load != load) return;
                     // The bridge admitted the drag; moving the window is ours.
                     if (drag && resolved) ch->begin_drag();
                     ch->evaluate(settle_script(id, resolved, value));
                     trace_settled(*ch, command, resolved);
                 });
             },
         .resolved =
             [ch = channel_, id = call->id, command = call->command, load](std::shared_ptr<const std::string> json) {
                 on_main_thread([ch, id, command, load, json = std::move(json)] {
                     if (ch->page_load != load) return;
                     ch->evaluate(settle_written_script(id, *json));
                     trace_settled(*ch, command, true);
                 });
             },
         // A kept answer arrives here, on the main thread, during the call.
         .kept =
             [ch = channel_, id = call->id, command = call->command](std::shared_ptr<const std::string> kept) {
                 // The load number needs no check: no other load can commit while the call is
                 // still running on this thread.
                 ch->evaluate(settle_written_script(id, *kept));
                 trace_settled(*ch, command, true);
             }});
}

ipc::EventHub::Subscription forward_events_to_page(ipc::EventHub& hub, std::shared_ptr<PageChannel> channel) {
    return hub.subscribe([ch = std::move(channel)](std::string_view name, const wire::Value& payload) {
        // The name and payload are only borrowed for the length of the callback, so the name is
        // copied and the script written before the hop. Events carry no load number and go to
        // whichever page is current on arrival.
        on_main_thread([ch, name = std::string(name), script = emit_script(name, payload)] {
            ch->evaluate(script);
            if (ch->trace) platform::log_line("window: event {}", name);
        });
    });
}

}  // namespace tavrins::shell
