#include "tavrins/store/payload_memory.hpp"

#include <fcntl.h>
#include <linux/magic.h>
#include <linux/openat2.h>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/statfs.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <system_error>

namespace tavrins::store {

namespace {

namespace fs = std::filesystem;

// Bounds on what is kept; past them nothing more is kept (folders) or all
// is dropped (texts), which only costs the work the memory saves.
constexpr std::size_t kMaxParsedTexts = 4096;
constexpr std::size_t kMaxKeptFolders = 4096;

// A folder on the way reports a change of any entry in it, and of its own
// attributes (a lost search permission changes what opens beneath it).
constexpr std::uint32_t kWayEvents = IN_ATTRIB | IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_DELETE_SELF |
                                     IN_MOVE_SELF | IN_ONLYDIR | IN_DONT_FOLLOW;

// File systems on which every change is made by this machine's kernel, and
// so reported; a network or user-space file system may change unseen.
bool reports_every_change(const struct statfs& s) {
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

bool on_reporting_file_system(const fs::path& folder) {
    struct statfs s {};
    return ::statfs(folder.c_str(), &s) == 0 && reports_every_change(s);
}

}  // namespace

PayloadMemory::PayloadMemory(fs::path store_root)
    : given_(std::move(store_root)),
      mounts_(::open("/proc/self/mountinfo", O_RDONLY | O_CLOEXEC)),
      notes_(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {}

PayloadMemory::~PayloadMemory() = default;

std::expected<ReadPayload, std::string> PayloadMemory::parse(std::string_view payload_json) {
    {
        std::lock_guard lock(parsed_mutex_);
        if (const auto kept = parsed_.find(payload_json); kept != parsed_.end()) return kept->second;
    }
    auto parsed = read_workspace_payload(payload_json);
    if (!parsed) return parsed;
    std::lock_guard lock(parsed_mutex_);
    if (parsed_.size() >= kMaxParsedTexts) parsed_.clear();
    parsed_.emplace(std::string(payload_json), *parsed);
    return parsed;
}

PayloadMemory::RootView PayloadMemory::look() {
    std::lock_guard lock(mutex_);
    take_in_reports();
    if (root_) return *root_;

    RootView view;
    view.generation = generation_;
    std::error_code ec;
    fs::path root = fs::canonical(given_, ec);
    if (ec) {
        view.canonical = std::unexpected(ec.message());
        return view;
    }
    view.folder = std::make_shared<const platform::Fd>(::open(root.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    view.canonical = root;

    // The root stays resolved only while its way is watched; the way is
    // watched first and the root resolved again after, so a change in
    // between is either seen by the second resolution or reported.
    struct statfs s {};
    if (root == given_ && mounts_ && notes_ && *view.folder && ::fstatfs(view.folder->get(), &s) == 0 &&
        reports_every_change(s) && watch_way(root)) {
        std::error_code again;
        if (fs::canonical(given_, again) == root && !again) {
            root_watched_ = true;
            root_ = view;
        }
    }
    return view;
}

bool PayloadMemory::knows_folder(std::uint64_t generation, std::string_view managed) {
    std::lock_guard lock(mutex_);
    return generation == generation_ && folders_.contains(managed);
}

bool PayloadMemory::keep_folder(std::uint64_t generation, std::string_view managed, std::string_view below) {
    std::lock_guard lock(mutex_);
    if (!root_watched_ || !root_ || generation != generation_ || folders_.size() >= kMaxKeptFolders) return false;
    // Every folder from the root down to the folder's parent, watched for
    // the entry the way takes through it.
    fs::path at = *root_->canonical;
    std::size_t from = 0;
    while (below != "." && from <= below.size()) {
        const std::size_t to = std::min(below.find('/', from), below.size());
        const std::string step(below.substr(from, to - from));
        if (!watch(at, step)) return false;
        at /= step;
        from = to + 1;
    }
    // Checked again now that the way is watched, and more strictly than the
    // list needs: no link anywhere and no other file system on the way, so
    // that the watches above see every change that could alter the answer.
    open_how how{};
    how.flags = O_PATH | O_DIRECTORY | O_CLOEXEC;
    how.resolve = RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS | RESOLVE_NO_XDEV;
    const std::string path(below);
    const platform::Fd opened(
        static_cast<int>(::syscall(SYS_openat2, root_->folder->get(), path.c_str(), &how, sizeof how)));
    if (!opened) return false;
    folders_.emplace(managed);
    return true;
}

std::uint64_t PayloadMemory::epoch() {
    std::lock_guard lock(mutex_);
    take_in_reports();
    return generation_;
}

std::optional<std::uint64_t> PayloadMemory::epoch_if_free() {
    std::unique_lock lock(mutex_, std::try_to_lock);
    if (!lock) return std::nullopt;
    take_in_reports();
    return generation_;
}

void PayloadMemory::take_in_reports() {
    if (!notes_ || !mounts_) return;  // nothing is ever kept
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
                at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
                // A lost report, or one about a watched folder itself.
                if (event->len == 0) {
                    changed = true;
                    continue;
                }
                const auto way = ways_.find(event->wd);
                if (way == ways_.end() || way->second.contains(std::string(event->name))) changed = true;
            }
        }
    }
    if (changed) forget_all();
}

void PayloadMemory::forget_all() {
    folders_.clear();
    ways_.clear();
    root_.reset();
    root_watched_ = false;
    ++generation_;
    // A new instance drops every watch at once.
    notes_ = platform::Fd(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC));
}

bool PayloadMemory::watch_way(const fs::path& folder) {
    fs::path at = folder.root_path();
    for (const auto& step : folder.relative_path()) {
        if (step.empty()) continue;
        if (!on_reporting_file_system(at) || !watch(at, step.string())) return false;
        at /= step;
    }
    return true;
}

bool PayloadMemory::watch(const fs::path& folder, std::string name) {
    const int wd = ::inotify_add_watch(notes_.get(), folder.c_str(), kWayEvents);
    if (wd < 0) return false;
    ways_[wd].insert(std::move(name));
    return true;
}

}  // namespace tavrins::store
