#include "shell/window_state.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

#include <fmt/format.h>

namespace tavrins::shell {

namespace {

std::string os_error(std::string_view what, const std::filesystem::path& path) {
    return fmt::format("{} {}: {}", what, path.string(), std::strerror(errno));
}

// A file descriptor that closes itself.
class Fd {
public:
    explicit Fd(int fd) : fd_(fd) {}
    ~Fd() {
        if (fd_ >= 0) ::close(fd_);
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    [[nodiscard]] int get() const { return fd_; }
    int release() { return std::exchange(fd_, -1); }

private:
    int fd_;
};

bool write_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

}  // namespace

WindowStates read_window_states(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) return {};
    std::ostringstream text;
    text << in.rdbuf();
    auto states = wire::from_json<WindowStates>(text.str());
    if (!states) return {};
    return std::move(*states);
}

std::expected<void, std::string> write_window_states(const std::filesystem::path& file, const WindowStates& states) {
    std::error_code ec;
    std::filesystem::create_directories(file.parent_path(), ec);
    if (ec) return std::unexpected(fmt::format("create {}: {}", file.parent_path().string(), ec.message()));

    const std::filesystem::path temporary = std::filesystem::path(file).replace_extension("json.tmp");
    Fd fd(::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
    if (fd.get() < 0) return std::unexpected(os_error("create", temporary));
    if (!write_all(fd.get(), wire::to_json_pretty(states)) || ::fsync(fd.get()) != 0) {
        auto error = os_error("write", temporary);
        ::unlink(temporary.c_str());
        return std::unexpected(error);
    }
    if (::close(fd.release()) != 0 || ::rename(temporary.c_str(), file.c_str()) != 0) {
        auto error = os_error("replace", file);
        ::unlink(temporary.c_str());
        return std::unexpected(error);
    }
    // The rename is durable only once the folder itself is on disk.
    Fd folder(::open(file.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (folder.get() >= 0) ::fsync(folder.get());
    return {};
}

}  // namespace tavrins::shell
