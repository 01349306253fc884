/*
 * Checks that apply_lock admits one holder per key at a time and refuses a second caller with a
 * conflict instead of making it wait. A successful call puts the key into the runtime's
 * apply_in_flight set, and the key stays there until the last owner of the guard is gone. The
 * tests take, move, drop and throw past guards, then look at the set or try the key again.
 * GoogleTest builds a new fixture, and so a new runtime, for each test, which keeps a poisoned set
 * from reaching the next one.
 */
#include "runtime/apply_lock.hpp"

#include <barrier>
#include <stdexcept>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace tavrins::runtime {
namespace {

using wire::IpcErrorDto;

class ApplyLockTest : public ::testing::Test {
protected:
    std::shared_ptr<AppRuntime> runtime_ = std::make_shared<AppRuntime>();

    // Looks at the set under its own mutex, without taking the key. value() throws if the set is
    // poisoned, so this is for tests that leave it usable.
    bool locked(std::string_view key) const {
        return runtime_->apply_in_flight.lock().value()->contains(std::string(key));
    }

    // Starts `callers` apply_lock calls at the same moment, one per key, and
    // counts the conflicts while every winner still holds its guard.
    int conflicts_among(const std::vector<std::string>& keys) {
        std::barrier start(static_cast<std::ptrdiff_t>(keys.size()));
        // Holds the winners' guards until all callers have tried. Without it one thread could
        // finish and release before the other began, and {"ws-1", "ws-1"} could count 0 conflicts
        // instead of 1.
        std::barrier done(static_cast<std::ptrdiff_t>(keys.size()));
        std::atomic<int> conflicts{0};
        std::vector<std::jthread> callers;
        for (const auto& key : keys) {
            callers.emplace_back([&, key] {
                start.arrive_and_wait();
                auto guard = apply_lock(*runtime_, key);
                if (!guard) {
                    EXPECT_EQ(guard.error(), IpcErrorDto::conflict());
                    ++conflicts;
                }
                done.arrive_and_wait();
            });
        }
        // Destroying the jthreads joins them. The return value is read before locals are
        // destroyed, so without this line the count could be taken while callers are still
        // running.
        callers.clear();
        return conflicts;
    }
};

TEST_F(ApplyLockTest, OneWorkspaceAdmitsOneCallerAndWorkspacesNeverBlockEachOther) {
    for (int round = 0; round < 20; ++round) {
        EXPECT_EQ(conflicts_among({"ws-1", "ws-1"}), 1);
        // Keys are compared exactly: "WS-1" and "ws-1" are two workspaces and do not block each
        // other.
        EXPECT_EQ(conflicts_among({"ws-1", "ws-2", "WS-1"}), 0);
    }
    EXPECT_TRUE(runtime_->apply_in_flight.lock().value()->empty());
}

TEST_F(ApplyLockTest, TheGuardReleasesOnEveryWayOut) {
    const auto guarded_step = [&](bool fail) -> wire::CommandResult<int> {
        auto guard = apply_lock(*runtime_, "ws");
        if (!guard) return std::unexpected(guard.error());
        if (fail) return std::unexpected(IpcErrorDto::internal("writeback failed"));
        return 1;
    };
    EXPECT_TRUE(guarded_step(false).has_value());
    EXPECT_FALSE(locked("ws"));
    EXPECT_EQ(guarded_step(true).error(), IpcErrorDto::internal("writeback failed"));
    EXPECT_FALSE(locked("ws"));

    EXPECT_THROW(
        {
            auto guard = apply_lock(*runtime_, "ws");
            throw std::runtime_error("task abandoned");
        },
        std::runtime_error);
    EXPECT_FALSE(locked("ws"));

    // A guard handed on keeps the lock until its last owner lets it go.
    std::optional<ApplyLockGuard> outer;
    {
        auto guard = apply_lock(*runtime_, "ws");
        ASSERT_TRUE(guard.has_value());
        // The moved-from guard still dies at the end of this block, and its destructor must not
        // release the key that outer now owns.
        outer.emplace(std::move(*guard));
    }
    EXPECT_TRUE(locked("ws"));
    EXPECT_EQ(apply_lock(*runtime_, "ws").error(), IpcErrorDto::conflict());
    outer.reset();
    EXPECT_TRUE(apply_lock(*runtime_, "ws").has_value());
}

// apply_lock receives a plain reference, yet its guard must share ownership of the runtime, or
// releasing the key after the last outside pointer is gone would touch a destroyed set.
TEST_F(ApplyLockTest, TheGuardKeepsTheRuntimeAlive) {
    auto guard = apply_lock(*runtime_, "ws");
    ASSERT_TRUE(guard.has_value());
    std::weak_ptr<AppRuntime> watch = runtime_;
    runtime_.reset();
    EXPECT_FALSE(watch.expired());
    { auto last = std::move(*guard); }
    EXPECT_TRUE(watch.expired());
}

TEST_F(ApplyLockTest, APoisonedSetRefusesEveryCallAndKeepsItsKeys) {
    auto guard = apply_lock(*runtime_, "ws");
    ASSERT_TRUE(guard.has_value());
    try {
        auto set = runtime_->apply_in_flight.lock();
        // Unwinding destroys the set's lock while an exception is leaving the block, and that
        // marks the set as poisoned.
        throw std::runtime_error("failed while holding the set");
    } catch (const std::runtime_error&) {}
    EXPECT_EQ(apply_lock(*runtime_, "other").error(), IpcErrorDto::internal("apply lock poisoned"));
    { auto dropped = std::move(*guard); }
    // The answer is the poison error and not a conflict or a success, so dropping the earlier
    // guard does not make the key available again.
    EXPECT_EQ(apply_lock(*runtime_, "ws").error(), IpcErrorDto::internal("apply lock poisoned"));
}

}  // namespace
}  // namespace tavrins::runtime
