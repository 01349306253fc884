/*
 * Turns a model name as given into the one to use. Blank names, "auto" and undated family names
 * give way to the fallback, while dated and unknown names pass through trimmed, in their own
 * letter case. Lower case serves only for comparing.
 */
#include "tavrins/adapters/model.hpp"

#include <algorithm>
#include <array>
#include <cctype>

#include "tavrins/platform/text.hpp"

namespace tavrins::adapters {
namespace {

using platform::trim_white_space;

std::string ascii_lower(std::string_view s) {
    std::string out(s);
    std::ranges::transform(out, out.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return out;
}

// The family needs a dash on both sides: claude-opus-4 and claude-3-opus-latest match "opus",
// claude-3-opus does not.
bool in_family(std::string_view key, std::string_view family) {
    if (!key.starts_with("claude-")) return false;
    const std::string prefixed = "claude-" + std::string(family) + "-";
    if (key.starts_with(prefixed)) return true;
    return key.find("-" + std::string(family) + "-") != std::string_view::npos;
}

// Any eight digits after the last dash count, as in claude-opus-4-20250514; they are not checked
// as a calendar date.
bool ends_in_date(std::string_view key) {
    const auto dash = key.rfind('-');
    if (dash == std::string_view::npos) return false;
    const auto tail = key.substr(dash + 1);
    return tail.size() == 8 && std::ranges::all_of(tail, [](unsigned char c) { return std::isdigit(c) != 0; });
}

}  // namespace

std::string resolve_claude_model(std::string_view model, std::string_view fallback_text) {
    const auto trimmed_fallback = trim_white_space(fallback_text);
    const std::string fallback(trimmed_fallback.empty() ? kDefaultClaudeModel : trimmed_fallback);
    const auto trimmed = trim_white_space(model);
    if (trimmed.empty()) return fallback;
    const std::string key = ascii_lower(trimmed);
    if (key == "auto") return fallback;
    // This must come before the family tests, which would replace a dated name with the fallback.
    if (key.starts_with("claude-") && ends_in_date(key)) return std::string(trimmed);
    // This branch returns the built-in default even when the caller gave another fallback.
    if (key == kDefaultClaudeModel || in_family(key, "fable")) return std::string(kDefaultClaudeModel);
    static constexpr std::array<std::string_view, 3> kFamilies{"opus", "haiku", "sonnet"};
    for (const auto family : kFamilies) {
        if (key == family || in_family(key, family)) return fallback;
    }
    return std::string(trimmed);
}

std::string resolve_claude_model_default(std::string_view model) {
    return resolve_claude_model(model, kDefaultClaudeModel);
}

}  // namespace tavrins::adapters
