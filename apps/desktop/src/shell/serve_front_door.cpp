#include "shell/serve_front_door.hpp"

#include <linux/filter.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <utility>

#include <fmt/format.h>
#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/post.hpp>
#include <asio/steady_timer.hpp>
#include <asio/strand.hpp>
#include <asio/thread_pool.hpp>

#include "shell/serve_admission.hpp"
#include "shell/serve_connection.hpp"
#include "shell/serve_door_context.hpp"
#include "shell/serve_event_stream.hpp"

namespace tavrins::shell {

namespace {

using serve::Connection;
using serve::ConnectionStanding;
using serve::Strand;
using serve::Tcp;

// A burst of the page's parallel loads must not find the queue full: each
// dropped connection request waits a whole second for its retry.
constexpr int kListenBacklog = 128;

// After running out of descriptors, accepting waits this long before it
// tries again.
constexpr auto kAcceptPause = std::chrono::milliseconds(100);

// How often a stop looks again whether it may end.
constexpr auto kStopCheck = std::chrono::milliseconds(10);

// Threads that decompress the assets, off the one thread that moves every
// connection's bytes: a crowd of page loads keeps them busy, never the
// page's calls.
constexpr std::size_t kAssetThreads = 2;

// The listener and everything its connections share. Members end in
// reverse order: the parses under way first, the loop that their
// connections' strands run on last.
struct Door {
    Door(const AssetTable& assets, PageBridge& bridge, std::shared_ptr<ipc::EventHub> events, std::string token,
         const DoorLimits& limits, AnswersFreed answers_freed)
        : admission(limits, std::move(answers_freed)),
          context{.limits = limits,
                  .assets = &assets,
                  .bridge = &bridge,
                  .events = std::move(events),
                  .token = std::move(token),
                  .asset_work = &asset_work,
                  .admission = &admission,
                  .streams = &streams,
                  .parses = &parses,
                  .unanswered = &unanswered} {}
    Door(const Door&) = delete;
    Door& operator=(const Door&) = delete;
    // An asset's task reads the context and the tables it points to, so
    // every task has run before any member ends, not merely before the pool
    // itself, which is declared (and so ends) after the context.
    ~Door() { asset_work.join(); }

    asio::io_context io;
    // Ends (waiting for what runs on it) before the loop whose strands its
    // work posts to.
    asio::thread_pool asset_work{kAssetThreads};
    Tcp::acceptor acceptor{io};
    asio::steady_timer accept_pause{io};
    // How long a stop still waits for the calls under way (DoorLimits::stop_grace).
    asio::steady_timer stop_deadline{io};
    // When a stop looks again whether it may end.
    asio::steady_timer stop_check{io};
    // On the loop's thread.
    bool accepting = true;
    bool closing_idle = false;  // the stop's last step: it waits for no new request
    bool ended = false;
    serve::DoorAdmission admission;
    serve::OpenStreams streams;
    serve::UnansweredCalls unanswered;
    serve::DoorContext context;
    serve::BackgroundParses parses;

    void accept_next();
    // Takes every connection the kernel has completed; false when the
    // descriptors ran out first.
    bool take_waiting();
    // Tries `next` again after running out of descriptors.
    void after_pause(void (Door::*next)());
    void admit(int fd);
    void stop();
    void stop_accepting();
    void take_waiting_then_close_listener();
    void end_once_settled(std::chrono::steady_clock::duration after);
    void end();
};

void Door::accept_next() {
    acceptor.async_wait(Tcp::acceptor::wait_read, [this](const std::error_code& ec) {
        if (ec || !accepting) return;  // stopped
        if (take_waiting()) return accept_next();
        after_pause(&Door::accept_next);
    });
}

bool Door::take_waiting() {
    for (;;) {
        const int fd = ::accept4(acceptor.native_handle(), nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (fd >= 0) {
            // One the kernel completed while a stop set the listener's filter
            // carries it, and would hear nothing of its client.
            const int none = 0;
            if (!accepting) ::setsockopt(fd, SOL_SOCKET, SO_DETACH_FILTER, &none, sizeof none);
            admit(fd);
            continue;
        }
        if (errno == EINTR || errno == ECONNABORTED) continue;
        return errno != EMFILE && errno != ENFILE && errno != ENOBUFS && errno != ENOMEM;
    }
}

void Door::after_pause(void (Door::*next)()) {
    accept_pause.expires_after(kAcceptPause);
    accept_pause.async_wait([this, next](const std::error_code& paused) {
        if (!paused) (this->*next)();
    });
}

void Door::admit(int fd) {
    // An answer leaves in one write, and nothing waits for the client's
    // delayed acknowledgement of an earlier one.
    const int on = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    Strand strand = asio::make_strand(io);
    Tcp::socket socket(strand);
    std::error_code ec;
    socket.assign(Tcp::v4(), fd, ec);
    if (ec) {
        ::close(fd);
        return;
    }
    // Not admitted, the socket closes as it goes.
    const auto taken = admission.admit([&](std::uint64_t id) {
        auto made = std::make_shared<Connection>(context, id, strand, std::move(socket));
        const ConnectionStanding* standing = &made->standing();
        return serve::Admitted{std::move(made), standing};
    });
    if (taken.pushed_out) taken.pushed_out->close();
    const auto& connection = taken.connection;
    if (!connection) return;
    asio::post(strand, [connection] { connection->start(); });
    // Come during a stop: its request is read and refused.
    if (admission.stopping()) connection->finish_for_stop();
}

// A stop takes no connection from its first moment on, and every request
// its connections were sent gets its answer or a 503 before they close, so
// that no client is left not knowing whether its call was made: a client
// that connects later is refused, which the page reads as a stopped program.
void Door::stop() {
    asio::post(io, [this] {
        streams.stop();
        for (const auto& connection : admission.stop()) connection->finish_for_stop();
        stop_accepting();
        end_once_settled(context.limits.stop_linger);
        stop_deadline.expires_after(context.limits.stop_grace);
        stop_deadline.async_wait([this](const std::error_code& waited) {
            if (!waited) end();
        });
    });
}

// Closing the listener alone would reset the connections that the kernel
// completed and the door had not yet taken, their requests unread. So the
// listener first drops every packet that comes to it, which leaves a new
// client's handshake unanswered until the closed port refuses it; the
// connections the kernel completed before are taken; then it closes. A
// filter that cannot be set leaves only the moment between the last take and
// the close.
void Door::stop_accepting() {
    accepting = false;
    accept_pause.cancel();
    std::array<sock_filter, 1> drop_all{{BPF_STMT(BPF_RET | BPF_K, 0)}};
    const sock_fprog filter{static_cast<unsigned short>(drop_all.size()), drop_all.data()};
    ::setsockopt(acceptor.native_handle(), SOL_SOCKET, SO_ATTACH_FILTER, &filter, sizeof filter);
    take_waiting_then_close_listener();
}

// Takes the connections the kernel completed, then closes the listener.
// Out of descriptors, the listener stays open, resetting none of those it
// holds, until they are taken or the door ends.
void Door::take_waiting_then_close_listener() {
    if (!take_waiting()) return after_pause(&Door::take_waiting_then_close_listener);
    std::error_code ec;
    acceptor.close(ec);
}

// Ends the door once it has settled, looking first after `after`: no request
// it read waits for its answer and no request byte has come for the stop's
// linger, so that a client that was about to send on a kept connection has
// done so. Then the connections that wait for a request with nothing of one
// to read are closed, and the door ends when the others have been answered
// and have closed.
void Door::end_once_settled(std::chrono::steady_clock::duration after) {
    stop_check.expires_after(after);
    stop_check.async_wait([this](const std::error_code& waited) {
        if (waited) return;
        if (!closing_idle) {
            if (admission.owes_answers() || !admission.quiet_for(context.limits.stop_linger))
                return end_once_settled(kStopCheck);
            closing_idle = true;
        }
        // Again each time: an idle connection answers its stop and closes
        // once its client has the answer.
        for (const auto& connection : admission.open()) connection->close_when_idle();
        if (admission.any_open()) return end_once_settled(kStopCheck);
        end();
    });
}

void Door::end() {
    if (std::exchange(ended, true)) return;
    stop_deadline.cancel();
    stop_check.cancel();
    accepting = false;
    std::error_code ec;
    acceptor.close(ec);
    accept_pause.cancel();
    for (const auto& connection : admission.close_all()) connection->end_for_stop();
    // The closes run on their strands before the loop ends.
    asio::post(io, [this] { io.stop(); });
}

}  // namespace

struct ServeFrontDoor::Impl {
    Impl(const AssetTable& assets, PageBridge& bridge, std::shared_ptr<ipc::EventHub> events, std::string token,
         const DoorLimits& limits, AnswersFreed answers_freed)
        : door(assets, bridge, std::move(events), std::move(token), limits, std::move(answers_freed)) {}

    Door door;
    // A stop that comes before serving has begun makes run() serve nothing;
    // one that comes later reaches the loop, which runs what was posted to it
    // even when run() begins after the post. Only the first stop posts.
    std::atomic<bool> stop_requested{false};
    std::atomic<bool> stop_posted{false};
};

ServeFrontDoor::ServeFrontDoor(const AssetTable& assets, PageBridge& bridge, std::shared_ptr<ipc::EventHub> events,
                               std::string token, DoorLimits limits, AnswersFreed answers_freed)
    : impl_(std::make_unique<Impl>(assets, bridge, std::move(events), std::move(token), limits,
                                   std::move(answers_freed))) {}

// The door's members end in reverse order: connections before the loop
// that owns their sockets.
ServeFrontDoor::~ServeFrontDoor() { stop(); }

std::expected<std::uint16_t, BindFailure> ServeFrontDoor::bind(std::uint16_t port) {
    auto& acceptor = impl_->door.acceptor;
    std::error_code ec;
    const auto failed = [&](std::string_view step) {
        const auto kind = ec == asio::error::address_in_use ? BindFailure::Kind::PortInUse : BindFailure::Kind::Failed;
        std::error_code ignored;
        acceptor.close(ignored);
        return std::unexpected(BindFailure{kind, fmt::format("cannot {} 127.0.0.1:{}: {}", step, port, ec.message())});
    };
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) {
        ec = std::error_code(errno, std::generic_category());
        return failed("open a socket for");
    }
    acceptor.assign(Tcp::v4(), fd, ec);
    if (ec) {
        ::close(fd);
        return failed("open a socket for");
    }
    // Address reuse alone lets a restart bind while the last run's
    // connections linger in TIME_WAIT, and still refuses any second
    // listener; port sharing (SO_REUSEPORT) is never asked for, so no other
    // program can take part of this one's connections.
    acceptor.set_option(Tcp::acceptor::reuse_address(true), ec);
    if (!ec) acceptor.bind(Tcp::endpoint(asio::ip::address_v4::loopback(), port), ec);
    if (ec) return failed("listen on");
    acceptor.listen(kListenBacklog, ec);
    if (ec) return failed("listen on");
    const auto bound = acceptor.local_endpoint(ec);
    if (ec) return failed("listen on");
    impl_->door.context.port = bound.port();
    return impl_->door.context.port;
}

bool ServeFrontDoor::run() {
    if (impl_->stop_requested) return true;
    if (!impl_->door.acceptor.is_open()) return false;
    impl_->door.accept_next();
    // One thread moves every connection's bytes; it never waits on a
    // command, which runs on the task runtime. A second thread here made
    // each answer from the task runtime wait on a hand-over between the two.
    impl_->door.io.run();
    return true;
}

void ServeFrontDoor::stop() {
    impl_->stop_requested = true;
    if (impl_->stop_posted.exchange(true)) return;
    impl_->door.stop();
}

std::vector<std::string> ServeFrontDoor::unanswered_calls() const { return impl_->door.unanswered.commands(); }

std::string ServeFrontDoor::address() const {
    return fmt::format("{}/#token={}", impl_->door.context.origin(), impl_->door.context.token);
}

}  // namespace tavrins::shell
