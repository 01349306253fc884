// The per-workspace apply lock: one workspace-changing operation (packet
// apply and discard, restore, save point) per workspace at a time. A second
// caller never waits; it gets `conflict` at once.
//
//   auto held = runtime::apply_lock(runtime, record.workspace_id);
//   if (!held) return std::unexpected(held.error());
//   ... change the workspace; every way out of this scope releases the lock ...
#pragma once

#include <expected>
#include <memory>
#include <string>
#include <string_view>

#include "runtime/app_runtime.hpp"
#include "tavrins/wire/ipc_types.hpp"

namespace tavrins::runtime {

// Proof of holding one workspace's lock. It keeps the runtime alive while it
// lives, and dropping it (on success, error or an abandoned task) frees the
// workspace again.
class ApplyLockGuard {
public:
    ApplyLockGuard(ApplyLockGuard&& other) noexcept = default;
    ApplyLockGuard& operator=(ApplyLockGuard&& other) noexcept;
    ApplyLockGuard(const ApplyLockGuard&) = delete;
    ApplyLockGuard& operator=(const ApplyLockGuard&) = delete;
    ~ApplyLockGuard() { release(); }

    [[nodiscard]] const std::string& key() const { return key_; }

private:
    friend wire::CommandResult<ApplyLockGuard> apply_lock(AppRuntime& runtime, std::string_view key);
    ApplyLockGuard(std::string key, std::shared_ptr<AppRuntime> runtime)
        : key_(std::move(key)), runtime_(std::move(runtime)) {}
    void release() noexcept;

    std::string key_;
    std::shared_ptr<AppRuntime> runtime_;  // empty once moved from
};

// Takes the lock of workspace `key` (compared byte for byte). Held already:
// `conflict`. Poisoned: the internal error "apply lock poisoned".
[[nodiscard]] wire::CommandResult<ApplyLockGuard> apply_lock(AppRuntime& runtime, std::string_view key);

}  // namespace tavrins::runtime
