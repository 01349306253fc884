// The server's peak memory for one large .docx re-import through the serve
// front door: a 20 MiB document (its text plus a 20 MiB picture, as a
// scanned exhibit makes it) sent as Base64 in the call's body. The program
// runs as its own process on a temporary data folder; its peak resident
// size (VmHWM) is read from /proc before and after the one call.
//
//   bench_reimport_rss [path to tavrins]
//
// Prints both peaks and the growth as a ratio to the request body: the
// body's Base64 text is the floor a server that holds the call once must
// keep, so the ratio says how many copies of it the call cost at its peak.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "serve_client.hpp"
#include "served_program.hpp"
#include "tavrins/platform/base64.hpp"
#include "tavrins/wire/value.hpp"
#include "tavrins/zip/container.hpp"

namespace fs = std::filesystem;
using tavrins::bench::Connection;
using tavrins::bench::die;
using tavrins::bench::Program;

namespace {

constexpr std::size_t kDocumentBytes = 20u << 20;
constexpr std::string_view kPicture = "word/media/image1.png";

const std::string kArtifact =
    R"({"artifactId":"draft:t-1:p-2","workspaceId":"w1","sections":[)"
    R"({"sectionId":"sachverhalt","text":"Erster Satz\nZweiter Satz","citations":["chunk-in-scope"],"requirement":"r","state":"generated"},)"
    R"({"sectionId":"briefkopf","text":"Kanzlei","citations":[],"requirement":"r","state":"generated"}],)"
    R"("openFacts":[],"provenance":{"tavrinId":"t-1","tavrinVersion":"1.2.3","promptVersion":"p-2","modelId":"m-1"},)"
    R"("reviewPacketRequired":true,"canonicalWriteAttempted":false,"localOnly":true})";

// The peak resident size of `pid` in KiB.
long peak_kib(pid_t pid) {
    std::ifstream status(fmt::format("/proc/{}/status", pid));
    for (std::string line; std::getline(status, line);) {
        if (line.starts_with("VmHWM:")) return std::strtol(line.c_str() + 6, nullptr, 10);
    }
    die("no VmHWM in /proc/<pid>/status");
}

std::string resolved_value(const Connection::Reply& reply, std::string_view what) {
    auto parsed = tavrins::wire::parse_json(reply.body);
    const tavrins::wire::Value* value = parsed && parsed->is_object() ? parsed->find("resolved") : nullptr;
    if (reply.status != 200 || value == nullptr)
        die(fmt::format("{}: {} {}", what, reply.status, reply.body.substr(0, 300)));
    return tavrins::wire::to_compact_json(*value);
}

// The exported document with its second sentence edited and the picture
// added, padded so that the whole container is exactly kDocumentBytes.
std::string edited_document(const std::string& exported) {
    const auto end = tavrins::zip::find_end_of_central_directory(exported);
    if (!end) die("the exported document is no ZIP container");
    const auto entries = tavrins::zip::walk_central_directory(exported, *end, 8);
    if (!entries) die("the exported document's directory does not read");
    std::vector<std::string> names;
    std::vector<std::string> datas;
    for (const auto& e : *entries) {
        names.emplace_back(e.name);
        std::string data(
            tavrins::zip::local_data_range(exported, e.local_header_offset, e.compressed_size)->in(exported));
        if (e.name == "word/document.xml") {
            const std::string_view from = "Zweiter Satz";
            const auto at = data.find(from);
            if (at == std::string::npos) die("the exported document lacks its second sentence");
            data.replace(at, from.size(), "Zweiter Satz, geaendert");
        }
        datas.push_back(std::move(data));
    }
    std::string picture(kDocumentBytes, '\0');
    std::mt19937_64 random(49);
    for (char& c : picture) c = static_cast<char>(random());
    const auto build = [&] {
        std::vector<tavrins::zip::StoredMember> members;
        for (std::size_t i = 0; i < names.size(); ++i) members.push_back({names[i], datas[i]});
        members.push_back({kPicture, picture});
        auto written = tavrins::zip::write_stored_zip(members);
        if (!written) die("cannot write the edited document");
        return std::move(*written);
    };
    const std::size_t overhead = build().size() - picture.size();
    picture.resize(kDocumentBytes - overhead);
    std::string container = build();
    if (container.size() != kDocumentBytes) die("the edited document missed its size");
    return container;
}

double mib(double bytes) { return bytes / (1024.0 * 1024.0); }

}  // namespace

int main(int argc, char** argv) {
    const fs::path binary = argc > 1 ? fs::path(argv[1]) : fs::path(TAVRINS_BIN);
    const tavrins::bench::TempFolder folder("reimport", {"home", "projects"});
    const fs::path& home = folder.path();
    {
        Program program(binary, home);
        Connection calls(program.port());
        resolved_value(
            calls.exchange(program.invoke(
                "workspace_create_quick_start",
                fmt::format(
                    R"({{"req":{{"workspaceId":"w1","displayName":"Akte","parentPath":"{}","template":"empty"}}}})",
                    (home / "projects").string()))),
            "workspace creation");
        const auto exported = tavrins::wire::parse_json(resolved_value(
            calls.exchange(program.invoke("draft_export_docx", fmt::format(R"({{"req":["w1",{}]}})", kArtifact))),
            "export"));
        const auto* base64 = exported->find("docxBase64");
        if (base64 == nullptr || !base64->is_string()) die("the export gave no document");
        const auto bytes = tavrins::platform::decode_base64(base64->as_string());
        if (!bytes) die("the exported document is no Base64");
        const std::string document = edited_document(std::string(bytes->begin(), bytes->end()));
        const std::string args =
            fmt::format(R"({{"req":{{"workspaceId":"w1","artifact":{},"docxBase64":"{}"}}}})", kArtifact,
                        tavrins::platform::encode_base64(
                            {reinterpret_cast<const std::uint8_t*>(document.data()), document.size()}));
        const std::string request = program.invoke("draft_reimport_docx", args);
        const double body = static_cast<double>(request.size() - request.find("\r\n\r\n") - 4);

        const long before = peak_kib(program.pid());
        const auto staged = resolved_value(calls.exchange(request), "draft_reimport_docx");
        if (staged.find("packet-docx-reimport-") == std::string::npos) die("the re-import staged no packet");
        const long after = peak_kib(program.pid());

        const double growth = static_cast<double>(after - before) * 1024.0;
        std::printf("draft_reimport_docx of a %.1f MiB .docx, request body %.1f MiB\n", mib(kDocumentBytes), mib(body));
        std::printf("%-40s %8.1f MiB\n", "server peak (VmHWM) before the call", before / 1024.0);
        std::printf("%-40s %8.1f MiB\n", "server peak (VmHWM) after the call", after / 1024.0);
        std::printf("%-40s %8.1f MiB   ratio %.2f to the request body\n", "growth of the peak", mib(growth),
                    growth / body);
    }
    return 0;
}
