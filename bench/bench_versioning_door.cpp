// Workspace creation, save points, a diff, a restore and an apply as the page
// gets them: each call sent over the serve front door on one kept-alive
// connection and its whole answer read, beside a peer doing the same work on
// the same tree in the same run. The door is the program's own (command
// table, task runtime, page bridge, serve front door, as `tavrins --serve`
// puts them together), in this process, so that the benchmark can stage the
// packets it applies in the store the door serves.
//
//   bench_versioning_door [files] [megabytes]    (default 20000 files, 500 MB)
//
// Two trees of that size are measured one after the other: one of text
// files, and one whose files are each half random bytes and half text, as
// documents and scans beside the text; the last lines give every ratio of
// both. Each side runs three times. A line gives each side's best, median and
// spread (slowest less fastest) and the ratio of the bests against its goal;
// the lines of the one-file save point and of the diff are followed by their
// parts measured in this process. Every timed step starts once the writes of
// the steps before it are on disk.
//
// The program answers only once what a call wrote is on the disk, so two
// anchors that flush too are run beside the others: `cp -a` followed by
// `sync` for creation and restore, and git's commit with every flush it can
// make (core.fsync=all) for a save point of an unchanged tree.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "bench_support.hpp"
#include "runtime/app_runtime.hpp"
#include "serve_client.hpp"
#include "served_door.hpp"
#include "tavrins/versioning/file_tree.hpp"
#include "tavrins/versioning/store.hpp"
#include "tavrins/versioning/tree_removal.hpp"
#include "tavrins/wire/codec.hpp"
#include "versioning/commands.hpp"
#include "versioning_trees.hpp"

namespace fs = std::filesystem;
using namespace tavrins;

namespace {

using bench::await_replaced_tree_removal;
using bench::call;
using bench::die;
using bench::json_text;
using bench::load_average;
using bench::parsed;
using bench::Samples;
using bench::seconds;
using bench::ServedProgram;
using bench::settled_seconds;
using bench::stage_one_new_file;

constexpr int kRuns = 3;
constexpr std::string_view kWorkspace = "bench-0";

// One goal's ratio, kept for the lines that end the run.
struct Ratio {
    std::string tree;
    std::string what;
    double ratio = 0;
    double goal = 0;
};

// Both sides' bests, medians and spreads, and the ratio of the bests against
// `goal`, which is also kept in `ratios`.
void report(std::vector<Ratio>& ratios, std::string_view tree, std::string_view what, const Samples& ours,
            const Samples& peer, std::string_view peer_name, double goal) {
    const double ratio = ours.best() / peer.best();
    std::printf("%s\n  ours %7.3f s (median %7.3f, spread %6.3f)   %s %7.3f s (median %7.3f, spread %6.3f)\n",
                std::string(what).c_str(), ours.best(), ours.median(), ours.spread(), std::string(peer_name).c_str(),
                peer.best(), peer.median(), peer.spread());
    std::printf("  ratio %5.2f (goal <= %.1f): %s\n", ratio, goal, ratio <= goal ? "met" : "MISSED");
    ratios.push_back({std::string(tree), std::string(what), ratio, goal});
}

// A part of an operation, measured in this process, beside the peer's best.
void report_part(std::string_view what, const Samples& part, const Samples& peer) {
    std::printf("    %-44s %7.3f s (median %7.3f)   %5.2f of the peer\n", std::string(what).c_str(), part.best(),
                part.median(), part.best() / peer.best());
}

// `cp -a` of `source` to `copy` and then `sync`, as one timed step: the
// peer of a call that answers once its copy is on the disk.
std::function<void()> copy_and_sync(const fs::path& source, const fs::path& copy) {
    return [source, copy] {
        bench::run({"cp", "-a", source.string(), copy.string()});
        bench::run({"sync"});
    };
}

// Removes a tree's folder, gigabytes of it, before the next is made. The
// program may still be removing replaced trees inside it, and an entry that
// vanishes under the walk ends it early, so it walks again.
void remove_folder(const fs::path& folder) {
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::error_code ec;
        fs::remove_all(folder, ec);
        if (!fs::exists(folder, ec)) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    die(fmt::format("cannot remove {}", folder.string()));
}

// Every step on one tree, in a folder of its own under `work` with a store
// and a door of its own; the ratios go to `ratios` under `tree`.
void bench_tree(const fs::path& work, std::string_view tree, bench::TreeContent content, std::size_t files,
                std::size_t megabytes, std::vector<Ratio>& ratios) {
    std::printf("\n%.*s tree: %zu files, %zu MB, in %s; load average %s\n", static_cast<int>(tree.size()), tree.data(),
                files, megabytes, work.c_str(), load_average().c_str());
    const fs::path source = work / "source";
    bench::generate_tree(source, files, megabytes * 1024 * 1024, content);

    auto built = runtime::initialize_app_runtime(work / "store");
    if (!built) die(built.error().message);
    const std::shared_ptr<runtime::AppRuntime> runtime = *built;
    ServedProgram program(runtime);
    bench::Connection page(program.port());
    // Also how long the answer took to arrive once its first bytes had.
    double receiving = 0;
    const auto timed_call = [&](std::string_view command, const std::string& req) {
        std::pair<std::string, bench::Clock::time_point> answer;
        const double took = settled_seconds([&] { answer = call(page, program, command, req); });
        receiving = std::chrono::duration<double>(bench::Clock::now() - answer.second).count();
        return std::pair{took, std::move(answer.first)};
    };

    // Creation: the managed copy and its first snapshot, each time of a
    // workspace of its own; the first is the one the rest works on.
    Samples create, cp_create, cp_sync_create;
    fs::path managed;
    const fs::path peer = work / "peer";
    for (int i = 0; i < kRuns; ++i) {
        auto [took, answer] = timed_call(
            "workspace_create", fmt::format(R"({{"workspaceId":"bench-{}","displayName":"Bench {}","sourcePath":{}}})",
                                            i, i, json_text(source.string())));
        create.values.push_back(took);
        if (i == 0) managed = parsed(answer).find("workspace")->find("managedPath")->as_string();
        const fs::path copy = i == 0 ? peer : work / fmt::format("peer-{}", i);
        cp_create.values.push_back(settled_seconds([&] { bench::run({"cp", "-a", source.string(), copy.string()}); }));
        const fs::path flushed_copy = work / fmt::format("peer-synced-{}", i);
        cp_sync_create.values.push_back(settled_seconds(copy_and_sync(source, flushed_copy)));
        fs::remove_all(flushed_copy);
        if (i > 0) fs::remove_all(copy);
    }
    report(ratios, tree, "workspace creation", create, cp_create, "cp -a", 1.2);
    report(ratios, tree, "workspace creation, against a flushed copy", create, cp_sync_create, "cp -a; sync", 1.2);
    const fs::path versioning_root = versioning::versioning_store_at(managed.parent_path()).versioning_root;
    const auto save_point = [&](std::string_view label) {
        return timed_call("versioning_create_save_point",
                          fmt::format(R"({{"workspaceId":"{}","label":{}}})", kWorkspace, json_text(label)))
            .first;
    };
    const auto git_commit = [&](std::string_view message, std::string_view tag) {
        bench::run(bench::git(peer, {"add", "-A"}));
        bench::run(bench::git(peer, {"commit", "-q", "--allow-empty", "-m", std::string(message)}));
        if (!tag.empty()) bench::run(bench::git(peer, {"tag", std::string(tag)}));
    };
    bench::run(bench::git(peer, {"init", "-q"}));
    git_commit("first", "");
    save_point("unchanged");

    // A save point of the unchanged tree, against git's commit of its
    // unchanged tree with every flush git makes.
    Samples unchanged, git_flushed;
    for (int i = 0; i < kRuns; ++i) {
        unchanged.values.push_back(save_point(fmt::format("unchanged {}", i)));
        git_flushed.values.push_back(settled_seconds([&] {
            bench::run(bench::git(peer, {"-c", "core.fsync=all", "-c", "core.fsyncMethod=fsync", "add", "-A"}));
            bench::run(bench::git(peer, {"-c", "core.fsync=all", "-c", "core.fsyncMethod=fsync", "commit", "-q",
                                         "--allow-empty", "-m", fmt::format("unchanged {}", i)}));
        }));
    }
    report(ratios, tree, "save point of an unchanged tree", unchanged, git_flushed,
           "git add -A; git commit (core.fsync=all)", 1.0);

    // A save point after a one-file change, against the least a tree
    // reference costs.
    const bench::HashPeer sha1 = bench::HashPeer::of(managed, work / "tree-bytes");
    Samples one, hash_one;
    std::string one_file_label;
    for (int i = 0; i < kRuns; ++i) {
        bench::touch_files(managed, 1, 1);
        bench::touch_files(peer, 1, 1);
        one_file_label = fmt::format("one file {}", i);
        one.values.push_back(save_point(one_file_label));
        hash_one.values.push_back(sha1.seconds());
    }
    git_commit("one file", "one-file");
    report(ratios, tree, "save point after a one-file change", one, hash_one, "openssl sha1 of the tree's bytes", 1.3);
    // Its parts: the walk that stats every file against the stat cache, and
    // the walk with the read from the last resume the cache keeps before the
    // changed file, each as the save point makes them; the snapshot is the
    // rest (its links and copies, its digest manifest, the checkpoint and
    // its log line). The peer's tree gets the same change, so that both
    // sides' later trees stay alike.
    const versioning::VersioningStore store = versioning::versioning_store_at(managed.parent_path());
    const auto fingerprint = [&] {
        auto fingerprinted = versioning::fingerprint_source_tree(store, managed);
        if (!fingerprinted) die(fingerprinted.error().message());
    };
    Samples walk, walk_and_hash, snapshot;
    for (int i = 0; i < kRuns; ++i) {
        bench::touch_files(managed, 1, 1);
        walk_and_hash.values.push_back(settled_seconds(fingerprint));
        walk.values.push_back(settled_seconds(fingerprint));
    }
    for (int i = 0; i < kRuns; ++i) bench::touch_files(peer, 1, 1);
    for (const double whole : one.values) snapshot.values.push_back(whole - walk_and_hash.best());
    std::printf("  its parts, in this process:\n");
    report_part("the stat walk (every file vouched for)", walk, hash_one);
    report_part("the walk and the hash from the last resume", walk_and_hash, hash_one);
    report_part("the snapshot and the checkpoint (the rest)", snapshot, hash_one);

    // The diff of 100 changed files, its answer read whole, against git's
    // diff of the same commits written to /dev/null.
    bench::touch_files(managed, 100, std::max<std::size_t>(1, files / 100));
    bench::touch_files(peer, 100, std::max<std::size_t>(1, files / 100));
    save_point("hundred files");
    git_commit("hundred files", "hundred-files");
    const app::versioning::VersioningDiffReq diff_req{std::string(kWorkspace), one_file_label, "hundred files"};
    const std::string diff_args = fmt::format(R"({{"workspaceId":"{}","fromRef":{},"toRef":"hundred files"}})",
                                              kWorkspace, json_text(one_file_label));
    Samples diff, git_diff, command_only, writing, arriving;
    std::string answer;
    for (int i = 0; i < kRuns; ++i) {
        auto [took, text] = timed_call("versioning_diff", diff_args);
        diff.values.push_back(took);
        arriving.values.push_back(receiving);
        answer = std::move(text);
        git_diff.values.push_back(settled_seconds([&] {
            bench::run_into_null(bench::git(peer, {"diff", "--text", "one-file", "hundred-files"}));
        }));
    }
    for (int i = 0; i < kRuns; ++i) {
        wire::CommandResult<app::versioning::VersioningDiffResp> result;
        command_only.values.push_back(seconds([&] { result = app::versioning::versioning_diff(*runtime, diff_req); }));
        if (!result) die(result.error().message);
        std::string written;
        writing.values.push_back(seconds([&] { written = wire::to_json(*result); }));
        if (written != answer) die("the answer in process differs from the one the door gave");
    }
    const wire::Value resp = parsed(answer);
    std::size_t carried = 0;
    for (const auto& file : resp.find("files")->as_array()) {
        const wire::Value& hunk = file.find("hunks")->as_array().front();
        carried += hunk.find("oldText")->as_string().size() + hunk.find("newText")->as_string().size();
    }
    report(ratios, tree, fmt::format("diff of two checkpoints, {} files", resp.find("changedPaths")->as_array().size()),
           diff, git_diff, "git diff --text A B > /dev/null", 1.5);
    std::printf("  answer %zu bytes, carrying %zu bytes of text; its parts, in this process:\n", answer.size(),
                carried);
    report_part("the command (reading and comparing)", command_only, git_diff);
    report_part("writing its answer", writing, git_diff);
    std::printf("  and through the door:\n");
    report_part("from the answer's first bytes to its last", arriving, git_diff);

    // Restores to the first save point, each followed by an apply of a
    // packet that adds one file; both timed once the replaced tree is gone.
    Samples restore, cp_restore, cp_sync_restore, apply, hash_apply;
    for (int i = 0; i < kRuns; ++i) {
        restore.values.push_back(
            timed_call("versioning_restore",
                       fmt::format(R"({{"workspaceId":"{}","checkpointId":"unchanged"}})", kWorkspace))
                .first);
        await_replaced_tree_removal(versioning_root);
        const fs::path copy = work / "peer-restore";
        cp_restore.values.push_back(settled_seconds([&] { bench::run({"cp", "-a", source.string(), copy.string()}); }));
        fs::remove_all(copy);
        cp_sync_restore.values.push_back(settled_seconds(copy_and_sync(source, copy)));
        fs::remove_all(copy);
        const std::string packet = stage_one_new_file(*runtime, kWorkspace, i);
        apply.values.push_back(
            timed_call("review_packet_apply", fmt::format(R"({{"packetId":"{}","groupIds":[]}})", packet)).first);
        hash_apply.values.push_back(sha1.seconds());
    }
    report(ratios, tree, "restore to a save point", restore, cp_restore, "cp -a", 1.2);
    report(ratios, tree, "restore to a save point, against a flushed copy", restore, cp_sync_restore, "cp -a; sync",
           1.2);
    report(ratios, tree, "apply of a one-new-file packet right after it", apply, hash_apply,
           "openssl sha1 of the tree's bytes", 2.0);
}

}  // namespace

int main(int argc, char** argv) {
    const std::size_t files = argc > 1 ? std::stoul(argv[1]) : 20000;
    const std::size_t megabytes = argc > 2 ? std::stoul(argv[2]) : 500;
    const bench::TempFolder folder("door");
    const fs::path& work = folder.path();
    std::vector<Ratio> ratios;
    const std::pair<std::string_view, bench::TreeContent> trees[] = {
        {"text", bench::TreeContent::Text},
        {"half-binary", bench::TreeContent::HalfBinary},
    };
    for (const auto& [tree, content] : trees) {
        const fs::path folder = work / tree;
        fs::create_directories(folder);
        bench_tree(folder, tree, content, files, megabytes, ratios);
        remove_folder(folder);
    }

    std::printf("\nevery ratio (best against best); load average at the end %s\n", load_average().c_str());
    for (const Ratio& r : ratios) {
        std::printf("  %-12s %-46s %5.2f (goal <= %.1f): %s\n", r.tree.c_str(), r.what.c_str(), r.ratio, r.goal,
                    r.ratio <= r.goal ? "met" : "MISSED");
    }
    remove_folder(work);
    return 0;
}
