// A run of a million events. A stand-in CLI writes what a worker that
// reports many short steps writes: the init line, one short text or tool call
// per line, and the result line. The program runs as its own process
// (`tavrins --serve --port 0`) with the live runtime on and the stand-in as
// its `claude`; the page's calls start the run and list the runs until it
// has ended, as the page polls them.
//
//   bench_run_events [events] [path to tavrins]    (default 1000000 events)
//
// Prints the time from the start to the end of the run, the size and time
// of one listing once it has ended, the size of the run's record, the
// program's peak resident memory (VmHWM) above its idle size before the
// start, and its resident size above idle once it stands idle again. The
// goals: the listing under 1 MB, the peak under 256 MiB above idle; for a
// peer, the same figures of a run of a thousand events run beside it.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include <fmt/format.h>

#include "program_memory.hpp"
#include "serve_client.hpp"
#include "served_program.hpp"
#include "tavrins/store/workspace_layout.hpp"
#include "tavrins/wire/json_string.hpp"
#include "tavrins/wire/value.hpp"

namespace fs = std::filesystem;
using tavrins::bench::Connection;
using tavrins::bench::die;
using tavrins::bench::Memory;
using tavrins::bench::memory_of;
using tavrins::bench::Program;
using tavrins::bench::reset_peak;

namespace {

constexpr double kAnswerGoalBytes = 1'000'000;
constexpr double kPeakGoalMib = 256;
constexpr std::size_t kPeerEvents = 1'000;
// How long the program stands idle before its resident size counts as
// settled, as in the other memory benchmarks.
constexpr auto kSettle = std::chrono::milliseconds(1500);

// Short steps as a worker reports them: mostly texts, every fifth a tool call.
void write_stream(const fs::path& file, std::size_t events) {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out << R"({"type":"system","subtype":"init","session_id":"s-1"})" << '\n';
    for (std::size_t i = 0; i + 1 < events; ++i) {
        if (i % 5 == 4) {
            out << R"({"type":"assistant","message":{"content":[{"type":"tool_use","id":"tu_)" << i
                << R"(","name":"Read","input":{"file_path":"akte/brief.docx"}}]}})" << '\n';
        } else {
            out << R"({"type":"assistant","message":{"content":[{"type":"text","text":"Reading section )" << i
                << R"( of the brief"}]}})" << '\n';
        }
    }
    out << R"({"type":"result","subtype":"success","is_error":false,"result":"Read every section.","num_turns":2,)"
        << R"("duration_ms":900,"total_cost_usd":0.01})" << '\n';
    if (!out) die("cannot write " + file.string());
}

struct Answer {
    std::string body;
    double seconds = 0;
};

Answer timed_call(Connection& page, const Program& program, std::string_view command, const std::string& req) {
    const auto started = std::chrono::steady_clock::now();
    auto reply = page.exchange(program.invoke(command, fmt::format(R"({{"req":{}}})", req)));
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - started;
    if (reply.status != 200 || !reply.body.starts_with(R"({"resolved":)"))
        die(fmt::format("{}: {} {}", command, reply.status, reply.body.substr(0, 300)));
    return {std::move(reply.body), took.count()};
}

struct Figures {
    double run_seconds = 0;
    double list_seconds = 0;
    std::size_t list_bytes = 0;
    std::uintmax_t record_bytes = 0;
    double peak_above_idle_mib = 0;
    double kept_above_idle_mib = 0;
};

Figures one_run(const fs::path& binary, const fs::path& work, std::size_t events) {
    const fs::path home = work / fmt::format("home-{}", events);
    const fs::path bin = home / "bin";
    fs::create_directories(bin);
    fs::create_directories(home / "home");
    const fs::path stream = home / "stream.jsonl";
    write_stream(stream, events);
    std::ofstream(bin / "claude") << "#!/bin/sh\nexec cat '" << stream.string() << "'\n";
    fs::permissions(bin / "claude", fs::perms::owner_all);
    const fs::path source = home / "matter";
    fs::create_directories(source);
    std::ofstream(source / "brief.txt") << "Schriftsatz\n";

    const Program program(binary, home,
                          {"PATH=" + bin.string() + ":/usr/bin:/bin", "TAVRINS_HARNESS_LIVE=1",
                           "ANTHROPIC_API_KEY=bench-key-never-sent"});
    Connection page(program.port());
    std::string source_json;
    tavrins::wire::append_json_string(source_json, source.string());
    timed_call(page, program, "workspace_create",
               fmt::format(R"({{"workspaceId":"w","displayName":"W","sourcePath":{}}})", source_json));
    std::this_thread::sleep_for(kSettle);
    const Memory idle = memory_of(program.pid());
    reset_peak(program.pid());

    const auto started = std::chrono::steady_clock::now();
    timed_call(page, program, "harness_start_run",
               R"({"workspaceId":"w","harnessId":"claude-code","modelId":"auto","runMode":"fast","effort":"high",)"
               R"("ultracodeEnabled":false,"promptRef":"Read every section","threadId":null})");
    const std::string list = R"({"workspaceId":"w"})";
    for (;;) {
        const auto answer = timed_call(page, program, "harness_list_runs", list);
        if (answer.body.find(R"("active":true)") == std::string::npos) break;
        if (std::chrono::steady_clock::now() - started > std::chrono::minutes(10)) die("the run did not end");
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    Figures figures;
    figures.run_seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    const auto listed = timed_call(page, program, "harness_list_runs", list);
    if (listed.body.find(R"("state":"completed")") == std::string::npos)
        die("the run did not complete: " + listed.body.substr(0, 300));
    figures.list_seconds = listed.seconds;
    figures.list_bytes = listed.body.size();
    const Memory after = memory_of(program.pid());
    figures.peak_above_idle_mib = after.peak_mib - idle.resident_mib;
    std::this_thread::sleep_for(kSettle);
    figures.kept_above_idle_mib = memory_of(program.pid()).resident_mib - idle.resident_mib;
    for (const auto& entry : fs::recursive_directory_iterator(home / "data")) {
        if (entry.path().parent_path().parent_path().filename() == tavrins::store::kHarnessRunsFolderName)
            figures.record_bytes = std::max(figures.record_bytes, entry.file_size());
    }
    return figures;
}

}  // namespace

int main(int argc, char** argv) {
    const std::size_t events = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 1'000'000;
    const fs::path binary = argc > 2 ? fs::path(argv[2]) : fs::path(TAVRINS_BIN);
    if (events < 2) die("usage: bench_run_events [events >= 2] [path to tavrins]");
    const tavrins::bench::TempFolder work("run-events");
    std::printf("load %s\n", tavrins::bench::load_average().c_str());
    std::printf("%10s %10s %10s %12s %12s %14s %14s\n", "events", "run s", "list s", "list bytes", "record bytes",
                "peak +MiB", "settled +MiB");
    Figures ours;
    for (const std::size_t count : {kPeerEvents, events}) {
        const Figures f = one_run(binary, work.path(), count);
        std::printf("%10zu %10.2f %10.3f %12zu %12ju %14.1f %14.1f\n", count, f.run_seconds, f.list_seconds,
                    f.list_bytes, f.record_bytes, f.peak_above_idle_mib, f.kept_above_idle_mib);
        std::fflush(stdout);
        ours = f;
    }
    std::printf("listing of %zu events: %zu bytes (goal < %.0f): %s\n", events, ours.list_bytes, kAnswerGoalBytes,
                ours.list_bytes < kAnswerGoalBytes ? "met" : "MISSED");
    std::printf("peak above idle: %.1f MiB (goal < %.0f MiB): %s\n", ours.peak_above_idle_mib, kPeakGoalMib,
                ours.peak_above_idle_mib < kPeakGoalMib ? "met" : "MISSED");
    return 0;
}
