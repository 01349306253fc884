/*
 * Checks that a time point becomes whole Unix milliseconds or an error when it lies before the
 * epoch, and that the base64 encoder pads and picks its characters by the standard alphabet.
 */
#include <string_view>

#include <gtest/gtest.h>

#include "tavrins/platform/base64.hpp"
#include "tavrins/platform/clock.hpp"

namespace tavrins::platform {
namespace {

using std::chrono::system_clock;

TEST(Clock, CountsWholeMillisecondsFromTheEpoch) {
    EXPECT_EQ(unix_ms(system_clock::time_point{}).value(), 0);
    // 1,999,999 ns is 1.999999 ms; the fraction is cut off, not rounded, which leaves 1.
    EXPECT_EQ(unix_ms(system_clock::time_point{std::chrono::nanoseconds(1'999'999)}).value(), 1);
    EXPECT_EQ(unix_ms(system_clock::time_point{std::chrono::milliseconds(1'783'500'900'123)}).value(),
              1'783'500'900'123);
    // One nanosecond too early is already an error: cut toward zero it would pass for 0, the epoch
    // itself.
    const auto before = unix_ms(system_clock::time_point{std::chrono::nanoseconds(-1)});
    ASSERT_FALSE(before.has_value());
    EXPECT_EQ(before.error().text(), "system clock before epoch: second time provided was later than self");
    EXPECT_GT(now_ms().value(), 1'700'000'000'000);
}

std::string encode(std::string_view text) {
    return encode_base64({reinterpret_cast<const std::uint8_t*>(text.data()), text.size()});
}

TEST(Base64, PadsTheLastGroup) {
    EXPECT_EQ(encode(""), "");
    EXPECT_EQ(encode("f"), "Zg==");
    EXPECT_EQ(encode("fo"), "Zm8=");
    EXPECT_EQ(encode("foo"), "Zm9v");
    EXPECT_EQ(encode("foobar"), "Zm9vYmFy");
    // The 24 bits split into the values 62, 63, 62, 63, the two places where the standard and the
    // URL alphabet differ.
    const std::uint8_t high[] = {0xFB, 0xFF, 0xBF};
    EXPECT_EQ(encode_base64(high), "+/+/");
}

}  // namespace
}  // namespace tavrins::platform
