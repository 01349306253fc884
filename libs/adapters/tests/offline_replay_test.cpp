#include "tavrins/adapters/offline_replay.hpp"

#include <thread>

#include <gtest/gtest.h>

#include "tavrins/adapters/os_launcher.hpp"

namespace tavrins::adapters {
namespace {

using Clock = std::chrono::steady_clock;

TEST(OfflineReplay, TranscriptIsFiveCrLfLines) {
    const auto text = offline_replay_transcript();
    EXPECT_EQ(text.size(), 912u);
    EXPECT_TRUE(text.ends_with("\r\n"));
    std::size_t lines = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\n') continue;
        ++lines;
        ASSERT_GT(i, 0u);
        EXPECT_EQ(text[i - 1], '\r');
    }
    EXPECT_EQ(lines, 5u);
    EXPECT_TRUE(text.starts_with(R"({"type":"system","subtype":"init")"));
    EXPECT_NE(text.find(R"("total_cost_usd":0.01234)"), std::string_view::npos);
}

TEST(OfflineReplay, WaitGivesTheTranscriptAfterTheDelay) {
    auto launcher = make_offline_replay_launcher();
    const auto output = std::make_shared<FirstOutputBytes>(1u << 20);
    auto child = launcher->spawn({"anything", {"-p", "prompt"}, "/nowhere"}, output);
    ASSERT_TRUE(child);
    const auto start = Clock::now();
    auto out = (*child)->wait();
    ASSERT_TRUE(out);
    EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(250));
    EXPECT_TRUE(out->stderr_text.empty());
    EXPECT_TRUE(out->success);
    // A kill after the wait changes nothing already given.
    EXPECT_TRUE((*child)->kill());
    EXPECT_EQ(output->taken(), offline_replay_transcript());
}

// A child whose delay no test waits out: a wait that ends well within it
// has ended for the kill, whatever the machine's load.
TEST(OfflineReplay, KillBeforeOrDuringWaitInterrupts) {
    constexpr auto kDelay = std::chrono::seconds(60);
    const auto given = std::make_shared<FirstOutputBytes>(1u << 20);
    ScriptedChild before(std::string(offline_replay_transcript()), kDelay, given);
    ASSERT_TRUE(before.kill());
    const auto start = Clock::now();
    auto out = before.wait();
    EXPECT_LT(Clock::now() - start, kDelay / 2);
    EXPECT_EQ(given->taken(), kInterruptedResultLine);
    EXPECT_FALSE(out->success);

    const auto second_given = std::make_shared<FirstOutputBytes>(1u << 20);
    ScriptedChild during(std::string(offline_replay_transcript()), kDelay, second_given);
    // The wait cannot be seen to begin: the kill comes a moment after the
    // thread starts, most often during it, and either way must end it.
    std::thread killer([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(60));
        (void)during.kill();
    });
    const auto begun = Clock::now();
    auto second = during.wait();
    killer.join();
    EXPECT_LT(Clock::now() - begun, kDelay / 2);
    EXPECT_EQ(second_given->taken(), kInterruptedResultLine);
    EXPECT_FALSE(second->success);
}

}  // namespace
}  // namespace tavrins::adapters
