#include "shell/instance_lock.hpp"

#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <fmt/format.h>

#include "tavrins/platform/durable_changes.hpp"
#include "tavrins/platform/whole_file.hpp"
#include "tavrins/store/workspace_layout.hpp"

namespace tavrins::shell {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kWindowWord = "window";
constexpr std::string_view kServeWord = "serve";
// Longer than either door's word, so that one write replaces the record
// whole and a reader that comes in between sees no word it knows.
constexpr std::string_view kStoppingWord = "stopping";
static_assert(kStoppingWord.size() > kWindowWord.size() && kStoppingWord.size() > kServeWord.size());
constexpr std::string_view kAddressPrefix = "http://127.0.0.1:";

std::string_view door_word(FrontDoorKind door) { return door == FrontDoorKind::Window ? kWindowWord : kServeWord; }

InstanceLockFailure failed(std::string_view what, const fs::path& path, int error) {
    return {InstanceLockFailure::Kind::Failed, fmt::format("{} {}: {}", what, path.string(), std::strerror(error))};
}

std::optional<std::string> read_small_file(const fs::path& path) {
    auto text = platform::read_whole_file(path);
    if (!text || !text->ends_with('\n')) return std::nullopt;  // not written whole
    text->pop_back();
    return std::move(*text);
}

}  // namespace

// The instance's records live no longer than the process: none of their
// changes waits for the disk.
PublishedAddress::~PublishedAddress() {
    platform::DurableChanges scratch(platform::Flushing::None);
    if (!file_.empty()) (void)scratch.remove(file_);
}

InstanceLock::~InstanceLock() {
    platform::DurableChanges scratch(platform::Flushing::None);
    if (file_) (void)scratch.remove(store::instance_lock_of(folder_));
}

std::expected<std::optional<InstanceLock>, InstanceLockFailure> InstanceLock::acquire(const fs::path& folder,
                                                                                      FrontDoorKind door) {
    // Everything the program keeps lies in this folder: a new one is on the
    // disk before anything is kept in it.
    platform::DurableChanges changes;
    auto made = changes.make_folders(folder);
    if (made) made = changes.flush();
    if (!made) {
        return std::unexpected(
            InstanceLockFailure{InstanceLockFailure::Kind::FolderUnavailable,
                                fmt::format("create {}: {}", made.error().path.string(), made.error().code.message())});
    }
    const fs::path file = store::instance_lock_of(folder);
    // The lock file is made when missing, never emptied nor refused: another
    // instance may hold it and its record. Nothing of it needs to outlive
    // the process, so none of its changes waits for the disk.
    platform::DurableChanges scratch(platform::Flushing::None);
    platform::WritableFile held_file;
    while (true) {
        auto opened = scratch.make_file(file, 0600, platform::ExistingFile::Keep, platform::FileAccess::ReadWrite);
        if (!opened) return std::unexpected(failed("open", file, opened.error().code.value()));
        held_file = std::move(*opened);
        const int fd = held_file.descriptor();
        int locked = 0;
        do {
            locked = ::flock(fd, LOCK_EX | LOCK_NB);
        } while (locked != 0 && errno == EINTR);
        if (locked != 0) {
            if (errno == EWOULDBLOCK) return std::optional<InstanceLock>();
            return std::unexpected(failed("lock", file, errno));
        }
        // A holder that ended meanwhile removed the file this one opened.
        struct stat held {};
        struct stat named {};
        if (::fstat(fd, &held) != 0) return std::unexpected(failed("inspect", file, errno));
        if (::lstat(file.c_str(), &named) != 0) {
            if (errno != ENOENT) return std::unexpected(failed("inspect", file, errno));
            continue;
        }
        if (named.st_dev == held.st_dev && named.st_ino == held.st_ino) break;
    }

    // Stale records first, so that nothing read from now on is a dead
    // instance's.
    if (auto removed = scratch.remove(store::serve_address_of(folder)); !removed)
        return std::unexpected(failed("remove", removed.error().path, removed.error().code.value()));
    const std::string record = fmt::format("{}\n", door_word(door));
    auto written = held_file.truncate(0);
    if (written) written = held_file.write_at(0, record);
    if (!written) return std::unexpected(failed("write", file, written.error().code.value()));
    return std::optional<InstanceLock>(InstanceLock(std::move(held_file), folder));
}

std::expected<PublishedAddress, std::string> InstanceLock::publish_address(std::string_view address) const {
    const fs::path target = store::serve_address_of(folder_);
    const fs::path temporary = store::serve_address_temporary_of(folder_);
    // The token must never be readable by others, not even for a moment: the
    // temporary is made private before the replacement fills it (opening an
    // existing file to write keeps its mode). The file lives only as long as
    // the process serves, so it needs no flush to the disk: a power cut ends
    // the serving it describes.
    {
        platform::DurableChanges scratch(platform::Flushing::None);
        auto made = scratch.make_file(temporary, 0600, platform::ExistingFile::Empty);
        if (!made)
            return std::unexpected(fmt::format("create {}: {}", temporary.string(), made.error().code.message()));
        if (auto set = scratch.set_mode(*made, 0600); !set)
            return std::unexpected(fmt::format("create {}: {}", temporary.string(), set.error().code.message()));
    }
    if (auto written = platform::replace_file_unflushed(target, temporary, fmt::format("{}\n", address)); !written)
        return std::unexpected(
            fmt::format("write {}: {}", written.error().path.string(), written.error().code.message()));
    return PublishedAddress(target);
}

std::expected<void, std::string> InstanceLock::mark_stopping() const {
    const std::string record = fmt::format("{}\n", kStoppingWord);
    auto written = file_.write_at(0, record);
    if (written) written = file_.truncate(record.size());
    if (!written)
        return std::unexpected(
            fmt::format("write {}: {}", store::instance_lock_of(folder_).string(), written.error().code.message()));
    return {};
}

RunningInstance read_running_instance(const fs::path& folder) {
    RunningInstance out;
    // The address before the word: a holder marks its stop before it
    // withdraws its address, so an address read here that is no longer
    // meant is always followed by the word of a stop.
    auto address = read_small_file(store::serve_address_of(folder));
    const auto word = read_small_file(store::instance_lock_of(folder));
    if (word && *word == kStoppingWord) {
        out.stopping = true;
        return out;
    }
    if (word && *word == kWindowWord) out.door = FrontDoorKind::Window;
    if (word && *word == kServeWord) out.door = FrontDoorKind::Serve;
    if (address && address->starts_with(kAddressPrefix) && address->find('\n') == std::string::npos)
        out.address = std::move(*address);
    return out;
}

}  // namespace tavrins::shell
