// How many times a crash test kills its child: TAVRINS_CRASH_RUNS when it is
// set, the test's own default otherwise. A value that gives no usable count
// (0, a negative, nothing, a blank or other character around the digits, a
// number past the bound) is an error the test fails on: read loosely, it
// would make a test kill nothing and pass having shown nothing.
#pragma once

#include <charconv>
#include <cstdlib>
#include <expected>
#include <string>
#include <string_view>
#include <system_error>

namespace tavrins::testing {

inline constexpr std::string_view kCrashRunsVariable = "TAVRINS_CRASH_RUNS";
// Far more kills than a night's reliability bench makes: a larger count is
// a slip of the keyboard, not a plan.
inline constexpr int kMostCrashRuns = 100000;

// The count that `configured`, the variable's value (null when it is unset),
// gives a test whose own default is `default_runs`.
inline std::expected<int, std::string> crash_runs_from(const char* configured, int default_runs) {
    if (configured == nullptr) return default_runs;
    const std::string_view text(configured);
    const char* const end = text.data() + text.size();
    int runs = 0;
    // from_chars takes no blank, no "+" and no other base, and says when
    // the number overflows.
    const auto [stop, error] = std::from_chars(text.data(), end, runs);
    if (error == std::errc{} && stop == end && runs >= 1 && runs <= kMostCrashRuns) return runs;
    return std::unexpected(std::string(kCrashRunsVariable) + "=\"" + std::string(text) +
                           "\" is no count of runs: set it to a whole number from 1 to " +
                           std::to_string(kMostCrashRuns) + ", or unset it for the test's default");
}

// The count from the environment.
inline std::expected<int, std::string> crash_runs(int default_runs) {
    return crash_runs_from(std::getenv(kCrashRunsVariable.data()), default_runs);
}

}  // namespace tavrins::testing
