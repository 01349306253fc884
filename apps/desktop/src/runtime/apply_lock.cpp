/*
 * Marks a workspace as busy by keeping its key in the runtime's shared set: inserting the key
 * takes the lock, and the guard's release erases it. The set's mutex is held only for those two
 * steps, not during the operation.
 */
#include "runtime/apply_lock.hpp"

namespace tavrins::runtime {

ApplyLockGuard& ApplyLockGuard::operator=(ApplyLockGuard&& other) noexcept {
    if (this != &other) {
        // Frees the key held so far; overwriting it first would leave that workspace locked.
        release();
        key_ = std::move(other.key_);
        runtime_ = std::move(other.runtime_);
    }
    return *this;
}

void ApplyLockGuard::release() noexcept {
    if (!runtime_) return;
    // A poisoned set stays as it is: nothing may trust or change it any more.
    if (auto held = runtime_->apply_in_flight.lock()) (*held)->erase(key_);
    runtime_.reset();
}

wire::CommandResult<ApplyLockGuard> apply_lock(AppRuntime& runtime, std::string_view key) {
    std::string owned(key);
    auto inserted = runtime.apply_in_flight.with([&](auto& set) { return set.insert(owned).second; });
    if (!inserted) return std::unexpected(std::move(inserted.error()));
    if (!*inserted) return std::unexpected(wire::IpcErrorDto::conflict());
    return ApplyLockGuard(std::move(owned), runtime.shared_from_this());
}

}  // namespace tavrins::runtime
