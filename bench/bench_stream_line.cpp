// The CLI's stream reader on one long line. A stand-in CLI writes what a run
// that read a large file writes: the init line, one tool result that quotes
// the file (a line of 1, 8 or 32 MB), and the result line. Ours starts it as
// a run's CLI is started, under the run supervisor, and turns its output into
// the run's outcome; the peer reads the same bytes from `cat` through a plain
// pipe and does nothing with them.
//
//   bench_stream_line [runs]    (default 3 runs of each size)
//
// Prints, for each size, both best times, the ratio (ours / plain read) and
// the program's peak resident memory above its start; the goals are a ratio
// that does not grow with the size, 32 MB within a few seconds, and memory a
// small multiple of the line.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "bench_support.hpp"

#include "app/process_memory.hpp"
#include "tavrins/adapters/os_launcher.hpp"
#include "tavrins/adapters/stream.hpp"
#include "tavrins/platform/process.hpp"

namespace fs = std::filesystem;
using namespace tavrins;

namespace {

using bench::die;
using bench::Samples;
using bench::seconds;

// The quoted file: lines of text with the escapes a serialiser writes for
// quotes, tabs, line ends and non-ASCII letters.
std::string quoted_file(std::size_t bytes) {
    const std::string piece = R"(  \"Mandant\":\t\"M\u00fcller & S\u00f6hne GmbH\", Az. 12 O 345/26, Seite 17\n)";
    std::string out;
    out.reserve(bytes + piece.size());
    while (out.size() < bytes) out += piece;
    return out;
}

void write_stream(const fs::path& file, std::size_t line_bytes) {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out << R"({"type":"system","subtype":"init","session_id":"s-1"})" << '\n';
    out << R"({"type":"user","message":{"role":"user","content":[{"type":"tool_result","tool_use_id":"tu_01",)"
        << R"("content":")" << quoted_file(line_bytes) << R"("}]}})" << '\n';
    out << R"({"type":"result","subtype":"success","is_error":false,"result":"Read the file.","num_turns":2,)"
        << R"("duration_ms":900,"total_cost_usd":0.01})" << '\n';
    if (!out) die("cannot write " + file.string());
}

long peak_resident_kib() {
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line))
        if (line.starts_with("VmHWM:")) return std::strtol(line.c_str() + 6, nullptr, 10);
    return 0;
}

void read_as_a_run(const fs::path& cli, const fs::path& folder) {
    adapters::OsProgramLauncher launcher(adapters::claude_child_environment(), {});
    const adapters::RunId run{"claude-run-1"};
    const auto output = std::make_shared<adapters::RunOutput>(run);
    auto child = launcher.spawn({cli.string(), {"-p", "read the file"}, folder}, output);
    if (!child) die("cannot start the stand-in: " + child.error().text);
    const auto outcome = adapters::run_child_to_outcome(*child, *output, run);
    if (outcome.state != adapters::HarnessRunState::Completed)
        die("the run did not complete: " + (outcome.closeout ? outcome.closeout->summary : std::string()));
}

void read_plainly(const fs::path& stream) {
    auto out = platform::run_process({"cat", stream.string()}, platform::current_environment());
    if (!out || !out->succeeded()) die("cat failed");
}

}  // namespace

int main(int argc, char** argv) {
    const int runs = argc > 1 ? std::atoi(argv[1]) : 3;
    if (runs < 1) die("usage: bench_stream_line [runs]");
    // As the program sets it at its start.
    app::configure_process_allocator();
    const bench::TempFolder temp("stream-line");
    const fs::path stream = temp.path() / "stream.jsonl";
    const fs::path cli = temp.path() / "claude";
    std::ofstream(cli) << "#!/bin/sh\nexec cat '" << stream.string() << "'\n";
    fs::permissions(cli, fs::perms::owner_all);

    const long start_kib = peak_resident_kib();
    std::printf("load %s\n", bench::load_average().c_str());
    std::printf("%-8s %12s %12s %8s %16s\n", "line", "ours (s)", "plain (s)", "ratio", "peak +MiB");
    for (const std::size_t megabytes : {1u, 8u, 32u}) {
        write_stream(stream, megabytes * 1000 * 1000);
        Samples ours;
        Samples plain;
        for (int i = 0; i < runs; ++i) {
            ours.values.push_back(seconds([&] { read_as_a_run(cli, temp.path()); }));
            plain.values.push_back(seconds([&] { read_plainly(stream); }));
        }
        std::printf("%-8s %12.3f %12.3f %8.1f %16.1f\n", fmt::format("{} MB", megabytes).c_str(), ours.best(),
                    plain.best(), ours.best() / plain.best(),
                    static_cast<double>(peak_resident_kib() - start_kib) / 1024.0);
    }
    return 0;
}
