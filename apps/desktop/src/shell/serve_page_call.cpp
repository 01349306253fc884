// A call read whole: its body parsed, its task started or waiting for a
// slot, its answer taken back onto the connection's strand.

#include "shell/serve_connection.hpp"

#include <asio/post.hpp>

#include "shell/serve_admission.hpp"
#include "shell/serve_connection_shared.hpp"

namespace tavrins::shell::serve {

namespace {

// A body longer than this is parsed on the task runtime, not on the one
// thread that moves every connection's bytes: 86 MiB of Base64 took it
// from every other call for most of a second. A shorter one is parsed in
// place, sooner than a hand-over to another thread.
constexpr std::size_t kParseInPlaceBytes = 16 * 1024;

Answer json_answer(const wire::Value& v) { return {200, "application/json", wire::to_compact_json(v), {}}; }
Answer resolved_answer(std::shared_ptr<const std::string> resolved_json) {
    Answer out{200, "application/json", {}, {}};
    out.resolved = std::move(resolved_json);
    return out;
}

// The call a request body carries, or the refusal that answers it.
std::expected<PageCall, Answer> read_call(std::string body_text) {
    // The arguments move on from the parsed body, whose file's Base64 text
    // keeps the body's own memory: a call that carries a file exists once in
    // memory while the command runs, not once per step.
    auto body = wire::parse_json_taking(std::move(body_text));
    if (!body || !body->is_object()) return std::unexpected(refusal(400, "the body must be a JSON object"));
    const wire::Value* cmd = body->find("cmd");
    if (cmd == nullptr || !cmd->is_string()) return std::unexpected(refusal(400, "the body needs a string \"cmd\""));
    const wire::Value* window = body->find("window");

    PageCall call;
    call.command = cmd->as_string();
    call.args = body->take("args");
    call.args.clear_positions();
    call.window_label = window != nullptr && window->is_string() ? window->as_string() : "main";
    call.webview_label = call.window_label;
    call.origin = CallOrigin{true, {}};
    return call;
}

}  // namespace

void Connection::resume_call() {
    asio::post(strand_, [self = shared_from_this()] { self->start_waiting_call(); });
}

// Parses the body, here when it is short and on the task runtime when not,
// then starts the call on this connection's strand. The body stays counted
// in the door's body budget until its text is gone.
void Connection::dispatch(std::string body_text) {
    if (body_text.size() <= kParseInPlaceBytes) {
        auto call = read_call(std::move(body_text));
        release_body();
        return begin_call(std::move(call));
    }
    const std::uint64_t counted = std::exchange(reserved_body_, 0);
    DoorContext* door = door_;
    door->parses->begun();
    asio::post(door->bridge->task_pool(),
               [self = shared_from_this(), door, counted, text = std::move(body_text)]() mutable {
                   auto call = read_call(std::move(text));
                   door->admission->release_body(counted);
                   auto strand = self->strand_;
                   asio::post(strand, [self = std::move(self), call = std::move(call)]() mutable {
                       if (self->phase_ == ConnectionPhase::Running) self->begin_call(std::move(call));
                   });
                   door->parses->ended();
               });
}

void Connection::begin_call(std::expected<PageCall, Answer> call) {
    const bool keep = head_.keeps_alive();
    if (!call) return answer(std::move(call.error()), keep);
    // A stop lets the calls under way finish, and starts no other.
    if (stopping_) return answer(refusal(503, "shutting down"), false);
    call_command_ = call->command;
    // The command runs on the task runtime; this connection waits without a
    // thread and takes the answer on its own strand. An answer the command
    // keeps leaves at once from this thread instead: no task to start and
    // none to wait for.
    std::weak_ptr<Connection> weak = weak_from_this();
    CallAnswer answers{
        .settle =
            [weak, keep](bool resolved, wire::Value value) {
                wire::Value out{wire::Object{}};
                out.set(resolved ? "resolved" : "rejected", std::move(value));
                answer_later(weak, json_answer(out), keep);
            },
        // A result leaves as the command wrote it, its text untouched.
        .resolved =
            [weak, keep](std::shared_ptr<const std::string> json) {
                answer_later(weak, resolved_answer(std::move(json)), keep);
            },
        .kept = [this,
                 keep](std::shared_ptr<const std::string> kept) { answer(resolved_answer(std::move(kept)), keep); }};
    if (door_->bridge->answer_without_task(*call, answers)) return;
    if (!door_->admission->start_call(weak)) {
        waiting_call_.emplace(std::move(*call), std::move(answers));
        return;
    }
    call_running_ = true;
    door_->bridge->start_task(std::move(*call), std::move(answers));
}

void Connection::start_waiting_call() {
    if (phase_ != ConnectionPhase::Running || !waiting_call_) return door_->admission->end_call();
    auto [call, answers] = std::move(*waiting_call_);
    waiting_call_.reset();
    call_running_ = true;
    door_->bridge->start_task(std::move(call), std::move(answers));
}

void Connection::end_running_call() {
    if (std::exchange(call_running_, false)) door_->admission->end_call();
}

// Takes an answer from another thread onto this connection's strand.
void Connection::answer_later(const std::weak_ptr<Connection>& weak, Answer out, bool keep) {
    const auto self = weak.lock();
    if (!self) return;
    asio::post(self->strand_, [self, keep, out = std::move(out)]() mutable {
        if (self->phase_ == ConnectionPhase::Running) self->answer_when_reserved(std::move(out), keep);
    });
}

}  // namespace tavrins::shell::serve
