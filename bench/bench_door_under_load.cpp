// The serve front door under three loads that once hurt the page, each
// beside the same page calls without the load, in the same run. The program
// runs as its own process on a temporary data folder.
//
//   bench_door_under_load [body|assets|answers] [path to tavrins]
//
// body     the page's calls while one call carries an 86 MiB Base64 body:
//          the slowest and the median call meanwhile, against the same call alone;
// assets   the page's calls, each on a fresh connection, while 500 and then
//          700 clients without a token fetch the page's script over and over:
//          how many were answered;
// answers  the server's resident size while 200 peers that hold the token
//          ask for a diff of about 17 MB and read nothing, and after they go,
//          against its size before.
//
// Without an argument all three run. Each section prints the machine's load
// average beside its figures.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "bench_support.hpp"
#include "serve_client.hpp"
#include "served_program.hpp"
#include "tavrins/platform/fd.hpp"

namespace fs = std::filesystem;
using tavrins::bench::Clock;
using tavrins::bench::connect_loopback;
using tavrins::bench::Connection;
using tavrins::bench::die;
using tavrins::bench::expect_resolved;
using tavrins::bench::load_average;
using tavrins::bench::ms_between;
using tavrins::bench::Program;
using tavrins::bench::send_all;
using tavrins::platform::Fd;

namespace {

long status_kib(pid_t pid, std::string_view field) {
    std::ifstream status(fmt::format("/proc/{}/status", pid));
    for (std::string line; std::getline(status, line);) {
        if (line.starts_with(field)) return std::strtol(line.c_str() + field.size(), nullptr, 10);
    }
    die(fmt::format("no {} in /proc/<pid>/status", field));
}

// A data folder for one served program, with its home and a projects folder.
struct Home : tavrins::bench::TempFolder {
    Home() : TempFolder("door-load", {"home", "projects"}) {}
};

void create_workspace(Connection& calls, const Program& program, const Home& home) {
    expect_resolved(
        calls.exchange(program.invoke(
            "workspace_create_quick_start",
            fmt::format(R"({{"req":{{"workspaceId":"w1","displayName":"Akte","parentPath":"{}","template":"empty"}}}})",
                        (home.path() / "projects").string()))),
        "workspace creation");
}

// The page's call: its latencies in milliseconds, one after the other on
// one kept-alive connection, until `until` says stop.
template <class Until>
std::vector<double> page_calls(const Program& program, Until until, std::chrono::milliseconds pause) {
    Connection page(program.port());
    const auto list = program.invoke("workspace_list", "null");
    std::vector<double> out;
    while (!until()) {
        const auto start = Clock::now();
        expect_resolved(page.exchange(list), "workspace_list");
        out.push_back(ms_between(start, Clock::now()));
        std::this_thread::sleep_for(pause);
    }
    return out;
}

void print_latencies(std::string_view what, std::vector<double> values) {
    if (values.empty()) die(fmt::format("{}: no call was made", what));
    std::sort(values.begin(), values.end());
    std::printf("  %-46s %5zu calls   median %8.3f ms   slowest %8.3f ms\n", std::string(what).c_str(), values.size(),
                values[values.size() / 2], values.back());
}

// One call whose body is about 86 MiB of Base64, as a re-import of a 64 MiB
// document sends it; the command is unknown, so what it costs is the body's
// reading and parsing. The page calls meanwhile, from the body's first byte
// until its answer.
void body_section(const fs::path& binary) {
    const Home home;
    Program program(binary, home.path());
    Connection setup(program.port());
    create_workspace(setup, program, home);
    std::string base64(86u << 20, 'A');
    for (std::size_t i = 0; i < base64.size(); i += 77) base64[i] = static_cast<char>('a' + i % 26);
    const std::string big = program.invoke("no_such_command", fmt::format(R"({{"docxBase64":"{}"}})", base64));
    base64 = {};

    std::printf("body: one call with an 86 MiB body beside the page's calls; load average %s\n",
                load_average().c_str());
    const auto pause = std::chrono::milliseconds(5);
    for (int run = 0; run < 3; ++run) {
        const auto quiet_until = Clock::now() + std::chrono::seconds(2);
        print_latencies(fmt::format("run {}: workspace_list alone", run),
                        page_calls(
                            program, [&] { return Clock::now() > quiet_until; }, pause));
        std::atomic<bool> answered{false};
        double big_ms = 0;
        std::thread sender([&] {
            Connection connection(program.port());
            const auto start = Clock::now();
            const auto reply = connection.exchange(big);
            big_ms = ms_between(start, Clock::now());
            if (reply.status != 200 || reply.body.find("not found") == std::string::npos)
                die(fmt::format("the big call: {} {}", reply.status, reply.body.substr(0, 200)));
            answered = true;
        });
        print_latencies(fmt::format("run {}: workspace_list beside the big body", run),
                        page_calls(
                            program, [&] { return answered.load(); }, pause));
        sender.join();
        std::printf("  %-46s %8.1f ms\n", fmt::format("run {}: the big call itself", run).c_str(), big_ms);
    }
}

// Clients without a token that fetch the script over and over, each on its
// own kept-alive connection; one that the server closes connects again
// after a short pause.
class AssetCrowd {
public:
    AssetCrowd(const Program& program, const std::string& request, int clients) {
        for (int i = 0; i < clients; ++i) {
            threads_.emplace_back([this, port = program.port(), request] {
                std::string buffer;
                char chunk[65536];
                while (!stop_) {
                    Fd fd = connect_loopback(port);
                    if (!fd) {
                        std::this_thread::sleep_for(std::chrono::milliseconds(10));
                        continue;
                    }
                    buffer.clear();
                    // Reads replies until the connection ends; counts each.
                    while (!stop_ && send_all(fd.get(), request)) {
                        std::size_t end = 0;
                        bool whole = false;
                        while (!whole) {
                            if ((end = buffer.find("\r\n\r\n")) != std::string::npos) {
                                const auto at = buffer.find("Content-Length: ");
                                const std::size_t length = std::strtoul(buffer.c_str() + at + 16, nullptr, 10);
                                if (buffer.size() >= end + 4 + length) {
                                    buffer.erase(0, end + 4 + length);
                                    whole = true;
                                    break;
                                }
                            }
                            const ssize_t n = ::recv(fd.get(), chunk, sizeof chunk, 0);
                            if (n <= 0) break;
                            buffer.append(chunk, static_cast<std::size_t>(n));
                        }
                        if (!whole) break;
                        ++fetched_;
                    }
                    ++reconnected_;
                    // As a browser's retry: not at once.
                    std::this_thread::sleep_for(std::chrono::milliseconds(5));
                }
            });
        }
    }
    AssetCrowd(const AssetCrowd&) = delete;
    AssetCrowd& operator=(const AssetCrowd&) = delete;
    ~AssetCrowd() {
        stop_ = true;
        for (auto& t : threads_) t.join();
    }
    [[nodiscard]] long fetched() const { return fetched_; }
    [[nodiscard]] long reconnected() const { return reconnected_; }

private:
    std::atomic<bool> stop_{false};
    std::atomic<long> fetched_{0};
    std::atomic<long> reconnected_{0};
    std::vector<std::thread> threads_;
};

// One page call on a fresh connection: true when it was answered, false
// when the connection ended without an answer.
bool fresh_call(const Program& program, const std::string& request) {
    Fd fd = connect_loopback(program.port());
    if (!fd || !send_all(fd.get(), request)) return false;
    timeval patience{10, 0};
    ::setsockopt(fd.get(), SOL_SOCKET, SO_RCVTIMEO, &patience, sizeof patience);
    std::string got;
    char chunk[4096];
    while (got.find("\r\n\r\n") == std::string::npos) {
        const ssize_t n = ::recv(fd.get(), chunk, sizeof chunk, 0);
        if (n <= 0) return false;
        got.append(chunk, static_cast<std::size_t>(n));
    }
    return got.starts_with("HTTP/1.1 200");
}

void assets_section(const fs::path& binary) {
    const Home home;
    Program program(binary, home.path());
    Connection setup(program.port());
    create_workspace(setup, program, home);
    const auto script = program.get(tavrins::bench::script_path(setup.exchange(program.get("/index.html")).body));
    const auto list = program.invoke("workspace_list", "null");
    std::printf(
        "assets: the page's calls, each on a fresh connection, beside clients fetching the script; "
        "load average %s\n",
        load_average().c_str());
    for (const int clients : {0, 500, 700}) {
        const AssetCrowd crowd(program, script, clients);
        std::this_thread::sleep_for(std::chrono::seconds(clients == 0 ? 0 : 3));
        const long fetched_before = crowd.fetched();
        int answered = 0;
        int calls = 0;
        const auto until = Clock::now() + std::chrono::seconds(8);
        while (Clock::now() < until) {
            ++calls;
            if (fresh_call(program, list)) ++answered;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        std::printf(
            "  %4d asset clients: %4d of %4d page calls answered (%d unanswered); %ld script GETs answered, "
            "%ld asset connections ended by the server\n",
            clients, answered, calls, calls - answered, crowd.fetched() - fetched_before, crowd.reconnected());
    }
}

// A workspace whose two save points differ in every one of 140 files: the
// diff's answer carries both texts of each (cut at 64 KiB), about 17 MB.
std::string big_diff_request(Connection& calls, const Program& program, const Home& home) {
    const fs::path source = home.path() / "source";
    fs::create_directories(source);
    const auto text = [](int file, char letter) {
        std::string out;
        while (out.size() < 70 * 1024) out += fmt::format("{} line {} of file {}\n", letter, out.size(), file);
        return out;
    };
    for (int i = 0; i < 140; ++i) std::ofstream(source / fmt::format("f{:03}.txt", i)) << text(i, 'a');
    const auto created = calls.exchange(program.invoke(
        "workspace_create",
        fmt::format(R"({{"req":{{"workspaceId":"w1","displayName":"Akte","sourcePath":"{}"}}}})", source.string())));
    expect_resolved(created, "workspace_create");
    const auto at = created.body.find(R"("managedPath":")");
    if (at == std::string::npos) die("the created workspace names no managed path");
    const auto start = at + 15;
    const fs::path managed = created.body.substr(start, created.body.find('"', start) - start);
    const auto save_point = [&](std::string_view label) {
        expect_resolved(
            calls.exchange(program.invoke("versioning_create_save_point",
                                          fmt::format(R"({{"req":{{"workspaceId":"w1","label":"{}"}}}})", label))),
            "versioning_create_save_point");
    };
    save_point("before");
    for (int i = 0; i < 140; ++i) std::ofstream(managed / fmt::format("f{:03}.txt", i)) << text(i, 'b');
    save_point("after");
    return program.invoke("versioning_diff", R"({"req":{"workspaceId":"w1","fromRef":"before","toRef":"after"}})");
}

void answers_section(const fs::path& binary) {
    const Home home;
    Program program(binary, home.path());
    Connection calls(program.port());
    const std::string diff = big_diff_request(calls, program, home);
    const auto one = calls.exchange(diff);
    expect_resolved(one, "versioning_diff");
    const long before = status_kib(program.pid(), "VmRSS:");
    std::printf("answers: 200 peers ask for a diff of %.1f MB and read nothing; load average %s\n",
                static_cast<double>(one.body.size()) / 1e6, load_average().c_str());

    std::vector<Fd> peers;
    for (int i = 0; i < 200; ++i) {
        Fd fd = connect_loopback(program.port(), 4096);
        if (!fd || !send_all(fd.get(), diff)) die("a peer could not send its call");
        peers.push_back(std::move(fd));
    }
    // The server's size while the peers hold their calls: past the door's
    // write stall bound (10 s), by which every one of them may be cut.
    long peak = 0;
    const auto started = Clock::now();
    const auto held = [&] { return Clock::now() - started > std::chrono::seconds(15); };
    std::vector<double> beside;
    std::thread page([&] { beside = page_calls(program, held, std::chrono::milliseconds(50)); });
    while (!held()) {
        peak = std::max(peak, status_kib(program.pid(), "VmRSS:"));
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    const long at_end = status_kib(program.pid(), "VmRSS:");
    page.join();
    peers.clear();
    std::this_thread::sleep_for(std::chrono::seconds(3));
    const long after = status_kib(program.pid(), "VmRSS:");
    std::this_thread::sleep_for(std::chrono::seconds(5));
    const long later = status_kib(program.pid(), "VmRSS:");
    std::printf("  %-50s %8.1f MiB\n", "server resident size before", before / 1024.0);
    std::printf("  %-50s %8.1f MiB\n", "its peak while the 200 peers held their calls", peak / 1024.0);
    std::printf("  %-50s %8.1f MiB\n", "15 s after the calls, the peers still there", at_end / 1024.0);
    std::printf("  %-50s %8.1f MiB\n", "3 s after the peers went", after / 1024.0);
    std::printf("  %-50s %8.1f MiB\n", "8 s after the peers went", later / 1024.0);
    print_latencies("the page's workspace_list meanwhile", beside);
}

}  // namespace

int main(int argc, char** argv) {
    const std::string which = argc > 1 ? argv[1] : "all";
    const fs::path binary = argc > 2 ? fs::path(argv[2]) : fs::path(TAVRINS_BIN);
    if (which == "body" || which == "all") body_section(binary);
    if (which == "assets" || which == "all") assets_section(binary);
    if (which == "answers" || which == "all") answers_section(binary);
    if (which != "all" && which != "body" && which != "assets" && which != "answers")
        die("usage: bench_door_under_load [body|assets|answers] [path to tavrins]");
    return 0;
}
