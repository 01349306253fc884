#include "tavrins/platform/durable_file.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "tavrins/platform/posix.hpp"

namespace tavrins::platform {

namespace {

DurableWriteError failed(DurableWriteError::Step step, int error) { return {step, std::strerror(error)}; }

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

std::expected<void, DurableWriteError> write_file_durably(const std::filesystem::path& temporary,
                                                          const std::filesystem::path& target, std::string_view bytes) {
    using Step = DurableWriteError::Step;
    Fd fd(::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
    if (fd.get() < 0) return std::unexpected(failed(Step::Create, errno));
    if (!write_all(fd.get(), bytes) || ::fsync(fd.get()) != 0) {
        const int error = errno;
        ::unlink(temporary.c_str());
        return std::unexpected(failed(Step::Write, error));
    }
    const int closed = ::close(fd.get());
    const int close_error = errno;
    (void)fd.release();
    if (closed != 0) {
        ::unlink(temporary.c_str());
        return std::unexpected(failed(Step::Write, close_error));
    }
    if (::rename(temporary.c_str(), target.c_str()) != 0) {
        const int error = errno;
        ::unlink(temporary.c_str());
        return std::unexpected(failed(Step::Rename, error));
    }
    Fd folder(::open(target.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (folder.get() >= 0) (void)::fsync(folder.get());
    return {};
}

}  // namespace tavrins::platform
