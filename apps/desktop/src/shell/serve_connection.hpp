// One connection of the serve front door: it reads a request's head, routes
// it, and then reads a call's body and runs the call, or fetches an asset,
// or turns into an event stream, and writes the answer; and it answers the
// steps of a stop. Each job is a unit of its own that it drives: the head
// (HeadReader), the route (route_request), the body (BodyReader), the call
// (PageCallRun), the asset (fetch_asset), the stream (EventStream), the
// answer (AnswerWriter) and the deadline of each wait (Deadline). No thread
// waits for it: every step runs on the connection's strand when its bytes,
// its command's answer or its timer come.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "shell/request_head.hpp"
#include "shell/serve_admission.hpp"
#include "shell/serve_answer.hpp"
#include "shell/serve_answer_writer.hpp"
#include "shell/serve_asio.hpp"
#include "shell/serve_body_reader.hpp"
#include "shell/serve_deadline.hpp"
#include "shell/serve_door_context.hpp"
#include "shell/serve_event_stream.hpp"
#include "shell/serve_head_reader.hpp"
#include "shell/serve_page_call.hpp"

namespace tavrins::shell::serve {

class Connection : public std::enable_shared_from_this<Connection> {
public:
    Connection(DoorContext& door, std::uint64_t id, Strand strand, Tcp::socket socket);

    void start();

    // From any thread.
    void close();
    // For a stop, from any thread: a call whose task is under way, or whose
    // answer or asset is on its way, is answered and then closed; a call
    // waiting for its task is refused with 503, and so is a call whose body
    // is still arriving (at once: its head is in) and every call whose head
    // is read from here on; a connection waiting for a request stays open to
    // read it; an event stream closes now.
    void finish_for_stop();
    // For the end of a stop, once no request byte has come for its linger,
    // from any thread: answers 503 if it waits for a request and nothing
    // more of one waits to be read (a head not begun, or one whose peer has
    // stopped sending it), so that a request sent meanwhile finds an
    // answer; closes it once its last answer has all reached its client. A
    // head whose bytes are waiting is read on, and refused; an answer still
    // on its way is waited for. The door calls it until the connection has
    // closed.
    void close_when_idle();
    // For the end of a stop's grace, from any thread: a call still under
    // way, or a connection that waits for a request, is answered 503 before
    // the connection closes (the call's 503 says the program stopped before
    // answering it, and it is still named as unanswered).
    void end_for_stop();

    // What it shows of itself to the door's admission, from any thread.
    [[nodiscard]] const ConnectionStanding& standing() const { return standing_; }

private:
    void await_head();
    void head_read(HeadReader::Outcome outcome, std::string text);
    void route_head(const std::string& text);
    void read_call_body(std::uint64_t length);
    void read_body();
    void run_call(ReceivedBody body);
    void serve_asset(bool keep);
    void open_stream();
    // Writes one answer; then reads the next request, or ends the connection.
    void answer(Answer out, bool keep, std::optional<AnswerReservation> reservation = std::nullopt);
    // Ends the sending side and drops what the client still sends, for a
    // short while, so that the client reads the answer before the close.
    void close_gracefully();
    // Reads and drops what the peer sends, until it closes.
    void discard_until_closed();
    void close_now();
    void arm(std::chrono::steady_clock::duration after);

    DoorContext* door_;
    std::uint64_t id_;
    Strand strand_;
    Tcp::socket socket_;
    ConnectionStanding standing_;
    Deadline deadline_;
    HeadReader heads_;
    BodyReader body_;
    PageCallRun call_;
    AnswerWriter writer_;
    EventStream stream_;
    RequestHead head_;
    std::string discarded_;  // room for what is read and dropped
    bool stopping_ = false;  // no request after the one under way
};

}  // namespace tavrins::shell::serve
