// A call read whole, run: its body parsed (in place when short, on the task
// runtime when not), its command's task started once the door has a slot
// for it, and its answer taken back onto the connection's strand once the
// door's answer budget has room for it. No thread waits for any of it.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "shell/page_bridge.hpp"
#include "shell/serve_admission.hpp"
#include "shell/serve_answer.hpp"
#include "shell/serve_asio.hpp"
#include "shell/serve_body_reader.hpp"
#include "shell/serve_door_context.hpp"

namespace tavrins::shell::serve {

class PageCallRun {
public:
    // The call's answer, on the strand; `reservation`: what the door's
    // answer budget counts for it, to give back once it is written.
    using Answered = std::function<void(Answer out, bool keep, std::optional<AnswerReservation> reservation)>;

    PageCallRun(DoorContext& door, const Strand& strand);

    // Runs the call `body` carries; `answered` is called once with its
    // answer unless the run ends first. `keep`: whether the request asked to
    // keep its connection. `owner` is kept alive while the call is parsed and
    // while it waits for a slot or the budget, but not while its task runs:
    // a connection that closes meanwhile lets its answer fall.
    void run(std::shared_ptr<void> owner, ReceivedBody body, bool keep, Answered answered);
    // For a stop: no call starts from now on. A call that waits for a task
    // slot has started nothing and is withdrawn: true, for the caller to
    // refuse it.
    [[nodiscard]] bool stop();
    // The command of the call under way, empty until its body is read.
    [[nodiscard]] const std::string& command() const { return command_; }
    // Lets go of the call: its slot, its wait for one or for the budget,
    // its command's name; its answer, still to come, is dropped.
    void end();

private:
    void begin(std::shared_ptr<void> owner, std::expected<PageCall, Answer> call);
    void start_waiting(std::uint64_t run, CallSlot slot);
    // The answer taken back onto the strand, written once it is reserved.
    void take_answer(const std::shared_ptr<void>& owner, Answer out);
    void reserved(AnswerReservation reservation);
    void deliver(Answer out, bool keep, std::optional<AnswerReservation> reservation);

    DoorContext* door_;
    Strand strand_;
    std::uint64_t run_ = 0;  // the call's number: answers of a call that ended are dropped
    bool keep_ = false;
    bool stopping_ = false;
    std::string command_;
    Answered answered_;
    std::optional<CallSlot> slot_;
    std::optional<std::pair<PageCall, CallAnswer>> waiting_call_;
    std::optional<Answer> waiting_answer_;  // for its reservation
};

}  // namespace tavrins::shell::serve
