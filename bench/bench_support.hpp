// What every side-by-side benchmark needs: a stopwatch (also one that starts
// on a settled file system), a few times of one side told apart, and a way
// out.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include <unistd.h>

namespace tavrins::bench {

inline double seconds(const std::function<void()>& work) {
    const auto start = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Times `work` once the file system has written out what earlier steps left
// dirty, so that no side of a comparison pays for another's writes.
inline double settled_seconds(const std::function<void()>& work) {
    ::sync();
    return seconds(work);
}

[[noreturn]] inline void die(std::string_view what) {
    std::fprintf(stderr, "bench: %.*s\n", static_cast<int>(what.size()), what.data());
    std::exit(1);
}

// The machine's load averages over one, five and fifteen minutes, as a line shows them.
inline std::string load_average() {
    std::ifstream in("/proc/loadavg");
    std::string one, five, fifteen;
    in >> one >> five >> fifteen;
    return one + " " + five + " " + fifteen;
}

inline double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// The times of one side over a few runs: the best is the side's figure, as
// the least the shared machine let through; the median and the spread
// (slowest less fastest) tell how steady it was.
struct Samples {
    std::vector<double> values;

    [[nodiscard]] double best() const { return *std::min_element(values.begin(), values.end()); }
    [[nodiscard]] double median() const { return bench::median(values); }
    [[nodiscard]] double spread() const {
        const auto [low, high] = std::minmax_element(values.begin(), values.end());
        return *high - *low;
    }
};

}  // namespace tavrins::bench
