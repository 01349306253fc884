// How long the program takes from its start until it serves, on a data
// folder whose store holds many files, against the same start on an empty
// data folder: the start must not grow with what the user has stored.
//
//   bench_startup [path to tavrins] [largest number of files, default 600000]
//
// The files lie in one managed copy's folders, a thousand to a folder, with
// the modes a copy of the user's documents has (0644). Each size is started
// once to settle, then timed over several starts; the medians and their
// ratios to the empty folder's are printed.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "bench_support.hpp"
#include "served_program.hpp"

namespace fs = std::filesystem;
using tavrins::bench::die;
using tavrins::bench::Program;

namespace {

constexpr int kTimedStarts = 5;
constexpr int kFilesPerFolder = 1000;
constexpr const char* kAppFolder = "com.tavrins.matterdesk";

void fill(const fs::path& source, long files) {
    for (long i = 0; i < files; ++i) {
        const fs::path folder = source / fmt::format("d{:04}", i / kFilesPerFolder);
        if (i % kFilesPerFolder == 0) fs::create_directories(folder);
        const std::string name = (folder / fmt::format("f{:04}.txt", i % kFilesPerFolder)).string();
        const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (fd < 0) die(fmt::format("cannot create {}", name));
        ::close(fd);
    }
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

double median_start(const fs::path& binary, const fs::path& home) {
    { Program settle(binary, home); }
    std::vector<double> starts;
    for (int i = 0; i < kTimedStarts; ++i) {
        std::unique_ptr<Program> program;
        starts.push_back(tavrins::bench::seconds([&] { program = std::make_unique<Program>(binary, home); }));
    }
    return median(starts);
}

}  // namespace

int main(int argc, char** argv) {
    const fs::path binary = argc > 1 ? fs::path(argv[1]) : fs::path(TAVRINS_BIN);
    const long largest = argc > 2 ? std::atol(argv[2]) : 600000;
    const tavrins::bench::TempFolder folder("startup");
    const fs::path& root = folder.path();

    std::vector<long> sizes{0, largest / 6, largest};
    double empty = 0;
    for (const long files : sizes) {
        const fs::path home = root / fmt::format("n{}", files);
        fs::create_directories(home / "home");
        fill(home / "data" / kAppFolder / "workspace-store" / "workspaces" / "bulk" / "source", files);
        const double start = median_start(binary, home);
        if (files == 0) empty = start;
        std::printf("start until serving, %7ld stored files: %8.3f ms   ratio %6.2f to the empty data folder\n", files,
                    start * 1000, start / empty);
        std::error_code ec;
        fs::remove_all(home, ec);
    }
    return 0;
}
