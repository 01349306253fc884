// Which model id the Claude Code CLI gets for a requested model.
#pragma once

#include <string>
#include <string_view>

namespace tavrins::adapters {

inline constexpr std::string_view kDefaultClaudeModel = "claude-fable-5";

// Empty and "auto" choices give the fallback (itself "claude-fable-5" when
// blank); every "fable" id becomes "claude-fable-5"; the other families fall
// back; dated full ids and anything else pass unchanged (trimmed).
[[nodiscard]] std::string resolve_claude_model(std::string_view model, std::string_view fallback);
[[nodiscard]] std::string resolve_claude_model_default(std::string_view model);

}  // namespace tavrins::adapters
