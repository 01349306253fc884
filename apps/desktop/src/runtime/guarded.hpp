// A member of the shared runtime under its own mutex, with a poisoned mark.
//
// A holder that leaves by an exception sets the mark, and it stays set for
// the rest of the run: the value may be half-changed, so every later user is
// refused with the member's fixed text ("… poisoned") instead of seeing it.
//
//   auto grids = runtime.tabular_runtime.lock();
//   if (!grids) return std::unexpected(grids.error());   // "tabular runtime poisoned"
//   (*grids)->...;                                        // one short step, then let it go
#pragma once

#include <atomic>
#include <exception>
#include <expected>
#include <mutex>
#include <string_view>
#include <type_traits>
#include <utility>

#include "tavrins/wire/ipc_types.hpp"

namespace tavrins::runtime {

template <class T>
class Guarded {
public:
    // Access to the value while the mutex is held; released when it goes out of scope.
    class Access {
    public:
        Access(Access&&) noexcept = default;
        Access& operator=(Access&&) noexcept = default;
        Access(const Access&) = delete;
        Access& operator=(const Access&) = delete;

        ~Access() {
            if (lock_.owns_lock() && std::uncaught_exceptions() > exceptions_at_lock_) owner_->poisoned_ = true;
        }

        T& operator*() const { return owner_->value_; }
        T* operator->() const { return &owner_->value_; }

    private:
        friend class Guarded;
        Access(Guarded* owner, std::unique_lock<std::mutex> lock)
            : owner_(owner), lock_(std::move(lock)), exceptions_at_lock_(std::uncaught_exceptions()) {}

        Guarded* owner_;
        std::unique_lock<std::mutex> lock_;
        int exceptions_at_lock_;
    };

    // `poisoned_text` is what users get once the mark is set.
    explicit Guarded(std::string_view poisoned_text, T value = T{})
        : poisoned_text_(poisoned_text), value_(std::move(value)) {}

    Guarded(const Guarded&) = delete;
    Guarded& operator=(const Guarded&) = delete;

    // Blocks for the mutex. A poisoned member is released at once, untouched,
    // and the internal error with the member's text comes back.
    [[nodiscard]] wire::CommandResult<Access> lock() {
        std::unique_lock guard(mutex_);
        if (poisoned_) return std::unexpected(wire::IpcErrorDto::internal(std::string(poisoned_text_)));
        return Access(this, std::move(guard));
    }

    // Runs `step(T&)` under the mutex and gives its result.
    template <class F>
    auto with(F&& step) -> wire::CommandResult<std::invoke_result_t<F&, T&>> {
        auto access = lock();
        if (!access) return std::unexpected(std::move(access.error()));
        if constexpr (std::is_void_v<std::invoke_result_t<F&, T&>>) {
            step(**access);
            return {};
        } else {
            return step(**access);
        }
    }

    [[nodiscard]] bool poisoned() const { return poisoned_; }

private:
    std::mutex mutex_;
    std::atomic<bool> poisoned_{false};
    std::string_view poisoned_text_;
    T value_;
};

}  // namespace tavrins::runtime
