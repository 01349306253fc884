#include "shell/serve_page_call.hpp"

#include <asio/post.hpp>

#include "tavrins/wire/value.hpp"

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

PageCallRun::PageCallRun(DoorContext& door, const Strand& strand) : door_(&door), strand_(strand) {}

// The body stays counted in the door's body budget until its text is
// parsed, here when it is short and on the task runtime when not.
void PageCallRun::run(std::shared_ptr<void> owner, ReceivedBody body, bool keep, Answered answered) {
    const std::uint64_t run = ++run_;
    keep_ = keep;
    answered_ = std::move(answered);
    command_.clear();
    if (body.text.size() <= kParseInPlaceBytes) {
        auto call = read_call(std::move(body.text));
        body.counted.reset();
        return begin(std::move(owner), std::move(call));
    }
    DoorContext* door = door_;
    door->parses->begun();
    asio::post(door->bridge->task_pool(),
               [this, door, run, owner = std::move(owner), body = std::move(body)]() mutable {
                   auto call = read_call(std::move(body.text));
                   body.counted.reset();
                   asio::post(strand_, [this, run, owner = std::move(owner), call = std::move(call)]() mutable {
                       if (run == run_) begin(std::move(owner), std::move(call));
                   });
                   // The strand may have run it and let this go by now.
                   door->parses->ended();
               });
}

void PageCallRun::begin(std::shared_ptr<void> owner, std::expected<PageCall, Answer> call) {
    if (!call) return deliver(std::move(call.error()), keep_, std::nullopt);
    // A stop lets the calls under way finish, and starts no other.
    if (stopping_) return deliver(refusal(503, "shutting down"), false, std::nullopt);
    command_ = call->command;
    // The command runs on the task runtime; the connection waits without a
    // thread and takes the answer on its own strand. An answer the command
    // keeps leaves at once from this thread instead: no task to start and
    // none to wait for.
    const std::weak_ptr<void> weak = owner;
    const auto answer_later = [this, weak, run = run_](Answer out) {
        const auto alive = weak.lock();
        if (!alive) return;
        asio::post(strand_, [this, alive, run, out = std::move(out)]() mutable {
            if (run == run_) take_answer(alive, std::move(out));
        });
    };
    CallAnswer answers{
        .settle =
            [answer_later](bool resolved, wire::Value value) {
                wire::Value out{wire::Object{}};
                out.set(resolved ? "resolved" : "rejected", std::move(value));
                answer_later(json_answer(out));
            },
        // A result leaves as the command wrote it, its text untouched.
        .resolved =
            [answer_later](std::shared_ptr<const std::string> json) { answer_later(resolved_answer(std::move(json))); },
        .kept =
            [this](std::shared_ptr<const std::string> kept) {
                deliver(resolved_answer(std::move(kept)), keep_, std::nullopt);
            }};
    if (door_->bridge->answer_without_task(*call, answers)) return;
    auto slot = door_->admission->start_call(weak, [this, weak, run = run_](CallSlot slot) {
        const auto alive = weak.lock();
        if (!alive) return;
        asio::post(strand_,
                   [this, alive, run, slot = std::move(slot)]() mutable { start_waiting(run, std::move(slot)); });
    });
    if (!slot) {
        waiting_call_.emplace(std::move(*call), std::move(answers));
        return;
    }
    slot_ = std::move(slot);
    door_->bridge->start_task(std::move(*call), std::move(answers));
}

void PageCallRun::start_waiting(std::uint64_t run, CallSlot slot) {
    // Not wanted any more, the slot goes on to the next call.
    if (run != run_ || !waiting_call_) return;
    auto [call, answers] = std::move(*waiting_call_);
    waiting_call_.reset();
    slot_ = std::move(slot);
    door_->bridge->start_task(std::move(call), std::move(answers));
}

// A command's answer is written once the door's answer budget has reserved
// its bytes. Until then it waits here, and its call keeps its slot, so
// that no further task brings another answer to buffer.
void PageCallRun::take_answer(const std::shared_ptr<void>& owner, Answer out) {
    const std::uint64_t size = body_size(out);
    if (size <= kUnreservedAnswerBytes) {
        slot_.reset();
        return deliver(std::move(out), keep_, std::nullopt);
    }
    waiting_answer_.emplace(std::move(out));
    const std::weak_ptr<void> weak = owner;
    auto reservation = door_->admission->reserve_answer(size, weak, [this, weak, run = run_](AnswerReservation r) {
        const auto alive = weak.lock();
        if (!alive) return;
        asio::post(strand_, [this, alive, run, r = std::move(r)]() mutable {
            if (run == run_) reserved(std::move(r));
        });
    });
    if (reservation) reserved(std::move(*reservation));
}

void PageCallRun::reserved(AnswerReservation reservation) {
    if (!waiting_answer_) return;
    Answer out = std::move(*waiting_answer_);
    waiting_answer_.reset();
    slot_.reset();
    deliver(std::move(out), keep_, std::move(reservation));
}

void PageCallRun::deliver(Answer out, bool keep, std::optional<AnswerReservation> reservation) {
    if (answered_) answered_(std::move(out), keep, std::move(reservation));
}

bool PageCallRun::stop() {
    stopping_ = true;
    return std::exchange(waiting_call_, std::nullopt).has_value();
}

void PageCallRun::end() {
    ++run_;
    command_.clear();
    answered_ = nullptr;
    slot_.reset();
    waiting_call_.reset();
    waiting_answer_.reset();
}

}  // namespace tavrins::shell::serve
