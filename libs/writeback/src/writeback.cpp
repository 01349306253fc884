#include "tavrins/writeback/writeback.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <map>
#include <optional>
#include <system_error>
#include <vector>

#include <fmt/format.h>

#include "tavrins/platform/durable_file.hpp"
#include "tavrins/platform/fd.hpp"
#include "tavrins/platform/fnv1a.hpp"
#include "tavrins/platform/path_below.hpp"
#include "tavrins/platform/shown_path.hpp"
#include "tavrins/platform/text.hpp"
#include "tavrins/platform/whole_file.hpp"
#include "tavrins/store/workspace_layout.hpp"

namespace tavrins::writeback {
namespace fs = std::filesystem;
namespace {

// <workspace root>/.tavrins/versioning/writeback_tokens, for a source root
// that has a workspace root above it.
std::optional<fs::path> token_dir_of(const fs::path& source_root) {
    if (!source_root.has_parent_path() || source_root.parent_path() == source_root) return std::nullopt;
    return store::versioning_folder_of(source_root.parent_path()) / store::kWritebackTokensFolderName;
}

using Code = ReviewError::Code;
using platform::is_blank;
using platform::sync_folder;

ReviewError refused() { return ReviewError::of(Code::WritebackRefused); }
// "{what}: {the system's text}: {which file}", the file named as messages
// name them (platform::shown_path).
ReviewError store_error(std::string_view what, std::string_view why, const fs::path& path) {
    return ReviewError::store(fmt::format("{}: {}: {}", what, why, platform::shown_path(path)));
}
std::string errno_text(int error) { return std::error_code(error, std::generic_category()).message(); }

// Creates `path` exclusively with `bytes`, synced. EEXIST when it is there.
std::expected<void, int> create_new_file(const fs::path& path, std::string_view bytes) {
    const platform::Fd file(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644));
    if (!file) return std::unexpected(errno);
    if (auto written = platform::write_all(file, bytes); !written) return std::unexpected(written.error().value());
    if (::fsync(file.get()) != 0) return std::unexpected(errno);
    return {};
}

fs::path token_path(const fs::path& dir, const WritebackIdentity& identity, std::string_view extension) {
    return dir / fmt::format("{}.{}", writeback_token_name(identity), extension);
}

bool exists_following(const fs::path& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0;
}

// "<stem>.tavrins-apply-tmp" beside the target; a name already taken (a
// crash's leftover or a file of the user's) is never overwritten: the first
// free "<stem>-<n>.tavrins-apply-tmp" is used instead. The staging file is
// created here, exclusively, and left empty, with the mode a new file of the
// folder gets under the process umask.
std::expected<fs::path, int> reserve_staging_path(const fs::path& target) {
    const std::string file_name = target.filename().string();
    const auto dot = file_name.rfind('.');
    const std::string stem = (dot == std::string::npos || dot == 0) ? file_name : file_name.substr(0, dot);
    for (unsigned attempt = 0; attempt < 1000; ++attempt) {
        const std::string name = attempt == 0 ? fmt::format("{}.tavrins-apply-tmp", stem)
                                              : fmt::format("{}-{}.tavrins-apply-tmp", stem, attempt);
        const fs::path candidate = target.parent_path() / name;
        const platform::Fd file(::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
        if (file) return candidate;
        if (errno != EEXIST) return std::unexpected(errno);
    }
    return std::unexpected(EEXIST);
}

enum class WriteStep : std::uint8_t { Stage, Commit };
struct WriteFailure {
    WriteStep step;
    int error;
};

// Staging file, written and synced, renamed over the target, folder synced.
// A file that is replaced keeps its permissions (a private brief stays
// private, a script stays runnable); a new one keeps the staging file's.
std::expected<void, WriteFailure> replace_file(const fs::path& target, std::string_view bytes) {
    auto staging = reserve_staging_path(target);
    if (!staging) return std::unexpected(WriteFailure{WriteStep::Stage, staging.error()});
    if (struct stat existing{}; ::lstat(target.c_str(), &existing) == 0 && S_ISREG(existing.st_mode)) {
        if (::chmod(staging->c_str(), existing.st_mode & 0777) != 0) {
            const int error = errno;
            ::unlink(staging->c_str());
            return std::unexpected(WriteFailure{WriteStep::Stage, error});
        }
    }
    auto written = platform::write_file_durably(*staging, target, bytes);
    if (written) return {};
    using Step = platform::DurableWriteError::Step;
    // The staging file is ours even when it could not be reopened.
    if (written.error().step == Step::Create) ::unlink(staging->c_str());
    const WriteStep step = written.error().step == Step::Rename ? WriteStep::Commit : WriteStep::Stage;
    return std::unexpected(WriteFailure{step, written.error().code.value()});
}

// Makes `folder` with its missing parents, and flushes the folder each new
// one was made in: a file written below a new folder is durable only once
// every new folder on its way is, or a power cut loses it with them.
std::error_code make_folders_durably(const fs::path& folder) {
    std::vector<fs::path> missing;
    for (fs::path at = folder; !at.empty() && !exists_following(at); at = at.parent_path()) {
        missing.push_back(at);
        if (at == at.parent_path()) break;
    }
    std::error_code ec;
    fs::create_directories(folder, ec);
    if (ec) return ec;
    for (const fs::path& made : missing) {
        if (made.has_parent_path()) sync_folder(made.parent_path());
    }
    return {};
}

using Backups = std::map<fs::path, std::optional<std::string>>;

// Puts every backed-up target back; each entry on its own, failures dropped,
// and the caller's error handed back unchanged.
ReviewError rollback_writeback(const Backups& backups, ReviewError error) {
    for (const auto& [target, previous] : backups) {
        if (!previous) {
            if (exists_following(target)) ::unlink(target.c_str());
            if (target.has_parent_path()) sync_folder(target.parent_path());
            continue;
        }
        if (target.has_parent_path() && make_folders_durably(target.parent_path())) continue;
        (void)replace_file(target, *previous);
    }
    return error;
}

// Removes the lock this call created on every way out.
struct LockRelease {
    fs::path lock;
    explicit LockRelease(fs::path path) : lock(std::move(path)) {}
    LockRelease(const LockRelease&) = delete;
    LockRelease& operator=(const LockRelease&) = delete;
    ~LockRelease() {
        ::unlink(lock.c_str());
        sync_folder(lock.parent_path());
    }
};

std::expected<void, ReviewError> writeback_token_done(const fs::path& source_root, const WritebackIdentity& identity,
                                                      const WritebackItem& item) {
    if (is_blank(identity.apply_token)) return std::unexpected(refused());
    if (auto valid = validate_writeback_path(item.path); !valid) return valid;
    auto dir = writeback_token_dir(source_root);
    if (!dir) return std::unexpected(dir.error());
    if (exists_following(token_path(*dir, identity, "done"))) return std::unexpected(refused());
    return {};
}

// Every token file with `extension` and its content.
std::expected<std::vector<std::pair<fs::path, std::string>>, ReviewError> token_files(const fs::path& source_root,
                                                                                      std::string_view extension,
                                                                                      std::string_view what) {
    auto dir = writeback_token_dir(source_root);
    if (!dir) return std::unexpected(dir.error());
    std::vector<std::pair<fs::path, std::string>> found;
    std::error_code ec;
    for (fs::directory_iterator it(*dir, ec), end; !ec && it != end; it.increment(ec)) {
        if (it->path().extension() != extension) continue;
        auto content = platform::read_whole_file(it->path());
        if (!content)
            return std::unexpected(store_error(fmt::format("read {}", what), content.error().message(), it->path()));
        found.emplace_back(it->path(), std::move(*content));
    }
    if (ec) return std::unexpected(store_error("list writeback tokens", ec.message(), *dir));
    return found;
}

// Removes a token file (gone already is fine) and makes the removal durable.
std::expected<void, ReviewError> remove_token_file(const fs::path& path, std::string_view what) {
    if (::unlink(path.c_str()) != 0 && errno != ENOENT)
        return std::unexpected(store_error(what, errno_text(errno), path));
    sync_folder(path.parent_path());
    return {};
}

}  // namespace

std::expected<void, ReviewError> validate_writeback_path(std::string_view path) {
    if (!store::is_managed_file_path(path)) return std::unexpected(refused());
    return {};
}

std::expected<fs::path, ReviewError> writeback_token_dir(const fs::path& source_root) {
    const auto dir = token_dir_of(source_root);
    if (!dir) return std::unexpected(ReviewError::store("source root has no workspace parent"));
    if (const std::error_code ec = make_folders_durably(*dir)) {
        return std::unexpected(store_error("create writeback token dir", ec.message(), *dir));
    }
    return *dir;
}

bool has_writeback_token_dir(const fs::path& source_root) {
    const auto dir = token_dir_of(source_root);
    std::error_code ec;
    return dir && fs::is_directory(*dir, ec);
}

std::string writeback_token_name(const WritebackIdentity& identity) {
    const std::string key =
        fmt::format("{}:{}:{}", identity.packet_id, identity.pre_checkpoint_id, identity.apply_token);
    std::string hex;
    hex.reserve(key.size() * 2);
    for (const unsigned char byte : key) hex += fmt::format("{:02x}", byte);
    if (hex.size() <= 96) return hex;
    return fmt::format("{:016x}-{}", platform::fnv1a64(key), hex.substr(0, 32));
}

std::expected<std::vector<fs::path>, ReviewError> apply_writeback(const WritebackTarget& target,
                                                                  const WritebackIdentity& identity,
                                                                  const std::vector<WritebackItem>& items) {
    if (is_blank(identity.apply_token) || items.empty()) return std::unexpected(refused());

    auto dir = writeback_token_dir(target.source_root);
    if (!dir) return std::unexpected(dir.error());
    const fs::path lock = token_path(*dir, identity, "lock");
    if (auto created = create_new_file(lock, identity.pre_checkpoint_id); !created) {
        if (created.error() == EEXIST) return std::unexpected(refused());
        ::unlink(lock.c_str());  // a lock this call made but could not fill
        return std::unexpected(store_error("create writeback token lock", errno_text(created.error()), lock));
    }
    sync_folder(*dir);
    const LockRelease release{lock};

    const fs::path done = token_path(*dir, identity, "done");
    if (exists_following(done)) return std::unexpected(refused());

    Backups backups;
    std::vector<fs::path> committed;
    committed.reserve(items.size());
    for (std::uint64_t index = 0; index < items.size(); ++index) {
        const WritebackItem& item = items[index];
        if (auto guard = writeback_token_done(target.source_root, identity, item); !guard) {
            return std::unexpected(guard.error());
        }
        const fs::path path = target.source_root / fs::path(item.path).relative_path();
        struct stat own {};
        if (::lstat(path.c_str(), &own) == 0 && S_ISLNK(own.st_mode)) return std::unexpected(refused());
        if (!path.has_parent_path()) return std::unexpected(ReviewError::store("canonical write target has no parent"));
        std::error_code ec = make_folders_durably(path.parent_path());
        if (ec) return std::unexpected(store_error("create canonical write parent", ec.message(), path.parent_path()));
        const fs::path root = fs::canonical(target.source_root, ec);
        if (ec) return std::unexpected(store_error("canonicalize source root", ec.message(), target.source_root));
        const fs::path parent = fs::canonical(path.parent_path(), ec);
        if (ec)
            return std::unexpected(
                store_error("canonicalize canonical write parent", ec.message(), path.parent_path()));
        if (!platform::lies_at_or_below(parent, root)) return std::unexpected(refused());
        // Backups and writes go through the resolved name, so that two
        // spellings of one file share one backup.
        const fs::path resolved = parent / path.filename();

        if (!backups.contains(resolved)) {
            if (!exists_following(resolved)) {
                backups.emplace(resolved, std::nullopt);
            } else {
                auto previous = platform::read_whole_file(resolved);
                if (!previous) {
                    return std::unexpected(
                        store_error("read canonical file before writeback", previous.error().message(), resolved));
                }
                backups.emplace(resolved, std::move(*previous));
            }
        }

        if (auto written = replace_file(resolved, item.content); !written) {
            const auto what =
                written.error().step == WriteStep::Stage ? "stage canonical write" : "commit canonical write";
            return std::unexpected(
                rollback_writeback(backups, store_error(what, errno_text(written.error().error), resolved)));
        }
        committed.push_back(path);

        if (target.failure_point.kind == WritebackFailurePoint::Kind::AfterCommit &&
            target.failure_point.index == index) {
            return std::unexpected(rollback_writeback(
                backups, ReviewError::store("aa14 injected writeback failure: after canonical commit")));
        }
    }
    if (target.failure_point.kind == WritebackFailurePoint::Kind::BeforeFinish) {
        return std::unexpected(
            rollback_writeback(backups, ReviewError::store("aa14 injected writeback failure: before finish")));
    }
    if (auto finished = create_new_file(done, {}); !finished) {
        ReviewError error = finished.error() == EEXIST
                                ? refused()
                                : store_error("record writeback token completion", errno_text(finished.error()), done);
        if (finished.error() != EEXIST) ::unlink(done.c_str());
        return std::unexpected(rollback_writeback(backups, std::move(error)));
    }
    sync_folder(*dir);
    return committed;
}

std::expected<void, ReviewError> forget_writeback_completion(const fs::path& source_root,
                                                             const WritebackIdentity& identity) {
    auto dir = writeback_token_dir(source_root);
    if (!dir) return std::unexpected(dir.error());
    return remove_token_file(token_path(*dir, identity, "done"), "remove writeback token completion");
}

std::expected<std::vector<InterruptedWriteback>, ReviewError> interrupted_writebacks(const fs::path& source_root) {
    auto files = token_files(source_root, ".lock", "writeback token lock");
    if (!files) return std::unexpected(files.error());
    std::vector<InterruptedWriteback> found;
    for (auto& [path, checkpoint] : *files) found.push_back({std::move(path), std::move(checkpoint)});
    return found;
}

std::expected<void, ReviewError> clear_interrupted_writeback(const InterruptedWriteback& interrupted) {
    return remove_token_file(interrupted.lock_path, "remove writeback token lock");
}

std::expected<PendingApply, ReviewError> begin_pending_apply(const fs::path& source_root,
                                                             const WritebackIdentity& identity,
                                                             std::string_view base_checkpoint_id) {
    auto dir = writeback_token_dir(source_root);
    if (!dir) return std::unexpected(dir.error());
    PendingApply pending{token_path(*dir, identity, "pending"), identity.pre_checkpoint_id,
                         std::string(base_checkpoint_id)};
    const std::string content = fmt::format("{}\n{}", pending.pre_checkpoint_id, pending.base_checkpoint_id);
    if (auto created = create_new_file(pending.path, content); !created) {
        if (created.error() == EEXIST) return std::unexpected(refused());
        ::unlink(pending.path.c_str());
        return std::unexpected(store_error("record pending apply", errno_text(created.error()), pending.path));
    }
    sync_folder(*dir);
    return pending;
}

std::expected<void, ReviewError> end_pending_apply(const PendingApply& pending) {
    return remove_token_file(pending.path, "remove pending apply");
}

std::expected<std::vector<PendingApply>, ReviewError> pending_applies(const fs::path& source_root) {
    auto files = token_files(source_root, ".pending", "pending apply");
    if (!files) return std::unexpected(files.error());
    std::vector<PendingApply> found;
    for (auto& [path, content] : *files) {
        const auto newline = content.find('\n');
        // A note cut short by the crash was made before anything was written.
        if (newline == std::string::npos) {
            found.push_back({std::move(path), {}, {}});
        } else {
            found.push_back({std::move(path), content.substr(0, newline), content.substr(newline + 1)});
        }
    }
    return found;
}

}  // namespace tavrins::writeback
