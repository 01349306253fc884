#pragma once
// What the units of one serve connection share: the plain-text refusal,
// the size of a read, and the write that every answer, a "100 Continue"
// and an event stream's frames go out through.

#include <algorithm>
#include <cstddef>
#include <string>
#include <string_view>

#include <asio/write.hpp>

#include "shell/serve_connection.hpp"

namespace tavrins::shell::serve {

inline constexpr std::size_t kReadChunk = 16 * 1024;
// Asio's own step for one write of a longer answer.
inline constexpr std::size_t kWriteStep = 64 * 1024;

inline Answer refusal(int status, std::string_view why) {
    return {status, "text/plain; charset=utf-8", std::string(why), {}};
}

// Writes all of `buffers`, cut off (with the connection) when the peer takes
// no byte for the stall bound: a client that stops reading keeps its
// connection only that long, and one that reads slowly keeps it.
template <class Buffers, class Done>
void Connection::write_all(const Buffers& buffers, Done done) {
    write_taken_ = 0;
    auto progress = [self = shared_from_this(), first = true](const std::error_code& ec, std::size_t total) mutable {
        if (ec) return std::size_t{0};
        const bool took = total > self->write_taken_;
        self->taken_ += total - self->write_taken_;
        self->write_taken_ = total;
        if (first || took) self->arm_write();
        first = false;
        return kWriteStep;
    };
    asio::async_write(
        socket_, buffers, std::move(progress),
        [self = shared_from_this(), done = std::move(done)](const std::error_code& ec, std::size_t total) mutable {
            self->taken_ += total - std::min(total, self->write_taken_);
            self->disarm();
            done(ec);
        });
}

}  // namespace tavrins::shell::serve
