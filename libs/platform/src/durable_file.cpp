/*
 * Replaces a file by filling a temporary one and renaming it over the target, so readers see
 * either the old content or the new. Both public functions share one routine and differ only in
 * whether bytes and folder entry are also flushed.
 */
#include "tavrins/platform/durable_file.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "tavrins/platform/fd.hpp"

namespace tavrins::platform {

namespace {

enum class Flush : bool { No, Yes };

std::expected<void, DurableWriteError> replace_file(const std::filesystem::path& temporary,
                                                    const std::filesystem::path& target, std::string_view bytes,
                                                    Flush flush) {
    using Step = DurableWriteError::Step;
    // Callers build the error code before unlink runs, so unlink changing errno cannot hide the
    // first failure.
    const auto failed = [&](Step step, std::error_code code) {
        ::unlink(temporary.c_str());
        return std::unexpected(DurableWriteError{step, code});
    };
    // A leftover temporary is truncated and reused; 0644, less the umask, applies only when the
    // file is created.
    Fd fd(::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
    if (!fd) return std::unexpected(DurableWriteError{Step::Create, std::error_code(errno, std::generic_category())});
    if (auto written = write_all(fd, bytes); !written) return failed(Step::Write, written.error());
    // The flush must precede the rename, or a power cut could leave the target naming a file whose
    // bytes never reached the disk.
    if (flush == Flush::Yes && ::fsync(fd.get()) != 0) {
        return failed(Step::Write, std::error_code(errno, std::generic_category()));
    }
    if (auto closed = fd.close(); !closed) return failed(Step::Write, closed.error());
    if (::rename(temporary.c_str(), target.c_str()) != 0) {
        return failed(Step::Rename, std::error_code(errno, std::generic_category()));
    }
    // The rename changes the folder, not the file, so the file's own fsync does not cover it.
    if (flush == Flush::Yes) sync_folder(target.parent_path());
    return {};
}

}  // namespace

std::expected<void, DurableWriteError> write_file_durably(const std::filesystem::path& temporary,
                                                          const std::filesystem::path& target, std::string_view bytes) {
    return replace_file(temporary, target, bytes, Flush::Yes);
}

std::expected<void, DurableWriteError> replace_file_unsynced(const std::filesystem::path& temporary,
                                                             const std::filesystem::path& target,
                                                             std::string_view bytes) {
    return replace_file(temporary, target, bytes, Flush::No);
}

}  // namespace tavrins::platform
