// Workspace creation, save points, an apply, a diff and a restore, each
// through the calls its command makes, beside a peer doing the same work on
// the same tree in the same run.
//
//   bench_workspace_versioning [files] [megabytes]    (default 20000 files, 500 MB)
//
// Prints one line per operation with both times and the ratio (ours / peer),
// and the versioning store's size on disk after each step.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "bench_support.hpp"
#include "review_packet/apply.hpp"
#include "runtime/app_runtime.hpp"
#include "runtime/ipc_error/os.hpp"
#include "runtime/ipc_error/versioning.hpp"
#include "staged_packet.hpp"
#include "tavrins/platform/clock.hpp"
#include "tavrins/versioning/store.hpp"
#include "tavrins/wire/codec.hpp"
#include "versioning/commands.hpp"
#include "versioning_trees.hpp"
#include "workspace/create.hpp"

namespace fs = std::filesystem;
using namespace tavrins;

namespace {

using bench::die;
using bench::disk_bytes;
using bench::DiskUse;
using bench::generate_tree;
using bench::git;
using bench::HashPeer;
using bench::run;
using bench::seconds;
using bench::touch_files;

// A target of 0 marks a line printed for comparison only.
void report(std::string_view what, double ours, double peer, std::string_view peer_name, double target) {
    // A peer time of zero prints a ratio of 0.00 instead of dividing by it. The views are copied
    // into strings because %s needs a terminating zero, which a string_view does not promise.
    std::printf("%-40s ours %7.3f s   %-40s %7.3f s   ratio %5.2f", std::string(what).c_str(), ours,
                std::string(peer_name).c_str(), peer, peer > 0 ? ours / peer : 0.0);
    // The goal is only printed beside the ratio. A missed one changes neither the output's wording
    // nor the exit code.
    if (target > 0) {
        std::printf(" (goal <= %.1f)\n", target);
    } else {
        std::printf(" (for comparison)\n");
    }
}

}  // namespace

// Runs the steps in a fixed order on one managed tree and one git peer. Each step builds on the
// state the last one left, and changes made to the managed tree are repeated in the peer up to the
// diff, so moving or dropping a step changes what later ones compare.
int main(int argc, char** argv) {
    const std::size_t files = argc > 1 ? std::stoul(argv[1]) : 20000;
    const std::size_t megabytes = argc > 2 ? std::stoul(argv[2]) : 500;
    const bench::TempFolder folder("versioning");
    const fs::path& work = folder.path();
    std::printf("tree: %zu files, %zu MB, in %s\n", files, megabytes, work.c_str());
    // The size is passed in units of 1024 * 1024 bytes, so 500 asks for 524,288,000 bytes.
    generate_tree(work / "source", files, megabytes * 1024 * 1024);

    auto built = runtime::initialize_app_runtime(work / "store");
    if (!built) die(built.error().message);
    // The reference points into the object that `built` holds, so `built` has to stay in scope
    // until the last call on `runtime`.
    runtime::AppRuntime& runtime = **built;
    std::vector<std::pair<std::string, DiskUse>> sizes;
    fs::path versioning_root;
    // Reads `versioning_root` by reference at each call, so it may first be called once creation
    // has set that path. It is called between the timed steps, so that measuring the disk adds to
    // none of their times.
    const auto note_size = [&](std::string after) {
        sizes.emplace_back(std::move(after), disk_bytes(versioning_root));
    };

    // Creation: the managed copy and its first snapshot.
    wire::CommandResult<runtime::WorkspaceRecord> record;
    const double create = seconds([&] {
        record = app::workspace::create_managed_workspace(runtime,
                                                          {"bench", "Bench", work / "source", work / "source", false});
    });
    if (!record) die(record.error().message);
    const fs::path managed = record->managed_path;
    versioning_root = versioning::versioning_store_at(managed.parent_path()).versioning_root;
    note_size("creation");
    const fs::path peer = work / "peer";
    // `cp -a` makes the peer folder itself. Were it there already, the copy would land in a
    // subfolder of it and the git calls would run one level too high.
    const double cp_create = seconds([&] { run({"cp", "-a", (work / "source").string(), peer.string()}); });
    report("workspace creation", create, cp_create, "cp -a", 1.2);
    // The repository and its first commit are made untimed, so the commits timed later record only
    // what changed since.
    run(git(peer, {"init", "-q"}));
    run(git(peer, {"add", "-A"}));
    run(git(peer, {"commit", "-q", "-m", "first"}));

    const auto save_point = [&](std::string label) {
        auto made = app::versioning::versioning_create_save_point(runtime, {"bench", std::move(label)});
        if (!made) die(made.error().message);
    };
    const auto git_commit = [&](std::string_view message, bool allow_empty) {
        // Times the add and the commit together; callers that only need the peer kept in step
        // ignore the result. Git refuses a commit with nothing staged, hence the flag for the
        // unchanged tree.
        return seconds([&] {
            run(git(peer, {"add", "-A"}));
            std::vector<std::string> args{"commit", "-q", "-m", std::string(message)};
            if (allow_empty) args.push_back("--allow-empty");
            run(git(peer, args));
        });
    };

    const double unchanged = seconds([&] { save_point("unchanged"); });
    const double git_unchanged = git_commit("unchanged", true);
    note_size("save point, tree unchanged");
    report("save point, tree unchanged", unchanged, git_unchanged, "git add -A && git commit --allow-empty", 1.0);

    // The hash peer is made after this change, and the same one is timed again beside both
    // applies.
    touch_files(managed, 1, 1);
    touch_files(peer, 1, 1);
    const HashPeer sha1 = HashPeer::of(managed, work / "tree-bytes");
    const double one = seconds([&] { save_point("one file"); });
    const double hash_one = sha1.seconds();
    const double git_one = git_commit("one file", false);
    note_size("save point after a one-file change");
    report("save point after a one-file change", one, hash_one, "openssl sha1 of the tree's bytes", 1.5);
    report("  (beside git)", one, git_one, "git add -A && git commit", 0);

    // An apply of a packet that adds one file, staged on the current checkpoint.
    int packets = 0;
    // Only the apply is timed; staging the packet and bringing the peer up to date stay outside.
    // The counter rises first, so the two calls use 1 and 2, and the peer gets added-1.txt and
    // then added-2.txt.
    const auto apply_new_file = [&] {
        const std::string id = bench::stage_one_new_file(runtime, "bench", ++packets);
        const std::string relative = fmt::format("added-{}.txt", packets);
        const double took = seconds([&] {
            auto applied = app::review_packet::apply_review_packet(runtime, id, {});
            if (!applied) die(applied.error().message);
        });
        // The temporary stream closes at the end of this statement, so the file is complete before
        // git adds it.
        std::ofstream(peer / relative, std::ios::binary) << "applied";
        git_commit("apply", false);
        return took;
    };
    const double apply = apply_new_file();
    note_size("apply of a one-file packet");
    report("apply of a one-new-file packet", apply, sha1.seconds(), "openssl sha1 of the tree's bytes", 2.0);

    // The last argument is 200 for 20000 files. Below 100 files the division gives 0, which is
    // raised to 1.
    touch_files(managed, 100, std::max<std::size_t>(1, files / 100));
    touch_files(peer, 100, std::max<std::size_t>(1, files / 100));
    save_point("hundred files");
    git_commit("hundred files", false);
    note_size("save point after 100 changed files");
    // The command and its answer as the front door writes it.
    std::size_t changed = 0;
    std::size_t answer_bytes = 0;
    const double diff = seconds([&] {
        auto answer = app::versioning::versioning_diff(runtime, {"bench", "one file", "hundred files"});
        if (!answer) die(answer.error().message);
        changed = answer->changed_paths.size();
        std::string written;
        wire::append_json(written, *answer);
        answer_bytes = written.size();
    });
    // The peer's commits are first, unchanged, one file, apply, hundred files, so HEAD~2 is "one
    // file", matching the labels compared above. Another commit in between would shift it. Both
    // diffs therefore span the apply as well.
    const double git_diff = seconds([&] { bench::run_into_null(git(peer, {"diff", "--text", "HEAD~2", "HEAD"})); });
    report(fmt::format("diff of two checkpoints, {} files", changed), diff, git_diff, "git diff --text A B", 2.0);
    std::printf("  (answer %zu bytes)\n", answer_bytes);

    // Goes back past the one-file change, the apply and the hundred changed files. The save point
    // was taken before any edit, so a copy of `source` is the matching work for the peer.
    const double restore = seconds([&] {
        auto restored = app::versioning::versioning_restore(runtime, {"bench", "unchanged"});
        if (!restored) die(restored.error().message);
    });
    // The replaced tree goes after the call; the peer's copy and the next
    // apply are timed once it is gone.
    const double removal = seconds([&] { runtime.tree_removal.wait_idle(); });
    note_size("restore to a save point");
    const double cp_restore = seconds([&] {
        run({"cp", "-a", (work / "source").string(), (work / "peer-restore").string()});
    });
    report("restore to a save point", restore, cp_restore, "cp -a", 1.2);
    std::printf("  (replaced tree removed in the background, %.3f s more)\n", removal);
    const double apply_after_restore = apply_new_file();
    report("apply of a one-new-file packet after it", apply_after_restore, sha1.seconds(),
           "openssl sha1 of the tree's bytes", 2.0);

    std::printf("versioning store on disk (tree %zu MB):\n", megabytes);
    DiskUse previous;
    // Each increase is against the entry before it, so the order in which the sizes were noted
    // matters.
    for (const auto& [after, use] : sizes) {
        // Here a MB is 1e6 bytes. Taking the smaller of both sizes keeps the increase from falling
        // below zero: a store going from 700 to 650 shows +0.0.
        std::printf("  after %-40s %9.1f MB  (+%.1f MB, of which folders +%.1f MB)\n", after.c_str(),
                    static_cast<double>(use.total) / 1e6,
                    static_cast<double>(use.total - std::min(use.total, previous.total)) / 1e6,
                    static_cast<double>(use.folders - std::min(use.folders, previous.folders)) / 1e6);
        previous = use;
    }

    return 0;
}
