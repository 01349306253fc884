#include "tavrins/writeback/writeback.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <map>
#include <optional>
#include <system_error>
#include <vector>

#include <fmt/format.h>

#include "tavrins/platform/durable_changes.hpp"
#include "tavrins/platform/fd.hpp"
#include "tavrins/platform/fnv1a.hpp"
#include "tavrins/platform/path_below.hpp"
#include "tavrins/platform/text.hpp"
#include "tavrins/platform/whole_file.hpp"
#include "tavrins/store/shown_path.hpp"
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
using platform::DiskError;
using platform::DurableChanges;
using platform::is_blank;

ReviewError refused() { return ReviewError::of(Code::WritebackRefused); }
// "{what}: {the system's text}: {which file}", the file named as messages
// name them (store::shown_path).
ReviewError store_error(std::string_view what, std::string_view why, const fs::path& path) {
    return ReviewError::store(fmt::format("{}: {}: {}", what, why, store::shown_path(path)));
}
ReviewError store_error(std::string_view what, const DiskError& error) {
    return store_error(what, error.code.message(), error.path);
}

bool name_taken_already(const DiskError& error) {
    return error.action == DiskError::Action::Write && error.code == std::errc::file_exists;
}

// Creates `path` exclusively with `bytes` and puts it and its folder's entry
// on the disk; a failure other than `path` being there already (a Write
// failure with errc::file_exists) removes what it made.
std::expected<void, DiskError> create_new_file(const fs::path& path, std::string_view bytes) {
    DurableChanges changes;
    // What a failure leaves goes again with no flush: nothing names it.
    DurableChanges given_up(platform::Flushing::None);
    auto made = changes.make_file_holding(path, bytes, 0644);
    if (!made) {
        if (!name_taken_already(made.error())) (void)given_up.remove(path);
        return made;
    }
    auto flushed = changes.flush();
    if (!flushed) (void)given_up.remove(path);
    return flushed;
}

fs::path token_path(const fs::path& dir, const WritebackIdentity& identity, std::string_view suffix) {
    return dir / fmt::format("{}{}", writeback_token_name(identity), suffix);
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
        // Only a name held for the replacement, which fills and renames it
        // in its own step: nothing of it is flushed.
        DurableChanges reserving(platform::Flushing::None);
        auto file = reserving.make_file(candidate, 0666);
        if (file) return candidate;
        if (file.error().code != std::errc::file_exists) return std::unexpected(file.error().code.value());
    }
    return std::unexpected(EEXIST);
}

// Replaces the target through a staging sibling (written, flushed and
// renamed over it) as part of `changes`'s step, which flushes the folder's
// entry. A file that is replaced keeps its permissions (a private brief
// stays private, a script stays runnable); a new one keeps the staging
// file's.
std::expected<void, DiskError> replace_file(DurableChanges& changes, const fs::path& target, std::string_view bytes) {
    auto staging = reserve_staging_path(target);
    if (!staging) {
        return std::unexpected(
            DiskError{DiskError::Action::Write, target, std::error_code(staging.error(), std::generic_category())});
    }
    if (struct stat existing{}; ::lstat(target.c_str(), &existing) == 0 && S_ISREG(existing.st_mode)) {
        return changes.write_file(target, *staging, bytes, existing.st_mode & 0777, platform::NewMode::Exactly);
    }
    return changes.write_file(target, *staging, bytes);
}

// "stage canonical write" for a failure before the rename, "commit
// canonical write" for the rename and what makes it durable.
std::string_view write_step(const DiskError& error) {
    return error.action == DiskError::Action::Write ? "stage canonical write" : "commit canonical write";
}

using Backups = std::map<fs::path, std::optional<std::string>>;

// Puts every backed-up target back; each entry on its own, failures dropped,
// and the caller's error handed back unchanged: what the caller reports is
// what went wrong, and a target that cannot be put back here is what the
// apply's own roll-back, or the next opening, puts back.
ReviewError rollback_writeback(const Backups& backups, ReviewError error) {
    DurableChanges changes;
    for (const auto& [target, previous] : backups) {
        if (!previous) {
            (void)changes.remove(target);
            continue;
        }
        if (target.has_parent_path() && !changes.make_folders(target.parent_path())) continue;
        (void)replace_file(changes, target, *previous);
    }
    (void)changes.flush();
    return error;
}

// Removes the lock this call created on every way out that fails; the way
// out that succeeds releases it itself and answers for the removal being on
// the disk (a lock found after a power cut reads as an apply that died, and
// the next opening would undo it).
class LockRelease {
public:
    explicit LockRelease(fs::path path) : lock_(std::move(path)) {}
    LockRelease(const LockRelease&) = delete;
    LockRelease& operator=(const LockRelease&) = delete;
    ~LockRelease() {
        if (lock_.empty()) return;
        DurableChanges changes;
        if (changes.remove(lock_)) (void)changes.flush();
    }

    std::expected<void, DiskError> release() {
        DurableChanges changes;
        auto removed = changes.remove(std::exchange(lock_, {}));
        if (removed) removed = changes.flush();
        return removed;
    }

private:
    fs::path lock_;
};

std::expected<void, ReviewError> writeback_token_done(const fs::path& source_root, const WritebackIdentity& identity,
                                                      const WritebackItem& item) {
    if (is_blank(identity.apply_token)) return std::unexpected(refused());
    if (auto valid = validate_writeback_path(item.path); !valid) return valid;
    auto dir = writeback_token_dir(source_root);
    if (!dir) return std::unexpected(dir.error());
    if (exists_following(token_path(*dir, identity, store::kWritebackDoneSuffix))) return std::unexpected(refused());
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
    DurableChanges changes;
    auto removed = changes.remove(path);
    if (removed) removed = changes.flush();
    if (!removed) return std::unexpected(store_error(what, removed.error()));
    return {};
}

// Makes `folder` and any missing folder above it, on the disk before
// anything is written below: a file in a new folder is durable only once
// every new folder on its way is, or a power cut loses it with them.
std::expected<void, DiskError> make_folders_durably(const fs::path& folder) {
    DurableChanges changes;
    auto made = changes.make_folders(folder);
    if (made) made = changes.flush();
    return made;
}

}  // namespace

std::expected<void, ReviewError> validate_writeback_path(std::string_view path) {
    if (!store::is_managed_file_path(path)) return std::unexpected(refused());
    return {};
}

std::expected<fs::path, ReviewError> writeback_token_dir(const fs::path& source_root) {
    const auto dir = token_dir_of(source_root);
    if (!dir) return std::unexpected(ReviewError::store("source root has no workspace parent"));
    if (auto made = make_folders_durably(*dir); !made) {
        return std::unexpected(store_error("create writeback token dir", made.error()));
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
    const fs::path lock = token_path(*dir, identity, store::kWritebackLockSuffix);
    if (auto created = create_new_file(lock, identity.pre_checkpoint_id); !created) {
        if (name_taken_already(created.error())) return std::unexpected(refused());
        return std::unexpected(store_error("create writeback token lock", created.error()));
    }
    LockRelease release{lock};

    const fs::path done = token_path(*dir, identity, store::kWritebackDoneSuffix);
    if (exists_following(done)) return std::unexpected(refused());

    // Every target is written in one step, flushed before the completion
    // mark that says they are all there. A failure once the first target may
    // have been written puts every target back before the call answers.
    DurableChanges targets;
    Backups backups;
    const auto failed = [&](ReviewError error) {
        return std::unexpected(rollback_writeback(backups, std::move(error)));
    };
    std::vector<fs::path> committed;
    committed.reserve(items.size());
    for (std::uint64_t index = 0; index < items.size(); ++index) {
        const WritebackItem& item = items[index];
        if (auto guard = writeback_token_done(target.source_root, identity, item); !guard) return failed(guard.error());
        const fs::path path = target.source_root / fs::path(item.path).relative_path();
        struct stat own {};
        if (::lstat(path.c_str(), &own) == 0 && S_ISLNK(own.st_mode)) return failed(refused());
        if (!path.has_parent_path()) return failed(ReviewError::store("canonical write target has no parent"));
        if (auto made = targets.make_folders(path.parent_path()); !made)
            return failed(store_error("create canonical write parent", made.error()));
        std::error_code ec;
        const fs::path root = fs::canonical(target.source_root, ec);
        if (ec) return failed(store_error("canonicalize source root", ec.message(), target.source_root));
        const fs::path parent = fs::canonical(path.parent_path(), ec);
        if (ec) return failed(store_error("canonicalize canonical write parent", ec.message(), path.parent_path()));
        if (!platform::lies_at_or_below(parent, root)) return failed(refused());
        // Backups and writes go through the resolved name, so that two
        // spellings of one file share one backup.
        const fs::path resolved = parent / path.filename();

        if (!backups.contains(resolved)) {
            if (!exists_following(resolved)) {
                backups.emplace(resolved, std::nullopt);
            } else {
                auto previous = platform::read_whole_file(resolved);
                if (!previous) {
                    return failed(
                        store_error("read canonical file before writeback", previous.error().message(), resolved));
                }
                backups.emplace(resolved, std::move(*previous));
            }
        }

        if (auto written = replace_file(targets, resolved, item.content); !written)
            return failed(store_error(write_step(written.error()), written.error()));
        committed.push_back(path);

        if (target.failure_point.kind == WritebackFailurePoint::Kind::AfterCommit &&
            target.failure_point.index == index) {
            return failed(ReviewError::store("injected writeback failure: after canonical commit"));
        }
    }
    if (target.failure_point.kind == WritebackFailurePoint::Kind::BeforeFinish) {
        return failed(ReviewError::store("injected writeback failure: before finish"));
    }
    if (auto flushed = targets.flush(); !flushed) return failed(store_error("commit canonical write", flushed.error()));
    if (auto finished = create_new_file(done, {}); !finished) {
        return failed(name_taken_already(finished.error())
                          ? refused()
                          : store_error("record writeback token completion", finished.error()));
    }
    if (auto released = release.release(); !released) {
        (void)remove_token_file(done, "remove writeback token completion");
        return failed(store_error("remove writeback token lock", released.error()));
    }
    return committed;
}

std::expected<void, ReviewError> forget_writeback_completion(const fs::path& source_root,
                                                             const WritebackIdentity& identity) {
    auto dir = writeback_token_dir(source_root);
    if (!dir) return std::unexpected(dir.error());
    return remove_token_file(token_path(*dir, identity, store::kWritebackDoneSuffix),
                             "remove writeback token completion");
}

std::expected<std::vector<InterruptedWriteback>, ReviewError> interrupted_writebacks(const fs::path& source_root) {
    auto files = token_files(source_root, store::kWritebackLockSuffix, "writeback token lock");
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
    PendingApply pending{token_path(*dir, identity, store::kApplyPendingSuffix), identity.pre_checkpoint_id,
                         std::string(base_checkpoint_id)};
    const std::string content = fmt::format("{}\n{}", pending.pre_checkpoint_id, pending.base_checkpoint_id);
    if (auto created = create_new_file(pending.path, content); !created) {
        if (name_taken_already(created.error())) return std::unexpected(refused());
        return std::unexpected(store_error("record pending apply", created.error()));
    }
    return pending;
}

std::expected<void, ReviewError> end_pending_apply(const PendingApply& pending) {
    return remove_token_file(pending.path, "remove pending apply");
}

std::expected<std::vector<PendingApply>, ReviewError> pending_applies(const fs::path& source_root) {
    auto files = token_files(source_root, store::kApplyPendingSuffix, "pending apply");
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
