// The server's peak memory for large .docx re-imports through the serve
// front door. Each runs in a program of its own on a temporary data folder,
// whose peak resident size (VmHWM) is read from /proc around the calls.
//
// 1. A 20 MiB document (its text plus a 20 MiB picture, as a scanned exhibit
//    makes it) sent as Base64 in the call's body. Prints both peaks and the
//    growth as a ratio to the request body: the body's Base64 text is the
//    floor a server that holds the call once must keep, so the ratio says
//    how many copies of it the call cost at its peak.
// 2. A brief of 30,000 paragraphs with edits near its start, middle and end,
//    beside a plain read of the same file: the unedited export re-imported,
//    which reads and compares every paragraph but needs no alignment table.
//    Prints both growths, their difference (what aligning costs) and the
//    growth against the 256 MiB a re-import may take, and both times.
// 3. The same for a brief of 33,011 paragraphs, too long to align whole,
//    with its one edit at the start: what lies after the edit is the common
//    trailing run, set aside before the table, so it is compared.
//
//   bench_reimport_rss [path to tavrins]
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "bench_support.hpp"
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

// The members of an exported container, each text in `edits` replaced in
// its document part.
struct Members {
    std::vector<std::string> names;
    std::vector<std::string> datas;
};
Members edited_members(const std::string& exported, const std::vector<std::pair<std::string, std::string>>& edits) {
    const auto end = tavrins::zip::find_end_of_central_directory(exported);
    if (!end) die("the exported document is no ZIP container");
    const auto entries = tavrins::zip::walk_central_directory(exported, *end, 8);
    if (!entries) die("the exported document's directory does not read");
    Members out;
    for (const auto& e : *entries) {
        out.names.emplace_back(e.name);
        std::string data(
            tavrins::zip::local_data_range(exported, e.local_header_offset, e.compressed_size)->in(exported));
        if (e.name == "word/document.xml") {
            for (const auto& [from, to] : edits) {
                const auto at = data.find(from);
                if (at == std::string::npos) die(fmt::format("the exported document lacks {}", from));
                data.replace(at, from.size(), to);
            }
        }
        out.datas.push_back(std::move(data));
    }
    return out;
}

std::string container_of(const Members& members) {
    std::vector<tavrins::zip::StoredMember> stored;
    for (std::size_t i = 0; i < members.names.size(); ++i) stored.push_back({members.names[i], members.datas[i]});
    auto written = tavrins::zip::write_stored_zip(stored);
    if (!written) die("cannot write the edited document");
    return std::move(*written);
}

// The exported document with its second sentence edited and the picture
// added, padded so that the whole container is exactly kDocumentBytes.
std::string edited_document(const std::string& exported) {
    Members members = edited_members(exported, {{"Zweiter Satz", "Zweiter Satz, geaendert"}});
    std::string picture(kDocumentBytes, '\0');
    std::mt19937_64 random(49);
    for (char& c : picture) c = static_cast<char>(random());
    const auto build = [&] {
        Members with_picture = members;
        with_picture.names.emplace_back(kPicture);
        with_picture.datas.push_back(picture);
        return container_of(with_picture);
    };
    const std::size_t overhead = build().size() - picture.size();
    picture.resize(kDocumentBytes - overhead);
    std::string container = build();
    if (container.size() != kDocumentBytes) die("the edited document missed its size");
    return container;
}

double mib(double bytes) { return bytes / (1024.0 * 1024.0); }

// A workspace "w1" in the program, and the export of `artifact` from it.
std::string exported_container(const Program& program, Connection& calls, const fs::path& projects,
                               const std::string& artifact) {
    resolved_value(
        calls.exchange(program.invoke(
            "workspace_create_quick_start",
            fmt::format(R"({{"req":{{"workspaceId":"w1","displayName":"Akte","parentPath":"{}","template":"empty"}}}})",
                        projects.string()))),
        "workspace creation");
    const auto exported = tavrins::wire::parse_json(resolved_value(
        calls.exchange(program.invoke("draft_export_docx", fmt::format(R"({{"req":["w1",{}]}})", artifact))),
        "export"));
    const auto* base64 = exported->find("docxBase64");
    if (base64 == nullptr || !base64->is_string()) die("the export gave no document");
    const auto bytes = tavrins::platform::decode_base64(base64->as_string());
    if (!bytes) die("the exported document is no Base64");
    return std::string(bytes->begin(), bytes->end());
}

std::string reimport_request(const Program& program, const std::string& artifact, const std::string& document) {
    const std::string args = fmt::format(
        R"({{"req":{{"workspaceId":"w1","artifact":{},"docxBase64":"{}"}}}})", artifact,
        tavrins::platform::encode_base64({reinterpret_cast<const std::uint8_t*>(document.data()), document.size()}));
    return program.invoke("draft_reimport_docx", args);
}

void large_document(const fs::path& binary, const fs::path& home) {
    Program program(binary, home);
    Connection calls(program.port());
    const std::string document = edited_document(exported_container(program, calls, home / "projects", kArtifact));
    const std::string request = reimport_request(program, kArtifact, document);
    const double body = static_cast<double>(request.size() - request.find("\r\n\r\n") - 4);

    const long before = peak_kib(program.pid());
    const auto staged = resolved_value(calls.exchange(request), "draft_reimport_docx");
    if (staged.find("packet-docx-reimport-") == std::string::npos) die("the re-import staged no packet");
    const long after = peak_kib(program.pid());

    const double growth = static_cast<double>(after - before) * 1024.0;
    std::printf("draft_reimport_docx of a %.1f MiB .docx, request body %.1f MiB\n", mib(kDocumentBytes), mib(body));
    std::printf("%-40s %8.1f MiB\n", "server peak (VmHWM) before the call", before / 1024.0);
    std::printf("%-40s %8.1f MiB\n", "server peak (VmHWM) after the call", after / 1024.0);
    std::printf("%-40s %8.1f MiB   ratio %.2f to the request body\n", "growth of the peak", mib(growth), growth / body);
}

constexpr double kBriefGrowthLimit = 256.0 * 1024 * 1024;

// A brief of `lines` facts after the letterhead, and the lines one re-import of it edits.
struct LongBrief {
    std::size_t lines = 0;
    std::vector<std::size_t> edited_lines;
    std::string_view edits;  // where they are, for the report
};

std::string long_brief_artifact(std::size_t lines) {
    std::string facts;
    for (std::size_t i = 0; i < lines; ++i) {
        facts += fmt::format("Absatz {} des Sachverhalts: der Kläger trägt vor, was am Tag {} geschah.\\n", i, i);
    }
    std::string artifact = kArtifact;
    const std::string_view sentences = R"(Erster Satz\nZweiter Satz)";
    return artifact.replace(artifact.find(sentences), sentences.size(), facts);
}

void long_brief(const fs::path& binary, const fs::path& home, const LongBrief& brief) {
    Program program(binary, home);
    Connection calls(program.port());
    const std::string artifact = long_brief_artifact(brief.lines);
    const std::string exported = exported_container(program, calls, home / "projects", artifact);
    std::vector<std::pair<std::string, std::string>> edits;
    for (const std::size_t line : brief.edited_lines) {
        edits.emplace_back(fmt::format(">Absatz {} des", line), fmt::format(">Absatz {} im", line));
    }
    const std::string plain_request = reimport_request(program, artifact, exported);
    const std::string edited_request =
        reimport_request(program, artifact, container_of(edited_members(exported, edits)));

    const long before = peak_kib(program.pid());
    // The unedited file changes no paragraph and is refused, after it was read and compared.
    Connection::Reply plain;
    const double plain_seconds = tavrins::bench::seconds([&] { plain = calls.exchange(plain_request); });
    if (plain.body.find("gateBlocked") == std::string::npos)
        die(fmt::format("plain read: {}", plain.body.substr(0, 300)));
    const long after_plain = peak_kib(program.pid());
    Connection::Reply edited_reply;
    const double edited_seconds = tavrins::bench::seconds([&] { edited_reply = calls.exchange(edited_request); });
    const auto staged = tavrins::wire::parse_json(resolved_value(edited_reply, "draft_reimport_docx"));
    const auto* diff = staged ? staged->find("diff") : nullptr;
    const auto* edited = diff ? diff->find("edited") : nullptr;
    if (edited == nullptr || tavrins::wire::to_compact_json(*edited) != std::to_string(brief.edited_lines.size()))
        die(fmt::format("the re-import did not find the {} edits", brief.edited_lines.size()));
    const long after_edited = peak_kib(program.pid());

    const double plain_growth = static_cast<double>(after_plain - before) * 1024.0;
    const double edited_growth = static_cast<double>(after_edited - before) * 1024.0;
    std::printf("\ndraft_reimport_docx of a %zu-paragraph brief (%.1f MiB .docx), %s\n", brief.lines + 1,
                mib(static_cast<double>(exported.size())), std::string(brief.edits).c_str());
    std::printf("%-40s %8.1f MiB\n", "server peak (VmHWM) before the calls", before / 1024.0);
    std::printf("%-40s %8.1f MiB\n", "growth, plain read of the file", mib(plain_growth));
    std::printf("%-40s %8.1f MiB   ratio %.2f to the plain read\n", "growth, edited re-import", mib(edited_growth),
                edited_growth / std::max(plain_growth, 1.0));
    std::printf("%-40s %8.1f MiB\n", "what aligning costs beyond the read", mib(edited_growth - plain_growth));
    std::printf("%-40s %8.2f of the 256 MiB a re-import may take\n", "growth", edited_growth / kBriefGrowthLimit);
    std::printf("%-40s %8.3f s\n", "time, plain read of the file", plain_seconds);
    std::printf("%-40s %8.3f s   ratio %.2f to the plain read\n", "time, edited re-import", edited_seconds,
                edited_seconds / plain_seconds);
}

}  // namespace

int main(int argc, char** argv) {
    const fs::path binary = argc > 1 ? fs::path(argv[1]) : fs::path(TAVRINS_BIN);
    {
        const tavrins::bench::TempFolder folder("reimport", {"home", "projects"});
        large_document(binary, folder.path());
    }
    constexpr std::size_t kLines = 30'000;
    constexpr std::size_t kTooLongToAlignLines = 33'010;
    const LongBrief briefs[] = {
        {kLines, {3, kLines / 2, kLines - 3}, "edits near start, middle and end"},
        {kTooLongToAlignLines, {0}, "its one edit at the start"},
    };
    for (const LongBrief& brief : briefs) {
        const tavrins::bench::TempFolder folder("reimport-brief", {"home", "projects"});
        long_brief(binary, folder.path(), brief);
    }
    return 0;
}
