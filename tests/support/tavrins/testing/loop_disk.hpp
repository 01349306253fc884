// A file system of a test's own: an ext4 image file attached to a loop
// device and mounted in a folder, for tests that need to see what reached a
// disk and what a power cut would have lost. Every piece lets go of what it
// holds (the mount, the loop device) on every way out, a failed assertion
// included. Machines without root or loop devices cannot give one:
// `loop_disk_unavailable` says why, for the test to skip with that reason.
#pragma once

#include <fcntl.h>
#include <linux/loop.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <expected>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "tavrins/platform/fd.hpp"

extern char** environ;

namespace tavrins::testing {

namespace loop_detail {

inline std::string errno_text(std::string_view what) { return std::string(what) + ": " + std::strerror(errno); }

inline bool on_path(std::string_view program) {
    for (const char* dir : {"/usr/sbin", "/sbin", "/usr/bin", "/bin"}) {
        if (::access((std::filesystem::path(dir) / program).c_str(), X_OK) == 0) return true;
    }
    return false;
}

}  // namespace loop_detail

// Runs `argv` (found on the system's path) with its output discarded; its
// exit status, or -1 when it could not start or was killed.
inline int run_quietly(const std::vector<std::string>& argv) {
    std::vector<char*> args;
    for (const auto& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    const std::string path = "PATH=/usr/sbin:/sbin:/usr/bin:/bin";
    char* env[] = {const_cast<char*>(path.c_str()), nullptr};
    const int spawned = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), env);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) return -1;
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {}
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Why this machine cannot give a test a loop-mounted ext4 file system; empty
// when it can.
inline std::string loop_disk_unavailable() {
    if (::geteuid() != 0) return "attaching a loop device and mounting it needs root";
    if (::access("/dev/loop-control", R_OK | W_OK) != 0) return loop_detail::errno_text("no usable /dev/loop-control");
    if (!loop_detail::on_path("mkfs.ext4")) return "mkfs.ext4 (e2fsprogs) is not installed";
    return {};
}

// Makes `image` a fresh ext4 file system of `bytes` bytes. Its inode tables
// and journal are written now, so that no background initialisation writes
// to the device while a test watches it.
inline void make_ext4_image(const std::filesystem::path& image, std::uint64_t bytes) {
    {
        const platform::Fd file(::open(image.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
        if (!file || ::ftruncate(file.get(), static_cast<off_t>(bytes)) != 0)
            throw std::runtime_error(loop_detail::errno_text("make " + image.string()));
    }
    if (run_quietly({"mkfs.ext4", "-q", "-F", "-E", "lazy_itable_init=0,lazy_journal_init=0", image.string()}) != 0)
        throw std::runtime_error("mkfs.ext4 failed on " + image.string());
}

// Copies `from` to `to` by reading it: what a reader of the file sees, the
// writes the loop driver made into it included, whether or not they have
// reached the machine's own disk.
inline void copy_by_reading(const std::filesystem::path& from, const std::filesystem::path& to) {
    const platform::Fd in(::open(from.c_str(), O_RDONLY | O_CLOEXEC));
    const platform::Fd out(::open(to.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
    if (!in || !out) throw std::runtime_error(loop_detail::errno_text("copy " + from.string()));
    std::vector<char> buffer(1 << 20);
    for (;;) {
        const ssize_t n = ::read(in.get(), buffer.data(), buffer.size());
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) throw std::runtime_error(loop_detail::errno_text("read " + from.string()));
        if (n == 0) return;
        if (const auto written = platform::write_all(out, {buffer.data(), static_cast<std::size_t>(n)}); !written) {
            throw std::runtime_error("write " + to.string() + ": " + written.error().message());
        }
    }
}

// An image file attached to a free loop device, detached again when dropped.
// The loop driver writes into the image through the machine's page cache, so
// the image read back holds exactly what was written to the device.
class LoopDevice {
public:
    [[nodiscard]] static std::expected<LoopDevice, std::string> attach(const std::filesystem::path& image) {
        const platform::Fd control(::open("/dev/loop-control", O_RDWR | O_CLOEXEC));
        if (!control) return std::unexpected(loop_detail::errno_text("open /dev/loop-control"));
        const platform::Fd file(::open(image.c_str(), O_RDWR | O_CLOEXEC));
        if (!file) return std::unexpected(loop_detail::errno_text("open " + image.string()));
        // Another process may take the free device between asking and
        // attaching; the next free one is asked for then.
        for (int attempt = 0; attempt < 32; ++attempt) {
            const int number = ::ioctl(control.get(), LOOP_CTL_GET_FREE);
            if (number < 0) return std::unexpected(loop_detail::errno_text("find a free loop device"));
            std::filesystem::path path = "/dev/loop" + std::to_string(number);
            struct stat info {};
            if (::stat(path.c_str(), &info) != 0 &&
                ::mknod(path.c_str(), S_IFBLK | 0660, makedev(7, static_cast<unsigned>(number))) != 0)
                return std::unexpected(loop_detail::errno_text("make " + path.string()));
            platform::Fd device(::open(path.c_str(), O_RDWR | O_CLOEXEC));
            if (!device) return std::unexpected(loop_detail::errno_text("open " + path.string()));
            loop_config config{};
            config.fd = static_cast<__u32>(file.get());
            // Should a test die before it detaches, the device goes once unused.
            config.info.lo_flags = LO_FLAGS_AUTOCLEAR;
            if (::ioctl(device.get(), LOOP_CONFIGURE, &config) == 0)
                return LoopDevice(std::move(path), std::move(device));
            if (errno != EBUSY) return std::unexpected(loop_detail::errno_text("attach " + path.string()));
        }
        return std::unexpected(std::string("no loop device stayed free long enough to attach"));
    }

    LoopDevice(LoopDevice&&) noexcept = default;
    LoopDevice& operator=(LoopDevice&&) = delete;
    LoopDevice(const LoopDevice&) = delete;
    LoopDevice& operator=(const LoopDevice&) = delete;
    ~LoopDevice() {
        if (device_) (void)::ioctl(device_.get(), LOOP_CLR_FD, 0);
    }

    [[nodiscard]] const std::filesystem::path& path() const { return path_; }

private:
    LoopDevice(std::filesystem::path path, platform::Fd device) : path_(std::move(path)), device_(std::move(device)) {}

    std::filesystem::path path_;
    platform::Fd device_;
};

// An ext4 file system mounted at a folder, unmounted when dropped.
class Ext4Mount {
public:
    [[nodiscard]] static std::expected<Ext4Mount, std::string> mount(const LoopDevice& device,
                                                                     const std::filesystem::path& folder,
                                                                     const std::string& options) {
        std::filesystem::create_directories(folder);
        if (::mount(device.path().c_str(), folder.c_str(), "ext4", 0, options.c_str()) != 0)
            return std::unexpected(loop_detail::errno_text("mount " + device.path().string()));
        return Ext4Mount(folder);
    }

    Ext4Mount(Ext4Mount&& other) noexcept : folder_(std::exchange(other.folder_, {})) {}
    Ext4Mount& operator=(Ext4Mount&&) = delete;
    Ext4Mount(const Ext4Mount&) = delete;
    Ext4Mount& operator=(const Ext4Mount&) = delete;
    ~Ext4Mount() { unmount(); }

    [[nodiscard]] const std::filesystem::path& folder() const { return folder_; }

    // Unmounts now. A file system still in use (a program killed a moment
    // ago may not have let go yet) is asked again, and lazily at the last.
    void unmount() {
        if (folder_.empty()) return;
        for (int attempt = 0; attempt < 50; ++attempt) {
            if (::umount2(folder_.c_str(), 0) == 0 || errno != EBUSY) {
                folder_.clear();
                return;
            }
            ::usleep(100'000);
        }
        (void)::umount2(folder_.c_str(), MNT_DETACH);
        folder_.clear();
    }

private:
    explicit Ext4Mount(std::filesystem::path folder) : folder_(std::move(folder)) {}

    std::filesystem::path folder_;
};

}  // namespace tavrins::testing
