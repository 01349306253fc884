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

class IdleReturnTriggerTest : public ::testing::TestWithParam<TriggerCase> {};

TEST_P(IdleReturnTriggerTest, ReturnsOnceIdleAfterHeavyWork) {
    const auto& c = GetParam();
    ASSERT_EQ(c.intervals.size(), c.returns.size());
    IdleReturnTrigger trigger;
    for (std::size_t i = 0; i < c.intervals.size(); ++i) {
        EXPECT_EQ(trigger.observe(microseconds(c.intervals[i])), c.returns[i]) << "interval " << i;
    }
}

std::vector<milliseconds> repeated(milliseconds each, std::size_t times) {
    return std::vector<milliseconds>(times, each);
}

INSTANTIATE_TEST_SUITE_P(
    Intervals, IdleReturnTriggerTest,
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
TEST(IdleReturnTrigger, SmallCallsNeverAddUp) {
    IdleReturnTrigger trigger;
    for (const auto spent : repeated(milliseconds(4), 10'000)) EXPECT_FALSE(trigger.observe(microseconds(spent)));
}

}  // namespace
}  // namespace tavrins::app
