// The program's memory for a big matter: a workspace created from a folder
// of many empty files (a scanned-in archive's placeholders, an export's
// stubs), a one-file save point of it, and a restore of its first state.
// Each is measured as the peak resident size (VmHWM, reset just before the
// call) beyond the program's idle size, per file of the tree, against the
// goal of 1.5 KB a file for the creation and the save point; the restore's
// figure is the one the others are held to.
//
//   bench_big_matter_memory [files ...] [--program path to tavrins]
//                           (default 20000 and 200000 files; the work goes
//                           under $TMPDIR, else /tmp)
//
// Each count runs in a program of its own, so that no count starts from
// what the one before left in the heap.
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "program_memory.hpp"
#include "serve_client.hpp"
#include "served_program.hpp"
#include "versioning_trees.hpp"

namespace fs = std::filesystem;
using tavrins::bench::call;
using tavrins::bench::Connection;
using tavrins::bench::die;
using tavrins::bench::json_text;
using tavrins::bench::Memory;
using tavrins::bench::memory_of;
using tavrins::bench::Program;
using tavrins::bench::reset_peak;

namespace {

constexpr double kGoalBytesPerFile = 1536;
// How long the program stands idle before its resident size counts as
// settled, as in the other memory benchmarks: it gives freed pages back
// once it has stood idle after heavy work.
constexpr auto kSettle = std::chrono::milliseconds(1500);

Memory settled(const Program& program) {
    std::this_thread::sleep_for(kSettle);
    return memory_of(program.pid());
}

// The peak beyond idle of `work`, per file.
template <class Work>
double bytes_per_file(const Program& program, std::size_t files, const Work& work) {
    const Memory idle = settled(program);
    reset_peak(program.pid());
    work();
    const Memory after = memory_of(program.pid());
    return (after.peak_mib - idle.resident_mib) * 1024 * 1024 / static_cast<double>(files);
}

struct Figures {
    double create = 0;
    double save_point = 0;
    double restore = 0;
};

Figures measure(const fs::path& binary, const fs::path& home, std::size_t files) {
    fs::create_directories(home / "home");
    const fs::path source = home / "projects" / "matter";
    fs::create_directories(source / "akte");
    for (std::size_t i = 0; i < files; ++i) {
        const fs::path file = source / "akte" / fmt::format("Blatt-{:07}.pdf", i);
        const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
        if (fd < 0) die(fmt::format("cannot make {}", file.string()));
        ::close(fd);
    }
    Program program(binary, home);
    Connection page(program.port());
    Figures figures;
    fs::path managed;
    figures.create = bytes_per_file(program, files, [&] {
        const auto answer = call(
            page, program, "workspace_create",
            fmt::format(R"({{"workspaceId":"big","displayName":"big","sourcePath":{}}})", json_text(source.string())));
        managed = answer.find("workspace")->find("managedPath")->as_string();
    });
    std::ofstream(managed / "akte" / "Blatt-0000001.pdf", std::ios::binary) << "changed";
    figures.save_point = bytes_per_file(program, files, [&] {
        call(page, program, "versioning_create_save_point", R"({"workspaceId":"big","label":"Changed"})");
    });
    figures.restore = bytes_per_file(program, files, [&] {
        call(page, program, "versioning_restore", R"({"workspaceId":"big","checkpointId":"initial"})");
    });
    return figures;
}

std::string verdict(double bytes) { return bytes <= kGoalBytesPerFile ? "met" : "MISSED"; }

}  // namespace

int main(int argc, char** argv) {
    fs::path binary = TAVRINS_BIN;
    std::vector<std::size_t> counts;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg == "--program" && i + 1 < argc) {
            binary = argv[++i];
            continue;
        }
        const long count = std::strtol(argv[i], nullptr, 10);
        if (count <= 0) die(fmt::format("not a count of files: {}", arg));
        counts.push_back(static_cast<std::size_t>(count));
    }
    if (counts.empty()) counts = {20000, 200000};
    const char* tmpdir = std::getenv("TMPDIR");
    std::printf("program %s; load average %s\n", binary.c_str(), tavrins::bench::load_average().c_str());
    std::printf("peak beyond idle, bytes a file (goal <= %.0f for the creation and the save point)\n",
                kGoalBytesPerFile);
    std::printf("%10s %12s %12s %12s\n", "files", "create", "save point", "restore");
    for (const std::size_t files : counts) {
        std::string pattern = fmt::format("{}/tavrins-bench-big-matter-XXXXXX", tmpdir != nullptr ? tmpdir : "/tmp");
        if (::mkdtemp(pattern.data()) == nullptr) die("mkdtemp");
        const fs::path home = pattern;
        const Figures figures = measure(binary, home, files);
        tavrins::bench::remove_work(home);
        std::printf("%10zu %12.0f %12.0f %12.0f   create %s, save point %s\n", files, figures.create,
                    figures.save_point, figures.restore, verdict(figures.create).c_str(),
                    verdict(figures.save_point).c_str());
        std::fflush(stdout);
    }
    return 0;
}
