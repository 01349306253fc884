#include "shell/serve_answer_writer.hpp"

#include <linux/sockios.h>
#include <sys/ioctl.h>
#include <sys/socket.h>

#include <algorithm>
#include <utility>

#include <asio/write.hpp>

namespace tavrins::shell::serve {

namespace {

// Asio's own step for one write of a longer answer.
constexpr std::size_t kWriteStep = 64 * 1024;

}  // namespace

AnswerWriter::AnswerWriter(Tcp::socket& socket, const Strand& strand, const DoorLimits& limits,
                           DoorAdmission& admission)
    : socket_(&socket), limits_(&limits), admission_(&admission), stall_(strand), share_check_(strand) {}

void AnswerWriter::write_answer(std::shared_ptr<void> owner, Answer out, bool keep,
                                std::optional<AnswerReservation> reservation, Done done) {
    head_out_ = answer_head(out, keep);
    body_out_ = std::move(out.body);
    resolved_out_ = std::move(out.resolved);
    parts_ = {asio::buffer(head_out_), asio::buffer(body_out_), asio::const_buffer(), asio::const_buffer()};
    if (resolved_out_) {
        parts_[1] = asio::buffer(kResolvedOpen);
        parts_[2] = asio::buffer(*resolved_out_);
        parts_[3] = asio::buffer(kResolvedClose);
    }
    reservation_ = std::move(reservation);
    owner_ = std::move(owner);
    if (reservation_) {
        acked_seen_ = acknowledged();
        acked_seen_at_ = std::chrono::steady_clock::now();
        check_share();
    }
    write_parts(owner_, [this, done = std::move(done)](const std::error_code& ec) {
        // Given back whole: a connection kept alive would otherwise keep the
        // largest answer it ever wrote.
        body_out_ = std::string();
        resolved_out_.reset();
        reservation_.reset();
        share_check_.cancel();
        done(ec);
    });
}

void AnswerWriter::write(std::shared_ptr<void> owner, std::string_view bytes, Done done) {
    parts_ = {asio::buffer(bytes), asio::const_buffer(), asio::const_buffer(), asio::const_buffer()};
    owner_ = std::move(owner);
    write_parts(owner_, std::move(done));
}

void AnswerWriter::write_parts(std::shared_ptr<void> owner, Done done) {
    write_taken_ = 0;
    auto progress = [this, first = true](const std::error_code& ec, std::size_t total) mutable {
        if (ec) return std::size_t{0};
        const bool took = total > write_taken_;
        taken_ += total - write_taken_;
        write_taken_ = total;
        if (first || took) arm_stall();
        first = false;
        return kWriteStep;
    };
    asio::async_write(
        *socket_, parts_, std::move(progress),
        [this, owner = std::move(owner), done = std::move(done)](const std::error_code& ec, std::size_t total) {
            taken_ += total - std::min<std::uint64_t>(total, write_taken_);
            stall_.disarm();
            owner_.reset();
            done(ec);
        });
}

// The deadline of a write: the stall bound from the last time the peer was
// seen to take bytes. The kernel's taking more is not proof enough: on a
// slow link its send buffer takes longer than the bound to drain, so a peer
// that is still receiving would be cut while the kernel waits for buffer
// space. What the peer acknowledged counts too, checked when the bound runs out.
void AnswerWriter::arm_stall() {
    acknowledged_at_arm_ = acknowledged();
    stall_.arm(owner_, limits_->write_stall, [this] {
        if (acknowledged() > acknowledged_at_arm_) return arm_stall();
        cut();
    });
}

// While other answers wait for the budget, a reserved answer whose peer has
// acknowledged none of it for the grace (or the write stall bound, if
// shorter) is cut: it gives its share to one that will read.
void AnswerWriter::check_share() {
    share_check_.expires_after(limits_->stalled_writer_check);
    share_check_.async_wait([this, owner = owner_](const std::error_code& ec) {
        if (ec || !reservation_) return;
        const auto now = std::chrono::steady_clock::now();
        const auto grace =
            std::min<std::chrono::steady_clock::duration>(limits_->write_stall, limits_->stalled_writer_grace);
        if (const auto acked = acknowledged(); acked > acked_seen_) {
            acked_seen_ = acked;
            acked_seen_at_ = now;
        } else if (now - acked_seen_at_ >= grace && admission_->answers_wait()) {
            return cut();
        }
        check_share();
    });
}

std::uint64_t AnswerWriter::acknowledged() const {
    int queued = 0;
    if (::ioctl(socket_->native_handle(), SIOCOUTQ, &queued) != 0 || queued < 0) return acknowledged_at_arm_;
    return taken_ - std::min<std::uint64_t>(taken_, static_cast<std::uint64_t>(queued));
}

bool AnswerWriter::all_acknowledged() const {
    int queued = 0;
    return ::ioctl(socket_->native_handle(), SIOCOUTQ, &queued) == 0 && queued == 0;
}

void AnswerWriter::cut() {
    std::error_code ec;
    socket_->cancel(ec);
}

void AnswerWriter::send_without_waiting(const Answer& out) {
    const std::string bytes = answer_head(out, false) + out.body;
    (void)::send(socket_->native_handle(), bytes.data(), bytes.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
}

}  // namespace tavrins::shell::serve
