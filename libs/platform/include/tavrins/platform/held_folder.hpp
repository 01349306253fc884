// A folder that its maker holds locked for as long as it works in it, so
// that anyone who later finds the folder can tell a live maker from a dead
// one: the lock (flock on the folder itself) is let go by the system when
// its holder dies, a crash or SIGKILL included.
//
// The folder is made under a private draft name, locked, and only then
// given its public name by a rename that never replaces anything. So a
// folder under its public name is never unlocked while its maker lives, and
// finding its lock free proves the maker gone.
#pragma once

#include <sys/types.h>

#include <expected>
#include <filesystem>
#include <optional>
#include <string_view>
#include <system_error>

#include "tavrins/platform/fd.hpp"

namespace tavrins::platform {

// Draft names begin with this; no public name does.
inline constexpr std::string_view kDraftFolderPrefix = ".tavrins-draft-";

class HeldFolder {
public:
    // A new empty draft folder in `parent` (which must exist), made with
    // `mode` and locked.
    [[nodiscard]] static std::expected<HeldFolder, std::error_code> draft(const std::filesystem::path& parent,
                                                                          mode_t mode);

    HeldFolder(HeldFolder&&) noexcept = default;
    HeldFolder& operator=(HeldFolder&&) noexcept = default;
    HeldFolder(const HeldFolder&) = delete;
    HeldFolder& operator=(const HeldFolder&) = delete;
    // Removes the folder with everything in it, then lets go of the lock,
    // unless it was kept.
    ~HeldFolder();

    [[nodiscard]] const std::filesystem::path& path() const { return path_; }

    // Gives the folder the name `target` in the same parent; `errc::file_exists`
    // when that name is taken (the folder then keeps its name).
    [[nodiscard]] std::error_code place(const std::filesystem::path& target);

    // Leaves the folder where it is and lets go of the lock.
    void keep();

private:
    HeldFolder(std::filesystem::path path, Fd lock) : path_(std::move(path)), lock_(std::move(lock)) {}

    std::filesystem::path path_;
    Fd lock_;
};

// The lock of the real folder `path` when nobody holds it, taken, and only
// while `path` still names the folder that was locked: a folder removed or
// replaced meanwhile gives nothing. Links are never followed.
[[nodiscard]] std::optional<Fd> take_free_folder_lock(const std::filesystem::path& path);

}  // namespace tavrins::platform
