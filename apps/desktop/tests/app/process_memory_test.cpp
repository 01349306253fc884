#include "app/process_memory.hpp"

#include <chrono>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace tavrins::app {
namespace {

using std::chrono::microseconds;
using std::chrono::milliseconds;

struct TriggerCase {
    std::string name;
    // The processor time of each interval, in order.
    std::vector<milliseconds> intervals;
    // Which intervals end with the memory returned.
    std::vector<bool> returns;
};

class MemoryReturnTriggerTest : public ::testing::TestWithParam<TriggerCase> {};

TEST_P(MemoryReturnTriggerTest, ReturnsOnceIdleAfterHeavyWork) {
    const auto& c = GetParam();
    ASSERT_EQ(c.intervals.size(), c.returns.size());
    MemoryReturnTrigger trigger;
    for (std::size_t i = 0; i < c.intervals.size(); ++i) {
        EXPECT_EQ(trigger.observe(microseconds(c.intervals[i])), c.returns[i]) << "interval " << i;
    }
}

std::vector<milliseconds> repeated(milliseconds each, std::size_t times) {
    return std::vector<milliseconds>(times, each);
}

INSTANTIATE_TEST_SUITE_P(
    Intervals, MemoryReturnTriggerTest,
    ::testing::Values(
        TriggerCase{"IdleFromTheStart", {milliseconds(0), milliseconds(0), milliseconds(0)}, {false, false, false}},
        TriggerCase{"HeavyWorkThenIdle", {milliseconds(80), milliseconds(40), milliseconds(1)}, {false, false, true}},
        TriggerCase{"NeverWhileBusy", {milliseconds(300), milliseconds(300), milliseconds(300)}, {false, false, false}},
        TriggerCase{"OnceForOneBurst",
                    {milliseconds(150), milliseconds(0), milliseconds(0), milliseconds(0)},
                    {false, true, false, false}},
        TriggerCase{"AgainAfterTheNextBurst",
                    {milliseconds(150), milliseconds(0), milliseconds(120), milliseconds(2)},
                    {false, true, false, true}},
        TriggerCase{"IdleAtItsBound", {milliseconds(150), milliseconds(5)}, {false, true}},
        TriggerCase{"JustPastIdleIsWork", {milliseconds(96), milliseconds(6), milliseconds(0)}, {false, false, true}},
        TriggerCase{"LightWorkWaitsForMore",
                    {milliseconds(60), milliseconds(0), milliseconds(60), milliseconds(0)},
                    {false, false, false, true}}),
    [](const auto& info) { return info.param.name; });

// A page that polls a small command now and then keeps each interval idle:
// its calls never add up to a return.
TEST(MemoryReturnTrigger, SmallCallsNeverAddUp) {
    MemoryReturnTrigger trigger;
    for (const auto spent : repeated(milliseconds(4), 10'000)) EXPECT_FALSE(trigger.observe(microseconds(spent)));
}

// What the trigger is told, in order: an interval of the watch, or the end
// of a call, each with the processor time since the one before.
struct Observation {
    bool call_ended = false;
    milliseconds spent{0};
    bool returns = false;
};

struct CallCase {
    std::string name;
    std::vector<Observation> observations;
};

class MemoryReturnTriggerCalls : public ::testing::TestWithParam<CallCase> {};

TEST_P(MemoryReturnTriggerCalls, ReturnsWhenAHeavyCallEnds) {
    MemoryReturnTrigger trigger;
    const auto& observations = GetParam().observations;
    for (std::size_t i = 0; i < observations.size(); ++i) {
        const Observation& o = observations[i];
        const bool returned =
            o.call_ended ? trigger.call_ended(microseconds(o.spent)) : trigger.observe(microseconds(o.spent));
        EXPECT_EQ(returned, o.returns) << "observation " << i;
    }
}

constexpr bool kCall = true;
constexpr bool kInterval = false;

INSTANTIATE_TEST_SUITE_P(
    Calls, MemoryReturnTriggerCalls,
    ::testing::Values(
        // Another removal keeps every interval busy: the call's end returns.
        CallCase{"HeavyCallAmidBusyIntervals",
                 {{kInterval, milliseconds(300)}, {kCall, milliseconds(200), true}, {kInterval, milliseconds(300)}}},
        CallCase{"LightCallWaits",
                 {{kCall, milliseconds(20)}, {kCall, milliseconds(20)}, {kInterval, milliseconds(0)}}},
        CallCase{"LightCallsAddUp",
                 {{kCall, milliseconds(60)}, {kInterval, milliseconds(10)}, {kCall, milliseconds(40), true}}},
        // Heavy calls close together each return what they freed.
        CallCase{"EachHeavyCall",
                 {{kCall, milliseconds(400), true}, {kCall, milliseconds(400), true}, {kInterval, milliseconds(0)}}},
        CallCase{"NotAgainOnceIdle", {{kCall, milliseconds(150), true}, {kInterval, milliseconds(0)}}}),
    [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace tavrins::app
