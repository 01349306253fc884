// Owning a file descriptor, and the few calls every owner needs.
#pragma once

#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
#include <expected>
#include <filesystem>
#include <string_view>
#include <system_error>
#include <utility>

namespace tavrins::platform {

// Owns one file descriptor and closes it on every way out.
class Fd {
public:
    Fd() = default;
    explicit Fd(int fd) : fd_(fd) {}
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    Fd(Fd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    Fd& operator=(Fd&& other) noexcept {
        if (this != &other) {
            reset();
            fd_ = std::exchange(other.fd_, -1);
        }
        return *this;
    }
    ~Fd() { reset(); }

    [[nodiscard]] int get() const { return fd_; }
    explicit operator bool() const { return fd_ >= 0; }

    // Closes now, dropping any error.
    void reset() {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }

    // Closes now and reports the error a deferred write may surface only
    // at close; a file that must be whole needs it checked.
    [[nodiscard]] std::expected<void, std::error_code> close() {
        const int fd = std::exchange(fd_, -1);
        if (fd >= 0 && ::close(fd) != 0) return std::unexpected(std::error_code(errno, std::generic_category()));
        return {};
    }

    // Gives up ownership without closing.
    int release() { return std::exchange(fd_, -1); }

private:
    int fd_ = -1;
};

// Writes all of `bytes`, going on after interrupted and short writes.
[[nodiscard]] std::expected<void, std::error_code> write_all(const Fd& fd, std::string_view bytes);

}  // namespace tavrins::platform
