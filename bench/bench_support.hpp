// What every side-by-side benchmark needs: a stopwatch (also one that starts
// on a settled file system), a few times of one side told apart, a
// temporary folder to work in, and a way out.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <initializer_list>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include <errno.h>
#include <stdlib.h>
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

// Ends the bench with `what` on standard error, after the bench's own name.
[[noreturn]] inline void die(std::string_view what) {
    std::fprintf(stderr, "%s: %.*s\n", program_invocation_short_name, static_cast<int>(what.size()), what.data());
    std::exit(1);
}

// A fresh folder under the system's temporary directory, with `subfolders`
// made in it, removed with everything in it when the bench is done. Its name
// carries `bench`, so a folder left by a bench that was killed says whose it
// is. A folder that cannot be made ends the bench.
class TempFolder {
public:
    explicit TempFolder(std::string_view bench, std::initializer_list<std::string_view> subfolders = {}) {
        std::string pattern =
            (std::filesystem::temp_directory_path() / ("tavrins-bench-" + std::string(bench) + "-XXXXXX")).string();
        if (::mkdtemp(pattern.data()) == nullptr) {
            die("cannot make " + pattern + ": " + std::generic_category().message(errno));
        }
        path_ = pattern;
        for (const std::string_view sub : subfolders) std::filesystem::create_directories(path_ / sub);
    }
    ~TempFolder() {
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    [[nodiscard]] const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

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
