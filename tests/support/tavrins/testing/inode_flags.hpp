// Inode flags (FS_IMMUTABLE_FL, FS_APPEND_FL) set on a file for a test's
// length: a file that cannot be removed, or only appended to, as a file
// system may hold one. Every test target can include it as
// "tavrins/testing/inode_flags.hpp".
#pragma once

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <filesystem>

namespace tavrins::testing {

// Sets inode flags for the guard's life. `ok()` is false where the file
// system or the process cannot set them.
class InodeFlagGuard {
public:
    InodeFlagGuard(const std::filesystem::path& path, int flags) : path_(path) {
        ok_ = get_flags(path, original_) && set_flags(path, original_ | flags);
    }
    ~InodeFlagGuard() { release(); }
    InodeFlagGuard(const InodeFlagGuard&) = delete;
    InodeFlagGuard& operator=(const InodeFlagGuard&) = delete;

    [[nodiscard]] bool ok() const { return ok_; }
    void release() {
        if (ok_) set_flags(path_, original_);
        ok_ = false;
    }
    // The file was moved: the flags are restored at its new place.
    void moved_to(const std::filesystem::path& path) { path_ = path; }

private:
    static bool get_flags(const std::filesystem::path& path, int& flags) {
        const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) return false;
        const bool ok = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
        ::close(fd);
        return ok;
    }
    static bool set_flags(const std::filesystem::path& path, int flags) {
        const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) return false;
        const bool ok = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
        ::close(fd);
        return ok;
    }

    std::filesystem::path path_;
    int original_ = 0;
    bool ok_ = false;
};

}  // namespace tavrins::testing
