#include "self_update/install.hpp"

#include <linux/close_range.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "tavrins/platform/durable_changes.hpp"
#include "tavrins/platform/random.hpp"
#include "tavrins/platform/read_open.hpp"
#include "tavrins/platform/whole_file.hpp"

namespace tavrins::app::self_update {

namespace {

// ".<program>.update-": the name of every stage beside `target` up to its suffix.
std::string stage_prefix(const std::filesystem::path& target) {
    return fmt::format(".{}.update-", target.filename().string());
}

UpdateError io_error(std::string_view what, const std::filesystem::path& path,
                     std::error_code why = {errno, std::generic_category()}) {
    return {UpdateErrorKind::Io, fmt::format("{} {}: {}", what, path.string(), why.message())};
}

// The system's reason is errno's unless given.
UpdateError install_error(std::string_view what, const std::filesystem::path& path,
                          std::error_code why = {errno, std::generic_category()}) {
    return {UpdateErrorKind::Install, fmt::format("{} {}: {}", what, path.string(), why.message())};
}

std::vector<std::string> own_arguments() {
    const std::string all = platform::read_whole_file("/proc/self/cmdline").value_or(std::string());
    std::vector<std::string> out;
    for (std::size_t from = 0; from < all.size();) {
        const auto end = all.find('\0', from);
        out.emplace_back(all.substr(from, end - from));
        if (end == std::string::npos) break;
        from = end + 1;
    }
    return out;
}

std::string exec_self(const std::filesystem::path& executable) {
    auto args = own_arguments();
    if (args.empty()) args.push_back(executable.string());
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    // Nothing this process holds open (the front door's socket above all)
    // may leak into the new one; marking is undone if exec fails, closing is not.
    ::close_range(3U, ~0U, CLOSE_RANGE_CLOEXEC);
    // Start-up blocks its stop signals for a dedicated waiter; the new image
    // must begin with an ordinary mask.
    sigset_t none;
    sigemptyset(&none);
    pthread_sigmask(SIG_SETMASK, &none, nullptr);
    ::execv(executable.c_str(), argv.data());
    return fmt::format("cannot start {}: {}", executable.string(), std::strerror(errno));
}

}  // namespace

InstallTarget running_program() {
    std::error_code ec;
    auto executable = std::filesystem::read_symlink("/proc/self/exe", ec);
    return {executable, [executable] { return exec_self(executable); }};
}

std::expected<StagedPackage, UpdateError> StagedPackage::create_beside(const std::filesystem::path& target) {
    if (target.empty() || !target.has_filename()) {
        return std::unexpected(UpdateError{UpdateErrorKind::Install, "the program's own path is unknown"});
    }
    auto name = platform::random_name(stage_prefix(target));
    if (!name) {
        return std::unexpected(UpdateError{UpdateErrorKind::Io, fmt::format("cannot name a staging file beside {}: {}",
                                                                            target.string(), name.error())});
    }
    auto path = target.parent_path() / *name;
    // Its bytes and mode are flushed by commit() itself, before the rename.
    platform::DurableChanges staging(platform::Flushing::None);
    auto file = staging.make_file(path, 0600);
    if (!file) return std::unexpected(io_error("cannot create", path, file.error().code));
    const int fd = file->descriptor();
    StagedPackage staged(target, std::move(path), std::move(*file));
    // Nobody else has the file yet, so the lock is free.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) return std::unexpected(io_error("cannot lock", staged.path_));
    return staged;
}

StagedPackage::StagedPackage(StagedPackage&& o) noexcept
    : target_(std::move(o.target_)),
      path_(std::move(o.path_)),
      file_(std::move(o.file_)),
      committed_(std::exchange(o.committed_, true)) {}

StagedPackage::~StagedPackage() {
    file_ = {};
    // An install given up: nothing waits for its stage to go.
    platform::DurableChanges given_up(platform::Flushing::None);
    if (!committed_) (void)given_up.remove(path_);
}

std::expected<void, UpdateError> StagedPackage::write(std::span<const char> chunk) {
    while (!chunk.empty()) {
        const auto n = ::write(file_.descriptor(), chunk.data(), chunk.size());
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return std::unexpected(io_error("cannot write", path_));
        chunk = chunk.subspan(static_cast<std::size_t>(n));
    }
    return {};
}

std::expected<void, UpdateError> StagedPackage::commit() {
    struct stat current {};
    const mode_t mode = ::stat(target_.c_str(), &current) == 0 ? (current.st_mode & 07777) : 0755;
    // Its bytes and its mode both, in a step of their own: a program that
    // lost its mode in a power cut would not start again.
    platform::DurableChanges staged;
    if (auto set = staged.set_mode(file_, mode); !set)
        return std::unexpected(install_error("cannot set the mode of", path_, set.error().code));
    if (auto flushed = staged.flush(); !flushed)
        return std::unexpected(install_error("cannot flush", path_, flushed.error().code));
    // Renamed while still locked, so that no sweep takes the stage between
    // its flush and its rename. The flush above has reported any write
    // error, so closing it afterwards has nothing left to say.
    platform::DurableChanges changes;
    if (auto renamed = changes.rename(path_, target_); !renamed)
        return std::unexpected(install_error("cannot replace", target_, renamed.error().code));
    committed_ = true;
    file_ = {};
    // The new program is in place only once the folder's entry is on the
    // disk: an update that a power cut may still undo is not reported done.
    if (auto flushed = changes.flush(); !flushed)
        return std::unexpected(install_error("cannot flush", flushed.error().path, flushed.error().code));
    return {};
}

void sweep_dead_update_stages(const std::filesystem::path& target) {
    if (target.empty() || !target.has_filename()) return;
    const std::string prefix = stage_prefix(target);
    // A dead install's stage needs no flush to be gone: the next sweep takes it too.
    platform::DurableChanges scratch(platform::Flushing::None);
    std::error_code ec;
    for (std::filesystem::directory_iterator it(target.parent_path(), ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (!name.starts_with(prefix) || name.size() == prefix.size()) continue;
        const platform::Fd fd =
            platform::open_to_read(it->path(), platform::Reading::NoLinks | platform::Reading::NoWait);
        if (!fd) continue;
        struct stat info {};
        // A free lock, held now by this sweep, so no install can take the
        // name back while it goes.
        if (::fstat(fd.get(), &info) == 0 && S_ISREG(info.st_mode) && ::flock(fd.get(), LOCK_EX | LOCK_NB) == 0) {
            (void)scratch.remove(it->path());
        }
    }
}

}  // namespace tavrins::app::self_update
