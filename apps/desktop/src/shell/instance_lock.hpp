// One running tavrins per data folder.
//
// Two processes on one data folder would write one workspace store, and the
// apply lock that keeps two writers of a workspace apart lives inside each
// process. So the first instance on a folder takes an exclusive lock on
// "instance.lock" there and holds it for its life; the kernel lets go of it
// on any exit, a crash or SIGKILL included, so a dead instance never blocks
// the next start. The lock file names the holder's front door, and a holder
// that serves keeps its address, token included, in "serve-address", which
// only this user may read. Both files go when their holder ends by any way
// that still runs its code. A later start on the folder reads the two to point
// the user at the running instance instead of opening the store again. A
// holder that has begun to stop says so in the lock file, so that a later
// start waits for the folder instead of pointing at a program about to end.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "tavrins/platform/writable_file.hpp"

namespace tavrins::shell {

enum class FrontDoorKind : std::uint8_t { Window, Serve };

struct InstanceLockFailure {
    enum class Kind : std::uint8_t { FolderUnavailable, Failed };
    Kind kind = Kind::Failed;
    std::string text;
};

// The address file of a serving instance; it goes when serving ends.
class PublishedAddress {
public:
    explicit PublishedAddress(std::filesystem::path file) : file_(std::move(file)) {}
    PublishedAddress(PublishedAddress&& other) noexcept : file_(std::exchange(other.file_, {})) {}
    PublishedAddress& operator=(PublishedAddress&&) = delete;
    PublishedAddress(const PublishedAddress&) = delete;
    PublishedAddress& operator=(const PublishedAddress&) = delete;
    ~PublishedAddress();

private:
    std::filesystem::path file_;
};

// Proof that this process is the one instance on its data folder. The lock
// file goes with it, removed while still held: a start that opened the file
// before then finds, once it holds the lock, that the file is no longer the
// one at the path, and takes the lock anew on the file that is.
class InstanceLock {
public:
    InstanceLock(InstanceLock&& other) noexcept
        : file_(std::move(other.file_)), folder_(std::exchange(other.folder_, {})) {}
    InstanceLock& operator=(InstanceLock&&) = delete;
    InstanceLock(const InstanceLock&) = delete;
    InstanceLock& operator=(const InstanceLock&) = delete;
    ~InstanceLock();

    // Takes the lock of `folder`, creating the folder when it is missing,
    // and records `door` in the lock file. Empty when another process holds
    // it. An address file left by an instance that ended without removing it
    // is removed here.
    [[nodiscard]] static std::expected<std::optional<InstanceLock>, InstanceLockFailure> acquire(
        const std::filesystem::path& folder, FrontDoorKind door);

    // Records where this instance serves.
    [[nodiscard]] std::expected<PublishedAddress, std::string> publish_address(std::string_view address) const;

    // Records that this instance has begun to stop, before it finishes its
    // last calls; its address file should go right after. The record is
    // read only while the lock is held, so one a crash leaves behind is
    // never taken for a stop.
    [[nodiscard]] std::expected<void, std::string> mark_stopping() const;

private:
    InstanceLock(platform::WritableFile file, std::filesystem::path folder)
        : file_(std::move(file)), folder_(std::move(folder)) {}

    // Open for the life of the process: its descriptor is the lock (flock).
    platform::WritableFile file_;
    std::filesystem::path folder_;
};

// What the holder of a folder's lock has recorded about itself; all empty
// while it is still starting. A holder that is stopping names no door and
// no address: it will serve nothing more.
struct RunningInstance {
    std::optional<FrontDoorKind> door;
    std::optional<std::string> address;  // http://127.0.0.1:<port>/#token=<token>
    bool stopping = false;
};

// Reads what the lock holder of `folder` recorded. Call it only after
// acquire() found the lock held: nothing here tells a live holder's records
// from a dead one's.
[[nodiscard]] RunningInstance read_running_instance(const std::filesystem::path& folder);

}  // namespace tavrins::shell
