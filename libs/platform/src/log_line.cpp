#include "tavrins/platform/log_line.hpp"

#include <pthread.h>
#include <sys/uio.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <ctime>
#include <string>
#include <string_view>

#include "tavrins/platform/text.hpp"

namespace tavrins::platform {

namespace {

// Standard error may be a pipe whose reader has gone. A write to it then
// fails with EPIPE, and the kernel sends the writing thread SIGPIPE, whose
// default action ends the program. The signal is held back for the line's
// write and, when the write raised it, taken before it is let through again.
class PipeSignalHeld {
public:
    PipeSignalHeld() {
        sigemptyset(&pipe_);
        sigaddset(&pipe_, SIGPIPE);
        pthread_sigmask(SIG_BLOCK, &pipe_, &before_);
        sigset_t pending;
        // One already pending (raised by another write of this thread) is
        // not ours to take.
        pending_before_ = sigpending(&pending) == 0 && sigismember(&pending, SIGPIPE) == 1;
    }
    PipeSignalHeld(const PipeSignalHeld&) = delete;
    PipeSignalHeld& operator=(const PipeSignalHeld&) = delete;
    ~PipeSignalHeld() {
        if (raised_ && !pending_before_) {
            const timespec now{};
            while (sigtimedwait(&pipe_, nullptr, &now) < 0 && errno == EINTR) {}
        }
        pthread_sigmask(SIG_SETMASK, &before_, nullptr);
    }

    void raised() { raised_ = true; }

private:
    sigset_t pipe_{};
    sigset_t before_{};
    bool pending_before_ = false;
    bool raised_ = false;
};

// Holds the lock of the C library's standard error stream: other threads'
// lines, and the lines libraries print through that stream (a toolkit's
// warnings), then never run into ours.
class StandardErrorHeld {
public:
    StandardErrorHeld() { flockfile(stderr); }
    StandardErrorHeld(const StandardErrorHeld&) = delete;
    StandardErrorHeld& operator=(const StandardErrorHeld&) = delete;
    ~StandardErrorHeld() { funlockfile(stderr); }
};

// Writes all of `pieces` to standard error, through short writes and
// interruptions; drops what is left once a write fails. Allocates nothing.
template <std::size_t N>
void write_all(std::array<std::string_view, N> pieces) {
    std::array<iovec, N> parts{};
    for (std::size_t i = 0; i < N; ++i) parts[i] = {const_cast<char*>(pieces[i].data()), pieces[i].size()};
    std::size_t first = 0;
    PipeSignalHeld pipe_signal;
    const StandardErrorHeld held;
    while (first < N) {
        if (parts[first].iov_len == 0) {
            ++first;
            continue;
        }
        const ssize_t n = ::writev(STDERR_FILENO, parts.data() + first, static_cast<int>(N - first));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno == EPIPE) pipe_signal.raised();
        if (n <= 0) return;
        auto written = static_cast<std::size_t>(n);
        while (first < N && written >= parts[first].iov_len) {
            written -= parts[first].iov_len;
            ++first;
        }
        if (first < N) {
            parts[first].iov_base = static_cast<char*>(parts[first].iov_base) + written;
            parts[first].iov_len -= written;
        }
    }
}

}  // namespace

void detail::write_log_line(fmt::string_view format, fmt::format_args args) noexcept {
    const std::string_view unfilled(format.data(), format.size());
    std::string line;
    try {
        line = escape_for_terminal(fmt::vformat(format, args));
    } catch (...) {
        // Out of memory, or a formatter that threw: the line's own words
        // still say what happened, without what it happened to.
        write_all(std::array{unfilled, std::string_view("\n")});
        return;
    }
    write_all(std::array{std::string_view(line), std::string_view("\n")});
}

}  // namespace tavrins::platform
