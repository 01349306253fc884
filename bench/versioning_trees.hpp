// The trees and the peers of the versioning benchmarks: a generated tree of
// many files, edits to it, git and cp run as programs, and the least a tree
// reference costs (one SHA-1 pass over the tree's bytes).
#pragma once

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <random>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "bench_support.hpp"
#include "tavrins/platform/posix.hpp"
#include "tavrins/platform/process.hpp"
#include "tavrins/versioning/file_tree.hpp"

namespace tavrins::bench {

namespace fs = std::filesystem;

// Runs a peer program to its end; its output is kept for a failure's text.
inline void run(const std::vector<std::string>& argv, bool differences_expected = false) {
    auto env = platform::current_environment();
    env.push_back("GIT_TERMINAL_PROMPT=0");
    auto out = platform::run_process(argv, env);
    if (!out) die(out.error().text());
    if (out->exit_code != 0 && !(differences_expected && out->exit_code == 1)) {
        die(fmt::format("{} failed: {}", argv[0], out->stderr_bytes));
    }
}

// Runs a peer program with its standard output going to /dev/null, as a
// program whose output nobody keeps.
inline void run_into_null(const std::vector<std::string>& argv) {
    platform::FileActions actions;
    posix_spawn_file_actions_addopen(actions.get(), STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(actions.get(), STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    auto c_argv = platform::c_strings(argv).value();
    auto env = platform::current_environment();
    env.push_back("GIT_TERMINAL_PROMPT=0");
    auto c_env = platform::c_strings(env).value();
    pid_t pid = 0;
    if (posix_spawnp(&pid, argv[0].c_str(), actions.get(), nullptr, c_argv.data(), c_env.data()) != 0)
        die(fmt::format("cannot start {}", argv[0]));
    int status = 0;
    if (::waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        die(fmt::format("{} failed", argv[0]));
}

inline std::vector<std::string> git(const fs::path& dir, std::vector<std::string> args) {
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

// What the files of a generated tree hold.
enum class TreeContent : std::uint8_t {
    // Letters only, as the text files of a matter.
    Text,
    // A first half of random bytes, as a document or a scan, then letters:
    // the half that is not UTF-8 reaches the page as replacement characters.
    HalfBinary,
};

// A tree of `files` files in folders of 100, `bytes` in all, with content
// that does not compress away.
inline void generate_tree(const fs::path& root, std::size_t files, std::size_t bytes,
                          TreeContent content = TreeContent::Text) {
    std::mt19937_64 random(42);
    const std::size_t per_file = std::max<std::size_t>(1, bytes / files);
    const std::size_t binary = content == TreeContent::HalfBinary ? per_file / 2 : 0;
    std::string block(per_file, '\0');
    for (std::size_t i = 0; i < files; ++i) {
        const fs::path dir = root / fmt::format("d{:03}", i / 100) / fmt::format("e{:02}", (i / 10) % 10);
        fs::create_directories(dir);
        for (std::size_t k = 0; k < per_file; ++k) {
            block[k] = static_cast<char>(k < binary ? random() % 256 : 'a' + random() % 26);
        }
        std::ofstream(dir / fmt::format("f{:06}.txt", i), std::ios::binary) << block;
    }
}

// Removes a work folder that holds stores: their snapshots are read-only,
// so a folder of them is removed once its owner may write it again.
inline void remove_work(const fs::path& home) {
    std::error_code ec;
    fs::remove_all(home, ec);
    if (!ec) return;
    run({"chmod", "-R", "u+w", home.string()});
    fs::remove_all(home, ec);
}

// Appends a line to `count` files, every `stride`-th of the walk.
inline void touch_files(const fs::path& root, std::size_t count, std::size_t stride) {
    std::size_t seen = 0, changed = 0;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        if (!entry.is_regular_file() || entry.path().string().find("/.") != std::string::npos) continue;
        if (seen++ % stride != 0) continue;
        std::ofstream(entry.path(), std::ios::app | std::ios::binary) << "changed\n";
        if (++changed == count) return;
    }
}

// Bytes on disk under `root`, each inode once (hard links share theirs),
// and how much of it is folders.
struct DiskUse {
    std::uintmax_t total = 0;
    std::uintmax_t folders = 0;
};

inline DiskUse disk_bytes(const fs::path& root) {
    std::set<std::pair<dev_t, ino_t>> seen;
    DiskUse use;
    for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
        struct stat st {};
        if (::lstat(it->path().c_str(), &st) != 0 || !seen.insert({st.st_dev, st.st_ino}).second) continue;
        const auto bytes = static_cast<std::uintmax_t>(st.st_blocks) * 512;
        use.total += bytes;
        if (S_ISDIR(st.st_mode)) use.folders += bytes;
    }
    return use;
}

// The least the reference format allows: every byte of the tree through one
// SHA-1, as `openssl sha1` does for one file holding all of them, read from
// page cache. The file is made (and read once) before the clock starts.
struct HashPeer {
    fs::path bytes_file;

    static HashPeer of(const fs::path& root, const fs::path& bytes_file) {
        std::vector<fs::path> files;
        for (const auto& e : fs::recursive_directory_iterator(root)) {
            if (e.is_regular_file() && e.path().string().find("/.tavrins") == std::string::npos)
                files.push_back(e.path().lexically_relative(root));
        }
        versioning::sort_tree_paths(files);
        {
            std::ofstream out(bytes_file, std::ios::binary);
            for (const auto& f : files) out << std::ifstream(root / f, std::ios::binary).rdbuf();
        }
        run({"openssl", "sha1", bytes_file.string()});
        return {bytes_file};
    }

    [[nodiscard]] double seconds() const {
        return bench::settled_seconds([&] { run({"openssl", "sha1", bytes_file.string()}); });
    }
};

}  // namespace tavrins::bench
