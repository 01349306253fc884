// What one large upload costs the program: a re-import (draft_reimport_docx)
// of a document of 5, 20, 40 and 80 MiB, sent as the page sends it, as
// Base64 in the call's JSON body through the serve front door. The document
// is noise, which the reader refuses as soon as it looks: what is measured
// is the way of the bytes from the body to the reader, whatever they hold.
// Each size runs in a program of its own on a temporary data folder.
//
// For each size: the time from the request's first byte to its answer, and
// the peak resident size (VmHWM, reset just before the call) beyond the
// resident size the program stood at before it, both as ratios: the peak to
// the document's size, the time per MiB to that of the smallest upload (1.00
// at every size when the time grows linearly with the size).
//
//   bench_upload [path to tavrins]
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include <fmt/format.h>

#include "bench_support.hpp"
#include "serve_client.hpp"
#include "served_program.hpp"
#include "tavrins/platform/base64.hpp"

namespace fs = std::filesystem;
using tavrins::bench::Connection;
using tavrins::bench::die;
using tavrins::bench::Program;

namespace {

constexpr std::size_t kMiB = 1024 * 1024;
constexpr std::size_t kSizesMiB[] = {5, 20, 40, 80};

const std::string kArtifact =
    R"({"artifactId":"draft:t-1:p-2","workspaceId":"w1","sections":[)"
    R"({"sectionId":"sachverhalt","text":"Erster Satz","citations":["chunk-in-scope"],"requirement":"r","state":"generated"}],)"
    R"("openFacts":[],"provenance":{"tavrinId":"t-1","tavrinVersion":"1.2.3","promptVersion":"p-2","modelId":"m-1"},)"
    R"("reviewPacketRequired":true,"canonicalWriteAttempted":false,"localOnly":true})";

// One line of /proc/<pid>/status, in KiB.
long status_kib(pid_t pid, std::string_view field) {
    std::ifstream status(fmt::format("/proc/{}/status", pid));
    for (std::string line; std::getline(status, line);) {
        if (line.starts_with(field)) return std::strtol(line.c_str() + field.size(), nullptr, 10);
    }
    die(fmt::format("no {} in /proc/<pid>/status", field));
}

// From here on VmHWM counts the peak anew.
void reset_peak(pid_t pid) {
    std::ofstream clear(fmt::format("/proc/{}/clear_refs", pid));
    clear << "5";
    if (!clear.flush()) die("cannot reset the peak resident size (/proc/<pid>/clear_refs)");
}

std::string noise(std::size_t bytes) {
    std::string out(bytes, '\0');
    std::mt19937_64 random(100);
    for (char& c : out) c = static_cast<char>(random());
    return out;
}

struct Upload {
    double seconds = 0;
    double peak_bytes = 0;  // beyond the resident size before the call
};

Upload upload(const fs::path& binary, const fs::path& home, std::size_t document_bytes) {
    Program program(binary, home);
    Connection calls(program.port());
    const auto created = calls.exchange(program.invoke(
        "workspace_create_quick_start",
        fmt::format(R"({{"req":{{"workspaceId":"w1","displayName":"Akte","parentPath":"{}","template":"empty"}}}})",
                    (home / "projects").string())));
    tavrins::bench::expect_resolved(created, "workspace creation");
    const std::string document = noise(document_bytes);
    const std::string request =
        program.invoke("draft_reimport_docx",
                       fmt::format(R"({{"req":{{"workspaceId":"w1","artifact":{},"docxBase64":"{}"}}}})", kArtifact,
                                   tavrins::platform::encode_base64(
                                       {reinterpret_cast<const std::uint8_t*>(document.data()), document.size()})));

    // Whatever start-up and the creation left to settle has settled.
    ::sleep(1);
    const long idle_kib = status_kib(program.pid(), "VmRSS:");
    reset_peak(program.pid());
    Connection::Reply reply;
    const double seconds = tavrins::bench::seconds([&] { reply = calls.exchange(request); });
    const long peak_kib = status_kib(program.pid(), "VmHWM:");
    if (reply.status != 200 || !reply.body.contains("gateBlocked"))
        die(fmt::format("the reader did not refuse the noise: {} {}", reply.status, reply.body.substr(0, 300)));
    return {seconds, static_cast<double>(peak_kib - idle_kib) * 1024.0};
}

}  // namespace

int main(int argc, char** argv) {
    const fs::path binary = argc > 1 ? fs::path(argv[1]) : fs::path(TAVRINS_BIN);
    std::printf("draft_reimport_docx of a document of noise, as Base64 in the call's body (load %s)\n",
                tavrins::bench::load_average().c_str());
    std::printf("%10s %10s %12s %10s %16s %14s\n", "document", "time", "time/MiB", "to 5 MiB", "peak beyond idle",
                "to document");
    double first_per_mib = 0;
    for (const std::size_t mib : kSizesMiB) {
        const tavrins::bench::TempFolder folder("upload", {"home", "projects"});
        const Upload measured = upload(binary, folder.path(), mib * kMiB);
        const double per_mib = measured.seconds / static_cast<double>(mib);
        if (first_per_mib == 0) first_per_mib = per_mib;
        std::printf("%6zu MiB %8.3f s %9.1f ms %10.2f %12.1f MiB %14.2f\n", mib, measured.seconds, per_mib * 1000.0,
                    per_mib / first_per_mib, measured.peak_bytes / kMiB,
                    measured.peak_bytes / static_cast<double>(mib * kMiB));
    }
    return 0;
}
