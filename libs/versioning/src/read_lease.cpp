#include "read_lease.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <string>
#include <utility>

#include "tavrins/platform/fd.hpp"

namespace tavrins::versioning::detail {

namespace {

using Clock = std::chrono::steady_clock;

// Without a watch on the file, how often a wait looks again.
constexpr std::chrono::milliseconds kLookEvery{5};

enum class Attempt : std::uint8_t { Taken, HeldForWriting, Unavailable };

Attempt try_lease(int fd) {
    if (::fcntl(fd, F_SETSIG, SIGURG) != 0) return Attempt::Unavailable;
    if (::fcntl(fd, F_SETLEASE, F_RDLCK) == 0) return Attempt::Taken;
    return errno == EAGAIN ? Attempt::HeldForWriting : Attempt::Unavailable;
}

std::int64_t nanoseconds(const struct timespec& t) { return std::int64_t{t.tv_sec} * 1'000'000'000 + t.tv_nsec; }

std::int64_t realtime_ns() {
    struct timespec now {};
    ::clock_gettime(CLOCK_REALTIME, &now);
    return nanoseconds(now);
}

bool same_content_stat(const struct stat& a, const struct stat& b) {
    return a.st_size == b.st_size && nanoseconds(a.st_mtim) == nanoseconds(b.st_mtim) &&
           nanoseconds(a.st_ctim) == nanoseconds(b.st_ctim);
}

// A watch on the open file `fd` that wakes a wait when a writer writes it
// or closes it; none where the system gives no watch.
platform::Fd watch_writers(int fd) {
    platform::Fd watch(::inotify_init1(IN_CLOEXEC | IN_NONBLOCK));
    if (!watch) return watch;
    const std::string file = "/proc/self/fd/" + std::to_string(fd);
    if (::inotify_add_watch(watch.get(), file.c_str(), IN_CLOSE_WRITE | IN_MODIFY | IN_ATTRIB) < 0) return {};
    return watch;
}

void drain(const platform::Fd& watch) {
    std::array<char, 4096> events{};
    while (watch && ::read(watch.get(), events.data(), events.size()) > 0) {}
}

// Waits for the writers of the file `fd` until a lease is had, its holder
// has left it unchanged for the quiet time, or the patience is spent.
Writers wait_for_writers(int fd) {
    const auto started = Clock::now();
    const auto deadline = started + kWriterPatience;
    const platform::Fd watch = watch_writers(fd);
    struct stat seen {};
    if (::fstat(fd, &seen) != 0) return Writers::Unknown;
    auto unchanged_since = started;
    for (;;) {
        struct stat now {};
        if (::fstat(fd, &now) != 0) return Writers::Unknown;
        const auto at = Clock::now();
        if (!same_content_stat(now, seen)) {
            seen = now;
            unchanged_since = at;
        }
        // Unchanged for the quiet time by its own times, or while watched
        // (which a time set ahead cannot fool).
        const std::int64_t newest = std::max(nanoseconds(now.st_mtim), nanoseconds(now.st_ctim));
        const auto quiet_ns = std::chrono::nanoseconds(kHeldQuietTime).count();
        if (realtime_ns() - newest >= quiet_ns || at - unchanged_since >= kHeldQuietTime) return Writers::Idle;
        if (at >= deadline) return Writers::Writing;
        const auto until_quiet = unchanged_since + kHeldQuietTime - at;
        auto wait = std::min<Clock::duration>({deadline - at, until_quiet});
        if (!watch) wait = std::min<Clock::duration>(wait, kLookEvery);
        struct pollfd woken {
            watch ? watch.get() : -1, POLLIN, 0
        };
        const auto ms = std::chrono::ceil<std::chrono::milliseconds>(wait).count();
        (void)::poll(&woken, 1, static_cast<int>(std::max<std::int64_t>(ms, 1)));
        drain(watch);
        switch (try_lease(fd)) {
            case Attempt::Taken:
                return Writers::None;
            case Attempt::Unavailable:
                return Writers::Unknown;
            case Attempt::HeldForWriting:
                break;
        }
    }
}

}  // namespace

ReadLease ReadLease::take(int fd) {
    switch (try_lease(fd)) {
        case Attempt::Taken:
            return ReadLease(fd, Writers::None);
        case Attempt::Unavailable:
            return ReadLease(-1, Writers::Unknown);
        case Attempt::HeldForWriting:
            break;
    }
    const Writers waited = wait_for_writers(fd);
    return ReadLease(waited == Writers::None ? fd : -1, waited);
}

ReadLease::ReadLease(ReadLease&& other) noexcept : fd_(std::exchange(other.fd_, -1)), writers_(other.writers_) {}

void ReadLease::release() {
    if (fd_ < 0) return;
    (void)::fcntl(fd_, F_SETLEASE, F_UNLCK);
    fd_ = -1;
}

}  // namespace tavrins::versioning::detail
