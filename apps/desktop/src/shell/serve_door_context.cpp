/*
 * Compares tokens, counts parses under way, collects the commands of unanswered calls and formats
 * the door's loopback address; both collections guard their state with a mutex of their own.
 */
#include "shell/serve_door_context.hpp"

#include <utility>

#include <fmt/format.h>
#include <openssl/crypto.h>

namespace tavrins::shell {

// CRYPTO_memcmp reads a.size() bytes from both sides, so sizes must match first.
bool same_secret(std::string_view a, std::string_view b) {
    // The length of the token is no secret; its bytes are.
    return a.size() == b.size() && CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

}  // namespace tavrins::shell

namespace tavrins::shell::serve {

BackgroundParses::~BackgroundParses() {
    std::unique_lock lock(mutex_);
    idle_.wait(lock, [this] { return count_ == 0; });
}

void BackgroundParses::begun() {
    std::lock_guard lock(mutex_);
    ++count_;
}

void BackgroundParses::ended() {
    std::lock_guard lock(mutex_);
    --count_;
    // Notified under the lock, so the waiting destructor cannot end idle_ while it is still in use
    // here.
    idle_.notify_all();
}

void UnansweredCalls::add(std::string command) {
    std::lock_guard lock(mutex_);
    commands_.push_back(std::move(command));
}

std::vector<std::string> UnansweredCalls::commands() const {
    std::lock_guard lock(mutex_);
    return commands_;
}

std::string DoorContext::origin() const { return fmt::format("http://127.0.0.1:{}", port); }

std::string DoorContext::host() const { return fmt::format("127.0.0.1:{}", port); }

}  // namespace tavrins::shell::serve
