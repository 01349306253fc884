#include "tavrins/adapters/offline_replay.hpp"

#include <thread>

#include <gtest/gtest.h>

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
    auto child = launcher->spawn({"anything", {"-p", "prompt"}, "/nowhere"});
    ASSERT_TRUE(child);
    const auto start = Clock::now();
    auto out = (*child)->wait();
    ASSERT_TRUE(out);
    EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(250));
    EXPECT_EQ(out->stdout_text, offline_replay_transcript());
    EXPECT_TRUE(out->stderr_text.empty());
    EXPECT_TRUE(out->success);
    // A kill after the wait changes nothing already given.
    EXPECT_TRUE((*child)->kill());
    EXPECT_EQ(out->stdout_text.size(), 912u);
}

TEST(OfflineReplay, KillBeforeOrDuringWaitInterrupts) {
    auto launcher = make_offline_replay_launcher();
    auto before = *launcher->spawn({});
    ASSERT_TRUE(before->kill());
    const auto start = Clock::now();
    auto out = before->wait();
    EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(50));
    EXPECT_EQ(out->stdout_text, kInterruptedResultLine);
    EXPECT_FALSE(out->success);

    auto during = *launcher->spawn({});
    std::thread killer([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(60));
        (void)during->kill();
    });
    const auto begun = Clock::now();
    auto second = during->wait();
    killer.join();
    EXPECT_LT(Clock::now() - begun, std::chrono::milliseconds(200));
    EXPECT_EQ(second->stdout_text.size(), 110u);
    EXPECT_FALSE(second->success);
}

}  // namespace
}  // namespace tavrins::adapters
