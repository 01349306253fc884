// Workspace creation, checkpoints and checkpoint diffs against git doing the
// same work on the same tree, measured in one run.
//
//   bench_workspace_versioning [files] [megabytes]    (default 20000 files, 500 MB)
//
// Prints one line per operation with both times and the ratio (ours / peer).
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "bench_support.hpp"

#include "runtime/app_runtime.hpp"
#include "runtime/ipc_error.hpp"
#include "tavrins/platform/clock.hpp"
#include "tavrins/platform/process.hpp"
#include "tavrins/versioning/diff.hpp"
#include "tavrins/versioning/local_checkpoint.hpp"
#include "tavrins/versioning/store.hpp"
#include "workspace/create.hpp"

namespace fs = std::filesystem;
using namespace tavrins;

namespace {

using bench::die;
using bench::seconds;

void run(const std::vector<std::string>& argv, bool differences_expected = false) {
    auto env = platform::current_environment();
    env.push_back("GIT_TERMINAL_PROMPT=0");
    auto out = platform::run_process(argv, env);
    if (!out) die(out.error().text());
    if (out->exit_code != 0 && !(differences_expected && out->exit_code == 1)) {
        die(fmt::format("{} failed: {}", argv[0], out->stderr_bytes));
    }
}

std::vector<std::string> git(const fs::path& dir, std::vector<std::string> args) {
    std::vector<std::string> argv{"git",
                                  "-C",
                                  dir.string(),
                                  "-c",
                                  "user.name=bench",
                                  "-c",
                                  "user.email=bench@localhost",
                                  "-c",
                                  "core.fsmonitor="};
    argv.insert(argv.end(), args.begin(), args.end());
    return argv;
}

// A tree of `files` files in folders of 100, `bytes` in all, with content
// that does not compress away.
void generate_tree(const fs::path& root, std::size_t files, std::size_t bytes) {
    std::mt19937_64 random(42);
    const std::size_t per_file = std::max<std::size_t>(1, bytes / files);
    std::string block(per_file, '\0');
    for (std::size_t i = 0; i < files; ++i) {
        const fs::path dir = root / fmt::format("d{:03}", i / 100) / fmt::format("e{:02}", (i / 10) % 10);
        fs::create_directories(dir);
        for (auto& c : block) c = static_cast<char>('a' + random() % 26);
        std::ofstream(dir / fmt::format("f{:06}.txt", i), std::ios::binary) << block;
    }
}

void touch_files(const fs::path& root, std::size_t count, std::size_t stride) {
    std::size_t seen = 0, changed = 0;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        if (!entry.is_regular_file() || entry.path().string().find("/.") != std::string::npos) continue;
        if (seen++ % stride != 0) continue;
        std::ofstream(entry.path(), std::ios::app | std::ios::binary) << "changed\n";
        if (++changed == count) return;
    }
}

void report(std::string_view what, double ours, double peer, std::string_view peer_name, double target) {
    std::printf("%-44s ours %8.3f s   %-34s %8.3f s   ratio %5.2f (target <= %.1f)\n", std::string(what).c_str(), ours,
                std::string(peer_name).c_str(), peer, peer > 0 ? ours / peer : 0.0, target);
}

}  // namespace

int main(int argc, char** argv) {
    const std::size_t files = argc > 1 ? std::stoul(argv[1]) : 20000;
    const std::size_t megabytes = argc > 2 ? std::stoul(argv[2]) : 500;
    std::string pattern = (fs::temp_directory_path() / "tavrins-bench-XXXXXX").string();
    const fs::path work = mkdtemp(pattern.data());
    std::printf("tree: %zu files, %zu MB, in %s\n", files, megabytes, work.c_str());
    generate_tree(work / "source", files, megabytes * 1024 * 1024);

    auto runtime = runtime::initialize_app_runtime(work / "store");
    if (!runtime) die(runtime.error().message);

    // Creation: copy in plus the first checkpoint and save point.
    std::expected<runtime::WorkspaceRecord, wire::IpcErrorDto> record;
    const double create = seconds([&] {
        record =
            workspace::create_managed_workspace(**runtime, {"bench", "Bench", work / "source", work / "source", false});
    });
    if (!record) die(record.error().message);
    const fs::path peer = work / "peer";
    const double git_create = seconds([&] {
        run({"cp", "-a", (work / "source").string(), peer.string()});
        run(git(peer, {"init", "-q"}));
        run(git(peer, {"add", "-A"}));
        run(git(peer, {"commit", "-q", "-m", "first"}));
    });
    report("create workspace (copy + first checkpoint)", create, git_create, "cp -a + git add -A + commit", 1.5);

    auto store = versioning::open_versioning_store(record->managed_path.parent_path());
    if (!store) die(store.error().message());
    versioning::WorkspaceCheckpointContext context{record->workspace_id, record->managed_path,
                                                   record->initial_checkpoint_id, record->current_checkpoint_id};
    const versioning::UnixMillisClock clock = platform::now_ms;
    const auto checkpoint = [&](std::string_view base) {
        auto made = versioning::create_local_checkpoint(*store, context, base, clock);
        if (!made) die(runtime::into_ipc_error(made.error()).message);
        context.current_checkpoint_id = made->manifest.id;
        return made->manifest.id;
    };

    const double unchanged = seconds([&] { checkpoint("unchanged"); });
    const double git_unchanged = seconds([&] {
        run(git(peer, {"add", "-A"}));
        run(git(peer, {"commit", "-q", "--allow-empty", "-m", "unchanged"}));
    });
    report("checkpoint of an unchanged tree", unchanged, git_unchanged, "git add -A + commit --allow-empty", 1.5);

    touch_files(record->managed_path, 1, 1);
    touch_files(peer, 1, 1);
    const double one = seconds([&] { checkpoint("one-file"); });
    const double git_one = seconds([&] {
        run(git(peer, {"add", "-A"}));
        run(git(peer, {"commit", "-q", "-m", "one file"}));
    });
    report("checkpoint after a one-file change", one, git_one, "git add -A + commit", 1.5);

    run({"cp", "-a", peer.string(), (work / "peer-old").string()});
    touch_files(record->managed_path, 100, std::max<std::size_t>(1, files / 100));
    touch_files(peer, 100, std::max<std::size_t>(1, files / 100));
    const std::string old_id = context.current_checkpoint_id;
    const std::string new_id = checkpoint("hundred-files");
    std::size_t changed = 0;
    const double diff = seconds([&] {
        auto entries = versioning::diff_checkpoints(*store, old_id, new_id);
        if (!entries) die(entries.error().message());
        changed = entries->size();
    });
    const double git_diff = seconds([&] {
        run({"git", "diff", "--no-index", "--stat", (work / "peer-old").string(), peer.string()}, true);
    });
    report(fmt::format("diff of two checkpoints ({} changed files)", changed), diff, git_diff,
           "git diff --no-index --stat", 2.0);

    std::error_code ec;
    fs::remove_all(work, ec);
    return 0;
}
