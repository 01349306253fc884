// The exactly-once writeback: the only code that puts proposed file content
// into a managed source folder.
//
// Each file goes through a staging sibling that is flushed and renamed over
// the target, so no target is ever seen half-written, and every change goes
// through platform::DurableChanges: the lock is on the disk before the first
// target is written, every target and its folder before the completion mark,
// and the lock's removal before the call answers. The previous content
// of every target is kept for the call and put back when the call fails
// half-way. Each identity runs to completion at most once: `<name>.lock`
// exists while it runs and `<name>.done` once it has finished, both in the
// `writeback_tokens` folder of the workspace's versioning store. The lock
// holds the checkpoint id of its identity, so that a lock a crash left
// behind says which checkpoint brings the tree back.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "tavrins/contracts/review_error.hpp"

namespace tavrins::writeback {

using ReviewError = contracts::ReviewPacketContractError;

// One file: a path relative to the source root ("/" between components) and
// its whole new content. Items run in order; a later one for the same path wins.
struct WritebackItem {
    std::string path;
    std::string content;
    bool operator==(const WritebackItem&) const = default;
};

// The name under which one writeback happens at most once.
struct WritebackIdentity {
    std::string packet_id;
    std::string pre_checkpoint_id;
    std::string apply_token;  // must not be blank
    bool operator==(const WritebackIdentity&) const = default;
};

// A test hook; always None in operation.
struct WritebackFailurePoint {
    enum class Kind : std::uint8_t { AfterCommit = 0, BeforeFinish = 1, None = 2 };
    Kind kind = Kind::None;
    std::uint64_t index = 0;  // AfterCommit: the 0-based item after whose rename the call fails

    static WritebackFailurePoint none() { return {}; }
    static WritebackFailurePoint after_commit(std::uint64_t index) { return {Kind::AfterCommit, index}; }
    static WritebackFailurePoint before_finish() { return {Kind::BeforeFinish, 0}; }
};

struct WritebackTarget {
    WritebackFailurePoint failure_point;
    std::filesystem::path source_root;  // the managed source; its parent holds .tavrins/versioning
};

// Refuses (WritebackRefused) a path that `store::is_managed_file_path`
// refuses: the rule every path from the page or a stored packet obeys.
[[nodiscard]] std::expected<void, ReviewError> validate_writeback_path(std::string_view path);

// <parent of source root>/.tavrins/versioning/writeback_tokens, created when missing.
[[nodiscard]] std::expected<std::filesystem::path, ReviewError> writeback_token_dir(
    const std::filesystem::path& source_root);

// Whether that folder is there: a workspace that never applied has none, and
// so nothing a crash could have left behind.
[[nodiscard]] bool has_writeback_token_dir(const std::filesystem::path& source_root);

// Hex of "<packet>:<checkpoint>:<token>"; beyond 96 hex digits, its FNV-1a
// hash, "-" and the first 32 of those digits.
[[nodiscard]] std::string writeback_token_name(const WritebackIdentity& identity);

// Writes every item and records completion; the committed target paths in
// item order. A finished identity, a held lock, a refused or escaping path
// are WritebackRefused; file-system failures the Store texts.
[[nodiscard]] std::expected<std::vector<std::filesystem::path>, ReviewError> apply_writeback(
    const WritebackTarget& target, const WritebackIdentity& identity, const std::vector<WritebackItem>& items);

// Removes the identity's completion mark, so that an apply whose later step
// failed and was rolled back may run again.
[[nodiscard]] std::expected<void, ReviewError> forget_writeback_completion(const std::filesystem::path& source_root,
                                                                           const WritebackIdentity& identity);

// A lock with nobody holding it: the call that made it was killed.
struct InterruptedWriteback {
    std::filesystem::path lock_path;
    std::string checkpoint_id;  // empty when the crash came before anything was written
};

// Every `.lock` in the source root's token folder. Only meaningful while the
// caller holds the workspace's apply lock: then no writeback of this
// workspace is running, and any lock found is a crash's leftover.
[[nodiscard]] std::expected<std::vector<InterruptedWriteback>, ReviewError> interrupted_writebacks(
    const std::filesystem::path& source_root);

[[nodiscard]] std::expected<void, ReviewError> clear_interrupted_writeback(const InterruptedWriteback& interrupted);

// The apply's own note that it is under way, `<name>.pending` beside the
// tokens. It spans more than the writeback (up to the moment the workspace
// row names the new checkpoint), so that a crash after the writeback but
// before the rows moved is caught as well. It records the pre-apply
// checkpoint and the checkpoint the workspace stood at when the apply began.
struct PendingApply {
    std::filesystem::path path;
    std::string pre_checkpoint_id;
    std::string base_checkpoint_id;
};

[[nodiscard]] std::expected<PendingApply, ReviewError> begin_pending_apply(const std::filesystem::path& source_root,
                                                                           const WritebackIdentity& identity,
                                                                           std::string_view base_checkpoint_id);
[[nodiscard]] std::expected<void, ReviewError> end_pending_apply(const PendingApply& pending);
// Every note left behind; meaningful only under the workspace's apply lock.
[[nodiscard]] std::expected<std::vector<PendingApply>, ReviewError> pending_applies(
    const std::filesystem::path& source_root);

}  // namespace tavrins::writeback
