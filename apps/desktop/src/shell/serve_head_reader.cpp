/*
 * Gathers a connection's bytes in one buffer until they form a whole request head or cannot become
 * one, then reports a single outcome. read() enters look(), which judges what the buffer already
 * holds before asking the socket for more, and each completed read leads back into look(). The
 * owner and both callbacks travel in the completion handler, which keeps the owner alive between
 * reads. Bytes past the head stay buffered for take_received() or the next read().
 */
#include "shell/serve_head_reader.hpp"

#include <algorithm>
#include <utility>

#include <asio/buffer.hpp>

#include "shell/request_head.hpp"

namespace tavrins::shell::serve {

namespace {

constexpr std::size_t kReadChunk = 16 * 1024;

}  // namespace

HeadReader::HeadReader(Tcp::socket& socket) : socket_(&socket) {}

void HeadReader::read(std::shared_ptr<void> owner, Came came, Done done) {
    look(std::move(owner), std::move(came), std::move(done), 0);
}

void HeadReader::end_when_nothing_waits() {
    // The read under way ends; what it had found decides (look).
    if (!std::exchange(end_when_nothing_waits_, true) && reading_) {
        // Cancelling completes the pending read with operation_aborted, which its handler takes as
        // a cue to look again, not as a failure.
        std::error_code ec;
        socket_->cancel(ec);
    }
}

std::string HeadReader::take_received(std::size_t most) {
    std::string taken = received_.substr(0, std::min(most, received_.size()));
    received_.erase(0, taken.size());
    return taken;
}

void HeadReader::look(std::shared_ptr<void> owner, Came came, Done done, std::size_t unchecked) {
    const auto end = received_.find("\r\n\r\n");
    if (end != std::string::npos && end + 4 <= kMaxRequestHeadBytes) {
        std::string head = received_.substr(0, end + 4);
        received_.erase(0, end + 4);
        return done(Outcome::Head, std::move(head));
    }
    // An end found here lies past the bound, since the branch above took the others.
    if (end != std::string::npos || received_.size() > kMaxRequestHeadBytes) return done(Outcome::TooLarge, {});
    if (has_bare_line_feed(received_, unchecked)) return done(Outcome::BareLineFeed, {});
    std::error_code waiting;
    // available() also gives 0 on an error, so a failed socket ends here too.
    if (end_when_nothing_waits_ && socket_->available(waiting) == 0) return done(Outcome::NothingWaiting, {});
    const std::size_t had = received_.size();
    // The read fills the string in place, so nothing else may change it until the handler cuts it
    // back: with 100 bytes held and 40 read, it goes to 16484, then 140.
    received_.resize(had + kReadChunk);
    reading_ = true;
    socket_->async_read_some(asio::buffer(received_.data() + had, kReadChunk),
                             [this, had, owner = std::move(owner), came = std::move(came), done = std::move(done)](
                                 const std::error_code& ec, std::size_t n) mutable {
                                 reading_ = false;
                                 received_.resize(had + n);
                                 // Ended for a stop's last step: the head is looked at as far as
                                 // its bytes have come, and answered once nothing more of it
                                 // waits to be read.
                                 if (ec == asio::error::operation_aborted && end_when_nothing_waits_)
                                     return look(std::move(owner), std::move(came), std::move(done), had);
                                 if (ec) return done(Outcome::Failed, {});
                                 // Bytes left from an earlier request make `had` nonzero, so
                                 // `first` is then false even for this head's first read.
                                 if (n > 0) came(had == 0);
                                 look(std::move(owner), std::move(came), std::move(done), had);
                             });
}

}  // namespace tavrins::shell::serve
