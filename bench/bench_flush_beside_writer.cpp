// A call waits for its own writes, not for what another program left
// unwritten on the same file system. A one-file save point, an apply, a
// restore and a workspace creation are each timed through the serve front
// door twice: on a quiet disk (every earlier write on the disk first), and
// right after another process wrote 1,500 MB to the same file system without
// flushing it (as a download, a backup or a copy does). Beside them git,
// with every flush it can make (core.fsync=all), commits a one-file change
// the same two ways. Each line gives both times and their ratio; the goal is
// that the one-file save point stays within 2x of its quiet time.
//
//   bench_flush_beside_writer [files] [megabytes] [other program's MB]
//                                           (default 5000 files, 125 MB, 1500)
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "bench_support.hpp"
#include "served_door.hpp"
#include "versioning_trees.hpp"

namespace fs = std::filesystem;
using namespace tavrins;

namespace {

using bench::die;
using bench::json_text;
using bench::Samples;
using bench::seconds;
using bench::settled_seconds;

constexpr int kRuns = 3;
constexpr std::string_view kWorkspace = "bench-0";

// Leaves `megabytes` of another program's bytes unwritten in the page cache
// of the file system that holds `folder`: written, never flushed.
void leave_unwritten(const fs::path& folder, std::size_t megabytes) {
    bench::run({"dd", "if=/dev/zero", fmt::format("of={}", (folder / "other-program.bin").string()), "bs=1M",
                fmt::format("count={}", megabytes), "status=none"});
}

// Removes what leave_unwritten wrote and puts the rest on the disk, so the
// next quiet step starts quiet.
void clear_unwritten(const fs::path& folder) {
    fs::remove(folder / "other-program.bin");
    bench::run({"sync"});
}

struct Line {
    std::string what;
    Samples quiet;
    Samples loaded;
};

void print(const Line& line, double goal) {
    const double ratio = line.loaded.best() / line.quiet.best();
    std::printf("%-44s quiet %7.3f s (median %7.3f)   beside the writer %7.3f s (median %7.3f)   x%5.2f",
                line.what.c_str(), line.quiet.best(), line.quiet.median(), line.loaded.best(), line.loaded.median(),
                ratio);
    if (goal > 0) std::printf(" (goal <= %.1f): %s", goal, ratio <= goal ? "met" : "MISSED");
    std::printf("\n");
}

}  // namespace

int main(int argc, char** argv) {
    const std::size_t files = argc > 1 ? std::stoul(argv[1]) : 5000;
    const std::size_t megabytes = argc > 2 ? std::stoul(argv[2]) : 125;
    const std::size_t other_megabytes = argc > 3 ? std::stoul(argv[3]) : 1500;
    const bench::TempFolder folder("flush-beside-writer");
    const fs::path& work = folder.path();
    std::printf("%zu files, %zu MB, in %s; another program leaves %zu MB unwritten there; load average %s\n", files,
                megabytes, work.c_str(), other_megabytes, bench::load_average().c_str());
    const fs::path source = work / "source";
    bench::generate_tree(source, files, megabytes * 1024 * 1024, bench::TreeContent::Text);

    auto built = runtime::initialize_app_runtime(work / "store");
    if (!built) die(built.error().message);
    const std::shared_ptr<runtime::AppRuntime> runtime = *built;
    bench::ServedProgram program(runtime);
    bench::Connection page(program.port());
    const auto call = [&](std::string_view command, const std::string& req) {
        return bench::call(page, program, command, req).first;
    };
    // One timed step of each kind: quiet, or right after the writer.
    const auto both = [&](Line& line, const std::function<void()>& prepare, const std::function<void()>& step) {
        prepare();
        line.quiet.values.push_back(settled_seconds(step));
        prepare();
        bench::run({"sync"});
        leave_unwritten(work, other_megabytes);
        line.loaded.values.push_back(seconds(step));
        clear_unwritten(work);
    };

    // Creation, a new workspace each time; the first is the one the rest works on.
    Line create{"workspace creation"};
    fs::path managed;
    int created = 0;
    for (int i = 0; i < kRuns; ++i) {
        both(
            create, [] {},
            [&] {
                const int n = created++;
                const std::string answer =
                    call("workspace_create",
                         fmt::format(R"({{"workspaceId":"bench-{}","displayName":"Bench {}","sourcePath":{}}})", n, n,
                                     json_text(source.string())));
                if (n == 0) managed = bench::parsed(answer).find("workspace")->find("managedPath")->as_string();
            });
    }
    const auto save_point = [&](const std::string& label) {
        call("versioning_create_save_point",
             fmt::format(R"({{"workspaceId":"{}","label":{}}})", kWorkspace, json_text(label)));
    };
    save_point("first");

    // A one-file save point, beside git's commit of a one-file change.
    const fs::path peer = work / "peer";
    bench::run({"cp", "-a", source.string(), peer.string()});
    bench::run(bench::git(peer, {"init", "-q"}));
    bench::run(bench::git(peer, {"add", "-A"}));
    bench::run(bench::git(peer, {"commit", "-q", "-m", "first"}));
    Line one{"save point after a one-file change"};
    Line git_one{"git commit of a one-file change (core.fsync=all)"};
    int labels = 0;
    for (int i = 0; i < kRuns; ++i) {
        both(
            one, [&] { bench::touch_files(managed, 1, 1); }, [&] { save_point(fmt::format("one file {}", labels++)); });
        both(
            git_one, [&] { bench::touch_files(peer, 1, 1); },
            [&] {
                bench::run(bench::git(peer, {"-c", "core.fsync=all", "-c", "core.fsyncMethod=fsync", "add", "-A"}));
                bench::run(bench::git(
                    peer, {"-c", "core.fsync=all", "-c", "core.fsyncMethod=fsync", "commit", "-q", "-m", "one file"}));
            });
    }

    // Restores to the first save point, and an apply of a packet that adds
    // one file, each once the replaced tree is gone.
    const fs::path versioning_root = versioning::versioning_store_at(managed.parent_path()).versioning_root;
    Line restore{"restore to a save point"};
    Line apply{"apply of a one-new-file packet"};
    int packets = 0;
    for (int i = 0; i < kRuns; ++i) {
        both(
            restore,
            [&] {
                bench::touch_files(managed, 1, 1);
                bench::await_replaced_tree_removal(versioning_root);
            },
            [&] {
                call("versioning_restore", fmt::format(R"({{"workspaceId":"{}","checkpointId":"first"}})", kWorkspace));
            });
        std::string packet;
        both(
            apply,
            [&] {
                bench::await_replaced_tree_removal(versioning_root);
                packet = bench::stage_one_new_file(*runtime, kWorkspace, packets++);
            },
            [&] { call("review_packet_apply", fmt::format(R"({{"packetId":"{}","groupIds":[]}})", packet)); });
    }

    std::printf("\n");
    print(one, 2.0);
    print(git_one, 0);
    print(apply, 0);
    print(restore, 0);
    print(create, 0);
    std::printf("ours against git, beside the writer: one-file save point %.2fx of git's commit\n",
                one.loaded.best() / git_one.loaded.best());
    std::printf("load average at the end %s\n", bench::load_average().c_str());
    return 0;
}
