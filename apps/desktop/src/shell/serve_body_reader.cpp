#include "shell/serve_body_reader.hpp"

#include <algorithm>
#include <utility>

#include <asio/buffer.hpp>

namespace tavrins::shell::serve {

namespace {

// A body grows by at most this much per read, so its memory follows the
// bytes that arrived, never the length its head declares.
constexpr std::size_t kBodyChunk = 256 * 1024;

}  // namespace

BodyReader::BodyReader(Tcp::socket& socket, DoorAdmission& admission) : socket_(&socket), admission_(&admission) {}

bool BodyReader::begin(std::uint64_t length, std::string first) {
    length_ = length;
    stopped_ = false;
    dropped_ = false;
    counted_ = admission_->body_share();
    text_.clear();
    if (!counted_.grow(first.size())) return false;
    text_ = std::move(first);
    return true;
}

void BodyReader::read(std::shared_ptr<void> owner, Done done) { step(std::move(owner), std::move(done)); }

void BodyReader::stop() {
    stopped_ = true;
    if (reading_) {
        std::error_code ec;
        socket_->cancel(ec);
    }
}

void BodyReader::drop() {
    dropped_ = true;
    text_ = {};
    counted_.reset();
}

void BodyReader::step(std::shared_ptr<void> owner, Done done) {
    if (text_.size() == length_) return done(Outcome::Whole, {std::exchange(text_, {}), std::move(counted_)});
    if (stopped_) {
        drop();
        return done(Outcome::Stopped, {});
    }
    const std::size_t had = text_.size();
    const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(kBodyChunk, length_ - had));
    if (!counted_.grow(want)) {
        drop();
        return done(Outcome::OverBudget, {});
    }
    // Once an eighth of the body has come, its memory is taken for the whole
    // of it: a page counts only once bytes land in it, and no later growth
    // copies the body into larger memory, which at its last doubling would
    // hold it twice over.
    if (had + want > text_.capacity() && had >= length_ / 8) text_.reserve(length_);
    text_.resize(had + want);
    reading_ = true;
    socket_->async_read_some(asio::buffer(text_.data() + had, want),
                             [this, had, want, owner = std::move(owner), done = std::move(done)](
                                 const std::error_code& ec, std::size_t n) mutable {
                                 reading_ = false;
                                 // Dropped meanwhile, it gave back its whole count.
                                 if (dropped_) return;
                                 text_.resize(had + n);
                                 counted_.give_back(want - n);
                                 // Ended by a stop, the read leaves the refusal to the next step.
                                 if (ec && !(ec == asio::error::operation_aborted && stopped_))
                                     return done(Outcome::Failed, {});
                                 step(std::move(owner), std::move(done));
                             });
}

}  // namespace tavrins::shell::serve
