/*
 * Checks which model name comes out of a requested one: some requests fall back to the default
 * claude-fable-5, others pass through trimmed.
 */
#include "tavrins/adapters/model.hpp"

#include <gtest/gtest.h>

namespace tavrins::adapters {
namespace {

TEST(ResolveClaudeModel, FollowsTheFamilyRules) {
    // Blank and auto match in any case, but autos is an ordinary name. An eight-digit ending keeps
    // a family name as written, capitals included, where claude-fable-5-preview falls back.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"", "claude-fable-5"},
        {"   ", "claude-fable-5"},
        {"AUTO", "claude-fable-5"},
        {" Auto ", "claude-fable-5"},
        {"CLAUDE-FABLE-5", "claude-fable-5"},
        {"claude-fable-5-preview", "claude-fable-5"},
        {"claude-x-fable-2", "claude-fable-5"},
        {"opus", "claude-fable-5"},
        {"Opus", "claude-fable-5"},
        {"claude-sonnet-9-1", "claude-fable-5"},
        {"claude-3-haiku-x", "claude-fable-5"},
        {"Claude-Opus-9-20300101", "Claude-Opus-9-20300101"},
        {"claude-fable-5-20300101", "claude-fable-5-20300101"},
        {"fable", "fable"},
        {" other-model-1 ", "other-model-1"},
        {"claude-next", "claude-next"},
        {"autos", "autos"},
    };
    for (const auto& [model, want] : cases) EXPECT_EQ(resolve_claude_model_default(model), want) << model;
    EXPECT_EQ(resolve_claude_model("opus", " "), "claude-fable-5");
    // For auto the second argument is the answer; the blank one above counts as unset.
    EXPECT_EQ(resolve_claude_model("auto", "my-model"), "my-model");
}

}  // namespace
}  // namespace tavrins::adapters
