// The program's resident memory over a day of work on large matters, as a
// lawyer who saves all day leaves it: many one-file save points of one large
// tree, then a restore of a larger one. The program runs as its own process
// (`tavrins --serve --port 0`) on a temporary data folder; its resident size
// (VmRSS) and peak (VmHWM) are read from /proc.
//
//   bench_memory_day [save-point files] [save points] [restore files] [path to tavrins]
//                    [large file MiB]
//                    (default 50000 files, 50 save points, 200000 files,
//                    2048 MiB; the work goes under $TMPDIR, else /tmp)
//
// A count of 0 leaves its part out, so that each part can run on a file
// system of its own: a tmpfs counts every hard link of the snapshots as an
// inode, and both parts together need more than a small one has.
//
// The save points: a workspace made from a tree of 2.5 KB files, then one
// file of its managed copy changed before each save point. A line per save
// point gives its time and the resident size right after the answer and once
// the program has stood idle a moment; the goal is a settled size after the
// last within 1.5 times the one after the second.
//
// The restores: a second workspace from a larger tree, one file changed and
// saved, then a restore of the first state and one of the saved state, each
// from an idle program; the goal is an idle size after the last restore within
// 100 MB of the one before the first. Each restore's own peak is read from a
// peak reset just before it, and given per file of the tree beside its goal.
// Then restores of the two states a few seconds apart, each while the tree
// the one before replaced may still be being removed: the goal is that the
// resident size after each stays within 100 MB of the one after the first
// (heavy calls close together hold no more than one does).
//
// The large file: a workspace of one large file (2 GiB) and 100 small ones,
// one byte of the large file changed and saved, then restores of the first
// and the saved state back and forth, each from an idle program with its
// peak reset: the goal is a peak above idle that does not grow with the
// file, at most 64 MiB. Every time is
// printed beside the median, so that the same run before and after a change
// says whether the operations got slower.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "program_memory.hpp"
#include "serve_client.hpp"
#include "served_program.hpp"
#include "tavrins/store/workspace_layout.hpp"
#include "tavrins/versioning/store.hpp"
#include "tavrins/versioning/tree_removal.hpp"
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
using tavrins::bench::Samples;

namespace {

constexpr std::size_t kFileBytes = 2560;
// How long the program stands idle before its resident size counts as
// settled: a person between two actions waits at least this long.
constexpr auto kSettle = std::chrono::milliseconds(1500);
constexpr double kSavePointGrowthGoal = 1.5;
constexpr double kRestoreKeptGoalMib = 100;
constexpr double kRestorePeakGoalBytesPerFile = 1536;
constexpr double kLargeFileRestorePeakGoalMib = 64;
constexpr int kCloseRestores = 6;
constexpr auto kCloseRestoreGap = std::chrono::seconds(3);

// The `index`-th file of a generated tree, under `root`.
fs::path tree_file(const fs::path& root, std::size_t index) {
    return root / fmt::format("d{:03}", index / 100) / fmt::format("e{:02}", (index / 10) % 10) /
           fmt::format("f{:06}.txt", index);
}

void change_one_file(const fs::path& managed, std::size_t index, int edit) {
    std::ofstream(tree_file(managed, index), std::ios::app | std::ios::binary) << fmt::format("edit {}\n", edit);
}

// Makes a workspace of `files` files; gives its managed copy.
fs::path create_workspace(Connection& page, const Program& program, const fs::path& work, std::string_view id,
                          std::size_t files) {
    const fs::path source = work / fmt::format("{}-source", id);
    tavrins::bench::generate_tree(source, files, files * kFileBytes);
    fs::path managed;
    const double took = tavrins::bench::settled_seconds([&] {
        const auto answer = call(page, program, "workspace_create",
                                 fmt::format(R"({{"workspaceId":"{}","displayName":"{}","sourcePath":{}}})", id, id,
                                             json_text(source.string())));
        const auto* workspace = answer.find("workspace");
        if (workspace == nullptr || workspace->find("managedPath") == nullptr) die("the creation named no copy");
        managed = workspace->find("managedPath")->as_string();
    });
    // The copy is the program's now; the source only takes disk space.
    fs::remove_all(source);
    std::printf("workspace %.*s: %zu files of %zu bytes, created in %.2f s\n", static_cast<int>(id.size()), id.data(),
                files, kFileBytes, took);
    return managed;
}

// Waits until the program has removed the trees its restores replaced (it
// does so after answering), then lets it stand idle.
Memory settled_memory(const Program& program, const fs::path& managed) {
    const fs::path versioning_root = tavrins::versioning::versioning_store_at(managed.parent_path()).versioning_root;
    for (bool pending = true; pending;) {
        pending = false;
        for (const auto& entry : fs::directory_iterator(versioning_root)) {
            if (entry.path().filename().string().starts_with(tavrins::store::kRestoreReplacedPrefix)) pending = true;
        }
        if (pending) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    std::this_thread::sleep_for(kSettle);
    return memory_of(program.pid());
}

std::string times_line(const Samples& samples) {
    return fmt::format("best {:.3f} s, median {:.3f} s, spread {:.3f} s", samples.best(), samples.median(),
                       samples.spread());
}

void save_points_of_a_day(Connection& page, const Program& program, const fs::path& work, std::size_t files,
                          int save_points) {
    std::printf("\n-- %d one-file save points of a %zu-file tree\n", save_points, files);
    const fs::path managed = create_workspace(page, program, work, "day", files);
    const Memory start = settled_memory(program, managed);
    std::printf("idle after creation: %.1f MiB resident, peak %.1f MiB\n", start.resident_mib, start.peak_mib);
    std::printf("%5s %10s %14s %14s %12s\n", "save", "time s", "answered MiB", "settled MiB", "peak MiB");
    Samples times;
    std::vector<double> settled;
    for (int i = 1; i <= save_points; ++i) {
        const std::size_t index = (static_cast<std::size_t>(i) * 7919) % files;
        change_one_file(managed, index, i);
        const double took = tavrins::bench::settled_seconds([&] {
            call(page, program, "versioning_create_save_point",
                 fmt::format(R"({{"workspaceId":"day","label":"Stand {}"}})", i));
        });
        const Memory answered = memory_of(program.pid());
        const Memory idle = settled_memory(program, managed);
        times.values.push_back(took);
        settled.push_back(idle.resident_mib);
        std::printf("%5d %10.3f %14.1f %14.1f %12.1f\n", i, took, answered.resident_mib, idle.resident_mib,
                    idle.peak_mib);
        std::fflush(stdout);
    }
    std::printf("save point times: %s\n", times_line(times).c_str());
    if (settled.size() < 2) return;
    const double ratio = settled.back() / settled[1];
    std::printf(
        "settled resident after the last save point %.1f MiB / after the second %.1f MiB = %.2f (goal <= "
        "%.1f): %s\n",
        settled.back(), settled[1], ratio, kSavePointGrowthGoal, ratio <= kSavePointGrowthGoal ? "met" : "MISSED");
}

void restores_of_a_large_tree(Connection& page, const Program& program, const fs::path& work, std::size_t files) {
    std::printf("\n-- restores of a %zu-file tree\n", files);
    const Memory before_creation = memory_of(program.pid());
    const fs::path managed = create_workspace(page, program, work, "large", files);
    change_one_file(managed, files / 2, 1);
    const double saved = tavrins::bench::settled_seconds(
        [&] { call(page, program, "versioning_create_save_point", R"({"workspaceId":"large","label":"Changed"})"); });
    std::printf("one-file save point of the large tree: %.3f s\n", saved);
    const Memory before = settled_memory(program, managed);
    std::printf("idle before the first restore: %.1f MiB resident (%.1f before the creation), peak %.1f MiB\n",
                before.resident_mib, before_creation.resident_mib, before.peak_mib);
    Samples times;
    Memory after;
    double worst_peak_per_file = 0;
    const auto restore = [&](std::string_view target) {
        return tavrins::bench::settled_seconds([&] {
            call(page, program, "versioning_restore",
                 fmt::format(R"({{"workspaceId":"large","checkpointId":{}}})", json_text(target)));
        });
    };
    for (const std::string_view target : {"initial", "Changed"}) {
        const Memory idle = memory_of(program.pid());
        reset_peak(program.pid());
        const double took = restore(target);
        const Memory answered = memory_of(program.pid());
        after = settled_memory(program, managed);
        times.values.push_back(took);
        const double per_file = (answered.peak_mib - idle.resident_mib) * 1024 * 1024 / static_cast<double>(files);
        worst_peak_per_file = std::max(worst_peak_per_file, per_file);
        std::printf(
            "restore of %-8.*s %8.3f s   answered %8.1f MiB   settled %8.1f MiB   its peak %8.1f MiB (%6.0f bytes a "
            "file above idle)\n",
            static_cast<int>(target.size()), target.data(), took, answered.resident_mib, after.resident_mib,
            answered.peak_mib, per_file);
        std::fflush(stdout);
    }
    std::printf("restore times: %s\n", times_line(times).c_str());
    std::printf("a restore's peak above idle: %.0f bytes a file (goal <= %.0f): %s\n", worst_peak_per_file,
                kRestorePeakGoalBytesPerFile, worst_peak_per_file <= kRestorePeakGoalBytesPerFile ? "met" : "MISSED");
    const double kept = after.resident_mib - before.resident_mib;
    std::printf("idle after the restores %.1f MiB - before %.1f MiB = %.1f MiB kept (goal <= %.0f): %s\n",
                after.resident_mib, before.resident_mib, kept, kRestoreKeptGoalMib,
                kept <= kRestoreKeptGoalMib ? "met" : "MISSED");

    std::printf("\n-- %d restores of the %zu-file tree, each %lld s after the one before answered\n", kCloseRestores,
                files, static_cast<long long>(kCloseRestoreGap.count()));
    Samples close_times;
    std::vector<double> resident;
    for (int i = 0; i < kCloseRestores; ++i) {
        const std::string_view target = i % 2 == 0 ? "initial" : "Changed";
        close_times.values.push_back(restore(target));
        const Memory answered = memory_of(program.pid());
        std::this_thread::sleep_for(kCloseRestoreGap);
        const Memory later = memory_of(program.pid());
        resident.push_back(later.resident_mib);
        std::printf("restore %d of %-8.*s %8.3f s   answered %8.1f MiB   %lld s later %8.1f MiB   peak %8.1f MiB\n",
                    i + 1, static_cast<int>(target.size()), target.data(), close_times.values.back(),
                    answered.resident_mib, static_cast<long long>(kCloseRestoreGap.count()), later.resident_mib,
                    later.peak_mib);
        std::fflush(stdout);
    }
    std::printf("close restore times: %s\n", times_line(close_times).c_str());
    const double most = *std::max_element(resident.begin(), resident.end());
    const double grown = most - resident.front();
    std::printf("most resident after one %.1f MiB - after the first %.1f MiB = %.1f MiB grown (goal <= %.0f): %s\n",
                most, resident.front(), grown, kRestoreKeptGoalMib, grown <= kRestoreKeptGoalMib ? "met" : "MISSED");
}

void restores_of_one_large_file(Connection& page, const Program& program, const fs::path& work, std::size_t mib) {
    constexpr std::size_t kSmallFiles = 100;
    constexpr int kRestores = 4;
    std::printf("\n-- restores of a tree of one %zu MiB file and %zu small ones\n", mib, kSmallFiles);
    const fs::path source = work / "large-file-source";
    tavrins::bench::generate_tree(source, kSmallFiles, kSmallFiles * kFileBytes);
    {
        // Bytes that differ from block to block, written a MiB at a time.
        std::ofstream big(source / "large.bin", std::ios::binary);
        std::string block(std::size_t{1} << 20, '\0');
        for (std::size_t m = 0; m < mib; ++m) {
            for (std::size_t at = 0; at < block.size(); at += 64) block[at] = static_cast<char>(m + at / 64);
            big.write(block.data(), static_cast<std::streamsize>(block.size()));
        }
        if (!big.flush()) die("cannot write the large file");
    }
    fs::path managed;
    const double created = tavrins::bench::settled_seconds([&] {
        const auto answer = call(page, program, "workspace_create",
                                 fmt::format(R"({{"workspaceId":"bigfile","displayName":"bigfile","sourcePath":{}}})",
                                             json_text(source.string())));
        managed = answer.find("workspace")->find("managedPath")->as_string();
    });
    fs::remove_all(source);
    {
        std::fstream big(managed / "large.bin", std::ios::in | std::ios::out | std::ios::binary);
        big.seekp(static_cast<std::streamoff>(mib * 1024 * 1024 / 2));
        big.put('!');
        if (!big.flush()) die("cannot change the large file");
    }
    const double saved = tavrins::bench::settled_seconds(
        [&] { call(page, program, "versioning_create_save_point", R"({"workspaceId":"bigfile","label":"Changed"})"); });
    std::printf("created in %.2f s, one-byte save point in %.2f s\n", created, saved);
    Samples times;
    double worst = 0;
    for (int i = 0; i < kRestores; ++i) {
        const std::string_view target = i % 2 == 0 ? "initial" : "Changed";
        const Memory idle = settled_memory(program, managed);
        reset_peak(program.pid());
        const double took = tavrins::bench::settled_seconds([&] {
            call(page, program, "versioning_restore",
                 fmt::format(R"({{"workspaceId":"bigfile","checkpointId":{}}})", json_text(target)));
        });
        const Memory answered = memory_of(program.pid());
        const double above = answered.peak_mib - idle.resident_mib;
        worst = std::max(worst, above);
        times.values.push_back(took);
        std::printf("restore of %-8.*s %8.3f s   idle %8.1f MiB   its peak %8.1f MiB (%.1f MiB above idle)\n",
                    static_cast<int>(target.size()), target.data(), took, idle.resident_mib, answered.peak_mib, above);
        std::fflush(stdout);
    }
    std::printf("restore times: %s\n", times_line(times).c_str());
    std::printf("a restore's peak above idle with one %zu MiB file: %.1f MiB (goal <= %.0f): %s\n", mib, worst,
                kLargeFileRestorePeakGoalMib, worst <= kLargeFileRestorePeakGoalMib ? "met" : "MISSED");
}

std::size_t count_argument(int argc, char** argv, int at, std::size_t fallback) {
    if (argc <= at) return fallback;
    const long value = std::strtol(argv[at], nullptr, 10);
    if (value < 0) die(fmt::format("not a count: {}", argv[at]));
    return static_cast<std::size_t>(value);
}

}  // namespace

int main(int argc, char** argv) {
    const std::size_t save_files = count_argument(argc, argv, 1, 50000);
    const auto save_points = static_cast<int>(count_argument(argc, argv, 2, 50));
    const std::size_t restore_files = count_argument(argc, argv, 3, 200000);
    const fs::path binary = argc > 4 ? fs::path(argv[4]) : fs::path(TAVRINS_BIN);
    const std::size_t large_file_mib = count_argument(argc, argv, 5, 2048);

    // TMPDIR may name a faster file system: removing a tree is a part of
    // every restore, and on one that discards each freed block it takes
    // milliseconds a file.
    const char* tmpdir = std::getenv("TMPDIR");
    std::string pattern = fmt::format("{}/tavrins-bench-memory-XXXXXX", tmpdir != nullptr ? tmpdir : "/tmp");
    if (::mkdtemp(pattern.data()) == nullptr) die("mkdtemp");
    const fs::path home = pattern;
    fs::create_directories(home / "home");
    fs::create_directories(home / "projects");
    std::printf("program %s, work in %s; load average %s\n", binary.c_str(), home.c_str(),
                tavrins::bench::load_average().c_str());
    {
        Program program(binary, home);
        Connection page(program.port());
        std::printf("idle at start: %.1f MiB resident\n", memory_of(program.pid()).resident_mib);
        if (save_files > 0 && save_points > 0)
            save_points_of_a_day(page, program, home / "projects", save_files, save_points);
        if (restore_files > 0) restores_of_a_large_tree(page, program, home / "projects", restore_files);
        if (large_file_mib > 0) restores_of_one_large_file(page, program, home / "projects", large_file_mib);
    }
    tavrins::bench::remove_work(home);
    return 0;
}
