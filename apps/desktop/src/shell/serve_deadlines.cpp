// A connection's deadlines: the one timer of its waits, and the stall
// bound of a write measured by what its peer acknowledged.

#include "shell/serve_connection.hpp"

#include <linux/sockios.h>
#include <sys/ioctl.h>

#include <algorithm>

#include <asio/post.hpp>

namespace tavrins::shell::serve {

void Connection::arm(std::chrono::steady_clock::duration after) {
    const auto generation = ++deadline_generation_;
    deadline_.expires_after(after);
    deadline_.async_wait([self = shared_from_this(), generation](const std::error_code& ec) {
        if (!ec && generation == self->deadline_generation_) self->close_now();
    });
}

// The deadline of a write: the stall bound from the last time the peer was
// seen to take bytes. The kernel's taking more is not proof enough: on a
// slow link its send buffer takes longer than the bound to drain, so a peer
// that is still receiving would be cut while the kernel waits for buffer
// space. What the peer acknowledged counts too, checked when the bound runs out.
void Connection::arm_write() {
    acknowledged_at_arm_ = acknowledged();
    const auto generation = ++deadline_generation_;
    deadline_.expires_after(door_->limits.write_stall);
    deadline_.async_wait([self = shared_from_this(), generation](const std::error_code& ec) {
        if (ec || generation != self->deadline_generation_) return;
        if (self->acknowledged() > self->acknowledged_at_arm_) return self->arm_write();
        self->close_now();
    });
}

// Bytes of this connection's answers that the peer has acknowledged: those
// the kernel took less those still in its send queue, unsent or
// unacknowledged. Unknown, it counts as no progress.
std::uint64_t Connection::acknowledged() {
    int queued = 0;
    if (::ioctl(socket_.native_handle(), SIOCOUTQ, &queued) != 0 || queued < 0) return acknowledged_at_arm_;
    return taken_ - std::min<std::uint64_t>(taken_, static_cast<std::uint64_t>(queued));
}

bool Connection::all_acknowledged() {
    int queued = 0;
    return ::ioctl(socket_.native_handle(), SIOCOUTQ, &queued) == 0 && queued == 0;
}

void Connection::disarm() {
    ++deadline_generation_;
    deadline_.cancel();
}

void Connection::cut_if_stalled(std::chrono::steady_clock::duration grace) {
    asio::post(strand_, [self = shared_from_this(), grace] {
        if (self->phase_ != ConnectionPhase::Writing || self->answer_reservation_ == 0) return;
        const auto now = std::chrono::steady_clock::now();
        if (const auto acked = self->acknowledged(); acked > self->acked_seen_) {
            self->acked_seen_ = acked;
            self->acked_seen_at_ = now;
            return;
        }
        if (now - self->acked_seen_at_ >= grace) self->close_now();
    });
}

}  // namespace tavrins::shell::serve
