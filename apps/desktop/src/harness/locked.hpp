// A value behind its own mutex with a poisoned mark: a holder that leaves by
// an exception sets the mark, and every later user gets the member's fixed
// "… poisoned" text as an internal error instead of a half-changed value.
#pragma once

#include <expected>
#include <mutex>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "tavrins/wire/ipc_types.hpp"

namespace tavrins::harness {

template <class T>
class Locked {
public:
    explicit Locked(std::string_view poisoned_text, T initial = T{})
        : poisoned_text_(poisoned_text), value_(std::move(initial)) {}

    Locked(const Locked&) = delete;
    Locked& operator=(const Locked&) = delete;

    // Runs `use` on the value while holding the mutex, for one short step.
    template <class F>
    auto with(F&& use) -> std::expected<std::invoke_result_t<F, T&>, wire::IpcErrorDto> {
        using R = std::invoke_result_t<F, T&>;
        std::lock_guard lock(mutex_);
        if (poisoned_) return std::unexpected(wire::IpcErrorDto::internal(std::string(poisoned_text_)));
        try {
            if constexpr (std::is_void_v<R>) {
                std::forward<F>(use)(value_);
                return {};
            } else {
                return std::forward<F>(use)(value_);
            }
        } catch (...) {
            poisoned_ = true;
            throw;
        }
    }

    [[nodiscard]] std::string_view poisoned_text() const { return poisoned_text_; }

private:
    std::string_view poisoned_text_;
    std::mutex mutex_;
    bool poisoned_ = false;
    T value_;
};

}  // namespace tavrins::harness
