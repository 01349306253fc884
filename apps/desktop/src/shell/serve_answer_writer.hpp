// Writes what a connection sends: an answer, its head and body in one
// gathered write, and other bytes (a "100 Continue", an event stream's
// frames). Each write is cut off, with its connection, when its peer takes
// no byte of it for the stall bound: a client that stops reading keeps its
// connection only that long, and one that reads slowly keeps it. While
// other answers wait for the door's answer budget, the writer of a reserved
// answer whose peer takes nothing gives way to them sooner.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <asio/buffer.hpp>
#include <asio/steady_timer.hpp>

#include "shell/serve_admission.hpp"
#include "shell/serve_answer.hpp"
#include "shell/serve_asio.hpp"
#include "shell/serve_deadline.hpp"
#include "shell/serve_limits.hpp"

namespace tavrins::shell::serve {

class AnswerWriter {
public:
    using Done = std::function<void(const std::error_code& ec)>;

    AnswerWriter(Tcp::socket& socket, const Strand& strand, const DoorLimits& limits, DoorAdmission& admission);

    // Writes `out` with its head for `keep`; `reservation`: what the door's
    // answer budget counts for it, given back once it is written. `owner` is
    // kept alive while the write is under way. A write that is cut ends with
    // an error.
    void write_answer(std::shared_ptr<void> owner, Answer out, bool keep, std::optional<AnswerReservation> reservation,
                      Done done);
    // Writes `bytes`, which stay as they are until `done`.
    void write(std::shared_ptr<void> owner, std::string_view bytes, Done done);
    // Sends `out` in one try that waits for nothing, for the moment right
    // before the door's loop ends: a connection with nothing of an answer
    // under way has all the room for it.
    void send_without_waiting(const Answer& out);
    // Whether its peer has acknowledged every byte written to it.
    [[nodiscard]] bool all_acknowledged() const;

private:
    void write_parts(std::shared_ptr<void> owner, Done done);
    void arm_stall();
    void check_share();
    // Bytes of what it wrote that the peer has acknowledged: those the
    // kernel took less those still in its send queue, unsent or
    // unacknowledged. Unknown, it counts as no progress.
    [[nodiscard]] std::uint64_t acknowledged() const;
    // Ends the write under way with an error.
    void cut();

    Tcp::socket* socket_;
    const DoorLimits* limits_;
    DoorAdmission* admission_;
    Deadline stall_;
    asio::steady_timer share_check_;
    // What the write under way keeps alive.
    std::shared_ptr<void> owner_;
    std::uint64_t taken_ = 0;        // bytes the kernel took, all writes
    std::uint64_t write_taken_ = 0;  // of them, by the write under way
    std::uint64_t acknowledged_at_arm_ = 0;
    // What its peer had acknowledged when last seen to take more, and when:
    // for a reserved answer while others wait.
    std::uint64_t acked_seen_ = 0;
    std::chrono::steady_clock::time_point acked_seen_at_{};
    std::string head_out_;
    std::string body_out_;
    std::shared_ptr<const std::string> resolved_out_;
    std::array<asio::const_buffer, 4> parts_{};
    std::optional<AnswerReservation> reservation_;
};

}  // namespace tavrins::shell::serve
