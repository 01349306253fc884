// The import's ZIP reader against Info-ZIP's unzip on the same stored
// archive (about 200 MB in 2,000 members, one of them a nested archive), on
// the same file system in the same run.
//
//   bench_import_zip [members] [megabytes]    (default 2000 members, 200 MB)
//
// Prints both times (best of three) and the ratio (ours / unzip).
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "bench_support.hpp"

#include "ra_micro_import/folder_walk.hpp"
#include "ra_micro_import/zip_reader.hpp"
#include "tavrins/platform/process.hpp"

namespace fs = std::filesystem;
using namespace tavrins;

namespace {

using bench::die;
using bench::seconds;

// Runs `argv` with `in` as its working directory by going through `env -C`, so this process never
// changes its own. A program that cannot start and one that exits with a failure both end the
// benchmark, so no time is taken from a failed step.
void run(const std::vector<std::string>& argv, const fs::path& in) {
    std::vector<std::string> with_dir{"env", "-C", in.string()};
    with_dir.insert(with_dir.end(), argv.begin(), argv.end());
    auto out = platform::run_process(with_dir, platform::current_environment());
    if (!out) die(out.error().text());
    if (!out->succeeded()) die(fmt::format("{} failed: {}", argv[0], out->stderr_bytes));
}

// The close is checked as well as the write, because buffered bytes may reach the file only then
// and a full disk would show up there.
void write_bytes(const fs::path& path, const std::string& bytes) {
    fs::create_directories(path.parent_path());
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr || std::fwrite(bytes.data(), 1, bytes.size(), file) != bytes.size() || std::fclose(file) != 0)
        die("cannot write " + path.string());
}

// Runs `prepare` before each round and leaves it out of the time. The smallest of the three times
// is kept, as the round least disturbed by other work on the machine.
double best_of_three(const std::function<void()>& prepare, const std::function<void()>& work) {
    double best = 1e300;
    for (int i = 0; i < 3; ++i) {
        prepare();
        best = std::min(best, seconds(work));
    }
    return best;
}

}  // namespace

int main(int argc, char** argv) {
    const int members = argc > 1 ? std::atoi(argv[1]) : 2000;
    const long megabytes = argc > 2 ? std::atol(argv[2]) : 200;
    if (members < 20 || megabytes < 1) die("usage: bench_import_zip [members >= 20] [megabytes >= 1]");

    const bench::TempFolder folder("zip");
    const fs::path& work = folder.path();

    // Documents of random bytes; ten of them go into the nested archive.
    const std::size_t file_bytes = static_cast<std::size_t>(megabytes) * 1'000'000 / static_cast<std::size_t>(members);
    // The fixed seed gives the same documents in every run with the same arguments.
    std::mt19937_64 random(7);
    std::string bytes(file_bytes, '\0');
    const auto fill = [&] {
        for (auto& c : bytes) c = static_cast<char>(random());
    };
    const fs::path tree = work / "tree";
    const fs::path nested = work / "nested";
    for (int i = 0; i < 10; ++i) {
        fill();
        write_bytes(nested / fmt::format("anlage-{:02}.pdf", i), bytes);
    }
    fs::create_directories(tree / "Akte");
    // `-0` stores without compressing, and zipping "." from inside the folder keeps the member
    // names relative.
    run({"zip", "-q", "-0", "-r", (tree / "Akte" / "anlagen.zip").string(), "."}, nested);
    // Eleven members are already spoken for: the ten nested documents and the archive that holds
    // them. With 2000 members this writes 1989 documents of 100,000 bytes each.
    for (int i = 0; i < members - 11; ++i) {
        fill();
        write_bytes(tree / "Akte" / fmt::format("dokument-{:04}.pdf", i), bytes);
    }
    const fs::path archive = work / "export.zip";
    run({"zip", "-q", "-0", "-r", archive.string(), "."}, tree);

    const fs::path ours_out = work / "staging";
    const fs::path peer_out = work / "unzipped";
    // The returned closure copies `folder`, since the parameter is gone by the time it runs. The
    // `sync` puts earlier writes on the disk so that they do not slow the timed step that follows.
    const auto fresh = [](const fs::path& folder) {
        return [folder] {
            fs::remove_all(folder);
            fs::create_directory(folder);
            run({"sync"}, folder);
        };
    };
    std::size_t entries = 0;
    const double ours = best_of_three(fresh(ours_out), [&] {
        auto opened = app::ra_micro_import::open_import_zip_file(archive);
        if (!opened) die("open the archive");
        app::ra_micro_import::ImportReport report;
        // Built on the raw handle that `opened` still owns, so `opened` has to outlive it.
        const app::ra_micro_import::ArchiveBytes bytes(opened->file.get(), opened->size, "read RA-Micro ZIP",
                                                       opened->name);
        if (!app::ra_micro_import::read_import_zip(bytes, "", ours_out, report)) die("import reader refused");
        entries = report.entries.size();
    });
    const double peer = best_of_three(fresh(peer_out), [&] {
        // This time includes starting `env` and `unzip`, whereas our reader runs inside this
        // process.
        run({"unzip", "-qq", "-o", archive.string(), "-d", peer_out.string()}, work);
    });

    // A ratio below 1 means our reader was faster.
    std::printf("import zip (%zu entries, %.0f MB): ours %.3f s, unzip -qq -o %.3f s, ratio %.2f\n", entries,
                static_cast<double>(fs::file_size(archive)) / 1e6, ours, peer, ours / peer);
    return 0;
}
