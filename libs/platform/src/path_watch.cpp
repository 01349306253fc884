/*
 * Watches the folders along a path through inotify and the mount table through
 * /proc/self/mountinfo, and sums up what happens in one counter. watch_way registers each folder
 * together with the name of the next step; epoch first takes in the waiting reports, then returns
 * the counter. A change that matters raises the counter and drops every watch at once, so a way
 * must be watched again after the epoch has moved.
 */
#include "tavrins/platform/path_watch.hpp"

#include <linux/magic.h>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <array>
#include <cerrno>

#include "tavrins/platform/read_open.hpp"

namespace tavrins::platform {

namespace {

namespace fs = std::filesystem;

// A folder on a way reports a change of any entry in it, and of its own
// attributes.
constexpr std::uint32_t kWayEvents = IN_ATTRIB | IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_DELETE_SELF |
                                     IN_MOVE_SELF | IN_ONLYDIR | IN_DONT_FOLLOW;

// File systems on which every change is made by this machine's kernel.
bool reports_every_change(const fs::path& folder) {
    struct statfs s {};
    if (::statfs(folder.c_str(), &s) != 0) return false;
    switch (static_cast<unsigned long>(s.f_type)) {
        case EXT4_SUPER_MAGIC:
        case XFS_SUPER_MAGIC:
        case BTRFS_SUPER_MAGIC:
        case TMPFS_MAGIC:
        case F2FS_SUPER_MAGIC:
            return true;
        default:
            return false;
    }
}

}  // namespace

PathWatch::PathWatch()
    : mounts_(open_to_read("/proc/self/mountinfo")), notes_(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {}

// For "/a/b" this watches "/" for "a" and "/a" for "b"; "/a/b" itself gets no watch, only the file
// system check. After a false, the watches added so far stay and can still raise the epoch.
bool PathWatch::watch_way(const fs::path& folder) {
    if (!folder.is_absolute()) return false;
    fs::path at = folder.root_path();
    for (const auto& step : folder.relative_path()) {
        if (step.empty()) continue;
        if (!reports_every_change(at) || !watch_entry(at, step.string())) return false;
        at /= step;
    }
    return reports_every_change(at);
}

bool PathWatch::watch_entry(const fs::path& folder, const std::string& name) {
    if (!notes_ || !mounts_) return false;
    // The kernel returns the same descriptor for a folder already watched, so names from several
    // ways gather in one set.
    const int wd = ::inotify_add_watch(notes_.get(), folder.c_str(), kWayEvents);
    if (wd < 0) return false;
    ways_[wd].insert(name);
    return true;
}

std::uint64_t PathWatch::epoch() {
    take_in_reports();
    return epoch_;
}

void PathWatch::take_in_reports() {
    if (!notes_ || !mounts_) return;  // nothing is ever watched
    // A changed mount table shows up as POLLPRI, not as readable data.
    std::array<pollfd, 2> watched{pollfd{notes_.get(), POLLIN, 0}, pollfd{mounts_.get(), POLLPRI, 0}};
    const int ready = ::poll(watched.data(), watched.size(), 0);
    if (ready == 0) return;
    bool changed = ready < 0 || (watched[0].revents & (POLLERR | POLLNVAL)) != 0 || watched[1].revents != 0;
    if ((watched[0].revents & POLLIN) != 0) {
        alignas(inotify_event) std::array<char, 16384> buffer;
        for (;;) {
            const ssize_t n = ::read(notes_.get(), buffer.data(), buffer.size());
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) {
                if (n < 0 && errno != EAGAIN) changed = true;
                break;
            }
            for (ssize_t at = 0; at < n;) {
                const auto* event = reinterpret_cast<const inotify_event*>(buffer.data() + at);
                // Records vary in length: the header is followed by len bytes of padded name.
                at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
                // A lost report, or one about a watched folder itself.
                if (event->len == 0) {
                    changed = true;
                    continue;
                }
                const auto way = ways_.find(event->wd);
                // Changes to neighbours that are on no way are ignored.
                if (way == ways_.end() || way->second.contains(std::string(event->name))) changed = true;
            }
        }
    }
    if (changed) drop_all();
}

void PathWatch::drop_all() {
    // Descriptors are numbered per inotify instance, so the old names must not outlive it.
    ways_.clear();
    ++epoch_;
    // A new instance drops every watch at once.
    notes_ = Fd(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC));
}

}  // namespace tavrins::platform
