// Runs that print a great deal. A stand-in CLI writes what a worker writes:
// the init line, its events, and the success result; for 10^6 and 3x10^6
// events, short steps (mostly texts, every fifth a tool call, some 110
// bytes a line), and 600 MB as messages of 16 MiB each. The program runs as
// its own process (`tavrins --serve --port 0`) with the live runtime on and
// the stand-in as its `claude`; the page's calls start the run and list the
// runs until it has ended, as the page polls them.
//
//   bench_run_events [path to tavrins]
//
// Prints for each run its end state, the time from the start to the end,
// the size and time of one listing once it has ended, the size of the run's
// record, the program's peak resident memory (VmHWM) above its idle size
// before the start, and its resident size above idle once it stands idle
// again. The goals: every run completes, the peak under 128 MiB above idle
// and flat in the output's size (3x10^6 events no higher than 10^6), the
// listing and the record under 2 MB; for a peer, the same figures of a run
// of a thousand events run beside them.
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

constexpr double kBytesGoal = 2'000'000;
constexpr double kPeakGoalMib = 128;
// How long the program stands idle before its resident size counts as
// settled, as in the other memory benchmarks.
constexpr auto kSettle = std::chrono::milliseconds(1500);

struct Output {
    std::string name;
    // The stand-in's lines between its init line and its result, as sh.
    std::string writes;
};

// Short steps as a worker reports them: mostly texts, every fifth a tool call.
Output short_steps(std::size_t events) {
    return {fmt::format("{} events", events),
            fmt::format(R"(seq 1 {} | awk '{{ if ($1 % 5 == 0) printf "{{\"type\":\"assistant\",\"message\":)"
                        R"({{\"content\":[{{\"type\":\"tool_use\",\"id\":\"tu_%07d\",\"name\":\"Read\",\"input\":)"
                        R"({{\"file_path\":\"akte/brief.docx\"}}}}]}}}}\n", $1; else printf "{{\"type\":\"assistant\",)"
                        R"(\"message\":{{\"content\":[{{\"type\":\"text\",\"text\":\"Reading section %07d of the )"
                        R"(brief, Fristen vermerkt\"}}]}}}}\n", $1 }}')",
                        events - 1)};
}

// Messages of 16 MiB each, `count` of them.
Output long_messages(std::size_t count) {
    return {fmt::format("{} MB in 16 MiB", count * 16 * 1024 * 1024 / 1'000'000),
            fmt::format(R"(i=0; while [ $i -lt {} ]; do printf '{{"type":"assistant","message":{{"content":)"
                        R"([{{"type":"text","text":"'; head -c 16777216 /dev/zero | tr '\0' w; printf '"}}]}}}}\n';)"
                        R"( i=$((i+1)); done)",
                        count)};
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
    std::string state;
    double run_seconds = 0;
    double list_seconds = 0;
    std::size_t list_bytes = 0;
    std::uintmax_t record_bytes = 0;
    double peak_above_idle_mib = 0;
    double kept_above_idle_mib = 0;
};

// The run's state as the listing gives it.
std::string state_of(const std::string& listing) {
    const std::string key = R"("state":")";
    const auto at = listing.find(key);
    if (at == std::string::npos) return "?";
    const auto from = at + key.size();
    return listing.substr(from, listing.find('"', from) - from);
}

Figures one_run(const fs::path& binary, const fs::path& work, const Output& output, std::size_t index) {
    const fs::path home = work / fmt::format("home-{}", index);
    const fs::path bin = home / "bin";
    fs::create_directories(bin);
    fs::create_directories(home / "home");
    std::ofstream(bin / "claude") << "#!/bin/sh\n"
                                  << R"(echo '{"type":"system","subtype":"init","session_id":"s-1"}')"
                                  << "\n"
                                  << output.writes << "\n"
                                  << R"(echo '{"type":"result","subtype":"success","is_error":false,)"
                                  << R"("result":"Read every section.","num_turns":2,"duration_ms":900,)"
                                  << R"("total_cost_usd":0.01}')"
                                  << "\n";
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
        if (std::chrono::steady_clock::now() - started > std::chrono::minutes(20)) die("the run did not end");
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    Figures figures;
    figures.run_seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    const auto listed = timed_call(page, program, "harness_list_runs", list);
    figures.state = state_of(listed.body);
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

const char* met(bool ok) { return ok ? "met" : "MISSED"; }

}  // namespace

int main(int argc, char** argv) {
    const fs::path binary = argc > 1 ? fs::path(argv[1]) : fs::path(TAVRINS_BIN);
    const tavrins::bench::TempFolder work("run-events");
    std::printf("load %s\n", tavrins::bench::load_average().c_str());
    std::printf("%-18s %10s %9s %8s %12s %13s %10s %13s\n", "output", "state", "run s", "list s", "list bytes",
                "record bytes", "peak +MiB", "settled +MiB");
    const std::vector<Output> outputs{short_steps(1'000), short_steps(1'000'000), short_steps(3'000'000),
                                      long_messages(36)};
    std::vector<Figures> all;
    for (std::size_t i = 0; i < outputs.size(); ++i) {
        const Figures f = one_run(binary, work.path(), outputs[i], i);
        std::printf("%-18s %10s %9.2f %8.3f %12zu %13ju %10.1f %13.1f\n", outputs[i].name.c_str(), f.state.c_str(),
                    f.run_seconds, f.list_seconds, f.list_bytes, f.record_bytes, f.peak_above_idle_mib,
                    f.kept_above_idle_mib);
        std::fflush(stdout);
        all.push_back(f);
    }
    const bool completed = std::ranges::all_of(all, [](const Figures& f) { return f.state == "completed"; });
    const double peak = std::ranges::max(all, {}, &Figures::peak_above_idle_mib).peak_above_idle_mib;
    const std::size_t list_bytes = std::ranges::max(all, {}, &Figures::list_bytes).list_bytes;
    const std::uintmax_t record_bytes = std::ranges::max(all, {}, &Figures::record_bytes).record_bytes;
    std::printf("every run completed: %s\n", met(completed));
    std::printf("largest peak above idle: %.1f MiB (goal < %.0f MiB): %s\n", peak, kPeakGoalMib,
                met(peak < kPeakGoalMib));
    std::printf("peak at 3x10^6 events / at 10^6: %.2f (goal: no higher, within a tenth): %s\n",
                all[2].peak_above_idle_mib / all[1].peak_above_idle_mib,
                met(all[2].peak_above_idle_mib <= all[1].peak_above_idle_mib * 1.1));
    std::printf("largest listing: %zu bytes, largest record: %ju bytes (goal < %.0f): %s\n", list_bytes, record_bytes,
                kBytesGoal, met(list_bytes < kBytesGoal && record_bytes < kBytesGoal));
    return 0;
}
