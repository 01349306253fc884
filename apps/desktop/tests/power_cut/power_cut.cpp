// What a power cut at the moment a call answers leaves on the disk.
//
// The data folder lies on an ext4 file system of its own, an image on a loop
// device. Everything is flushed before the call; the call is made against the
// real program; at its answer the program is frozen and the image copied as
// the loop driver wrote it: what reached the device and nothing more, as a
// power cut at that moment leaves the disk. The copy is mounted (its journal
// replays) and the program started on it. What the call kept must be there:
// every file of the managed copy with its bytes, every save point restorable,
// and the packet's state true of the tree.
//
// The file system is mounted with a long journal commit interval and without
// the flush ext4 starts on its own at a rename over a file, so that neither
// hides a flush the program left out.

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <expected>
#include <filesystem>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "tavrins/platform/base64.hpp"
#include "tavrins/platform/fd.hpp"
#include "tavrins/testing/files.hpp"
#include "tavrins/testing/git_program.hpp"
#include "tavrins/testing/loop_disk.hpp"
#include "tavrins/testing/served_program.hpp"
#include "tavrins/testing/temp_dir.hpp"
#include "tavrins/wire/value.hpp"
#include "tavrins/zip/container.hpp"

namespace tavrins::testing {
namespace {

namespace fs = std::filesystem;
using Tree = std::map<std::string, std::string>;

constexpr std::uint64_t kImageBytes = 96ull << 20;
constexpr const char* kWorkspace = "ws1";
constexpr const char* kImported = "Imported original source";
constexpr const char* kTavrinPacket = "packet-f03";
constexpr int kBriefParagraphs = 1'500;

std::string pattern(std::size_t bytes, char seed) {
    std::string text(bytes, '\0');
    for (std::size_t i = 0; i < bytes; ++i) text[i] = static_cast<char>('a' + (i * 7 + seed) % 26);
    return text;
}

// The client's files the matter starts with: small and multi-block files,
// nested folders.
Tree original_tree() {
    return {{"notes.txt", "Akte\n"},
            {"mandant.json", R"({"name":"Muster GmbH"})"},
            {"briefe/klage.txt", pattern(20'000, 1)},
            {"briefe/anlagen/vollmacht.txt", pattern(150'000, 2)}};
}

// The same matter after a day's work: one file rewritten, one grown, one new.
Tree edited_tree() {
    Tree tree = original_tree();
    tree["notes.txt"] = "Akte, Frist 12.01.\n";
    tree["briefe/klage.txt"] = pattern(45'000, 3);
    tree["briefe/replik.txt"] = pattern(30'000, 4);
    return tree;
}

// A brief whose facts run to some 40 KiB, so that the text a review of it
// writes into the matter spans many blocks.
std::string brief_artifact() {
    std::string facts;
    for (int i = 0; i < kBriefParagraphs; ++i) facts += fmt::format("Absatz {} des Sachverhalts.\\n", i);
    return fmt::format(
        R"({{"artifactId":"draft:t-1:p-2","workspaceId":"ws1","sections":[)"
        R"({{"sectionId":"sachverhalt","text":"{}","citations":["chunk-in-scope"],"requirement":"r","state":"generated"}},)"
        R"({{"sectionId":"briefkopf","text":"Kanzlei","citations":[],"requirement":"r","state":"generated"}}],)"
        R"("openFacts":[],"provenance":{{"tavrinId":"t-1","tavrinVersion":"1.2.3","promptVersion":"p-2","modelId":"m-1"}},)"
        R"("reviewPacketRequired":true,"canonicalWriteAttempted":false,"localOnly":true}})",
        facts);
}

// The exported document as its reader sends it back after deleting the
// facts' paragraph `paragraph` in a word processor.
std::string without_paragraph(const std::string& document, int paragraph) {
    const std::string deleted =
        fmt::format(R"(<w:p><w:r><w:t xml:space="preserve">Absatz {} des Sachverhalts.</w:t></w:r></w:p>)", paragraph);
    const auto end = zip::find_end_of_central_directory(document);
    if (!end) throw std::runtime_error("the exported document is no ZIP container");
    const auto entries = zip::walk_central_directory(document, *end, 64);
    if (!entries) throw std::runtime_error("the exported document's directory does not read");
    std::vector<std::string> names;
    std::vector<std::string> datas;
    for (const auto& entry : *entries) {
        const auto range = zip::local_data_range(document, entry.local_header_offset, entry.compressed_size);
        if (!range) throw std::runtime_error("a member of the exported document does not read");
        std::string data(range->in(document));
        if (entry.name == "word/document.xml") {
            const auto at = data.find(deleted);
            if (at == std::string::npos) throw std::runtime_error("the export holds no paragraph " + deleted);
            data.erase(at, deleted.size());
        }
        names.emplace_back(entry.name);
        datas.push_back(std::move(data));
    }
    std::vector<zip::StoredMember> members;
    for (std::size_t i = 0; i < names.size(); ++i) members.push_back({names[i], datas[i]});
    auto written = zip::write_stored_zip(members);
    if (!written) throw std::runtime_error("the edited document does not fit a ZIP container");
    return std::move(*written);
}

std::string base64_of(std::string_view bytes) {
    return platform::encode_base64({reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()});
}

void write_tree(const fs::path& root, const Tree& tree) {
    for (const auto& [path, bytes] : tree) write_file(root / path, bytes);
}

// Makes `root` hold exactly `tree`.
void replace_tree_contents(const fs::path& root, const Tree& tree) {
    for (const auto& entry : fs::directory_iterator(root)) fs::remove_all(entry.path());
    write_tree(root, tree);
}

// How `got` differs from `want`, one path a line, short enough to read:
// empty when they are the same.
std::string differences(const Tree& got, const Tree& want) {
    std::string out;
    for (const auto& [path, bytes] : want) {
        const auto found = got.find(path);
        if (found == got.end()) {
            out += fmt::format("{}: missing\n", path);
        } else if (found->second != bytes) {
            out += fmt::format("{}: {} bytes, other than the {} kept\n", path, found->second.size(), bytes.size());
        }
    }
    for (const auto& [path, bytes] : got) {
        if (!want.contains(path)) out += fmt::format("{}: not kept, yet there ({} bytes)\n", path, bytes.size());
    }
    return out;
}

// The paths whose bytes differ between the two trees, or that only one holds.
std::vector<std::string> changed_paths(const Tree& before, const Tree& after) {
    std::vector<std::string> changed;
    for (const auto& [path, bytes] : after) {
        const auto found = before.find(path);
        if (found == before.end() || found->second != bytes) changed.push_back(path);
    }
    for (const auto& [path, bytes] : before) {
        if (!after.contains(path)) changed.push_back(path);
    }
    return changed;
}

// The files below `root`; none when it is missing.
Tree files_below(const fs::path& root) {
    std::error_code ec;
    if (!fs::is_directory(root, ec)) return {};
    return tree_snapshot(root);
}

// The names of every save point whose record lies in `folder`, one file
// each named by the name's bytes in hex.
std::vector<std::string> save_point_names(const fs::path& folder) {
    std::vector<std::string> names;
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        if (it->path().extension() != ".json") continue;
        const std::string hex = it->path().stem().string();
        std::string name;
        for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
            name.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
        names.push_back(std::move(name));
    }
    return names;
}

void flush_file_system(const fs::path& folder) {
    const platform::Fd fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    ASSERT_TRUE(fd) << folder;
    ASSERT_EQ(::syncfs(fd.get()), 0) << folder;
}

std::optional<wire::Value> resolved(const std::string& answer) {
    auto parsed = wire::parse_json(answer);
    if (!parsed || !parsed->is_object()) return std::nullopt;
    const wire::Value* value = parsed->find("resolved");
    if (value == nullptr) return std::nullopt;
    return *value;
}

std::string packet_status(const ServedProgram& program, std::string_view packet_id) {
    const std::string answer = program.call("review_packet_list", R"({"unitOfWork":"ws1"})");
    const auto listed = resolved(answer);
    if (!listed) return "unlisted: " + answer;
    const wire::Value* packets = listed->find("packets");
    if (packets == nullptr || !packets->is_array()) return "unlisted: " + answer;
    for (const auto& packet : packets->as_array()) {
        const wire::Value* id = packet.find("packetId");
        const wire::Value* status = packet.find("status");
        if (id != nullptr && id->is_string() && id->as_string() == packet_id && status != nullptr &&
            status->is_string())
            return status->as_string();
    }
    return "no such packet: " + answer;
}

enum class Call {
    Create,
    SavePoint,
    Restore,
    Apply,
    Discard,
    FirstStart,
    Reclaim,
    QuickStart,
    FirstRunRecord,
    CreateFromGit
};

// The packet an apply or a discard takes: the built-in tavrin's, which adds a
// file, or the review of an edited brief after an earlier one was applied,
// which rewrites the file that review wrote.
enum class Packet { None, AddsAFile, RewritesAFile };

struct PowerCutCase {
    const char* name;
    Call call;
    Packet packet = Packet::None;
};

// What a call is expected to have kept, besides the managed copy as the
// program left it at its answer.
struct Kept {
    std::map<std::string, Tree> save_points;  // save point name → its tree
    std::string packet_id;                    // empty where no packet is made
    std::string packet_status;
    Tree before_apply;  // the managed copy the packet's apply started from
};

class PowerCut : public ::testing::TestWithParam<PowerCutCase> {
protected:
    void SetUp() override {
        if (const auto why = loop_disk_unavailable(); !why.empty()) GTEST_SKIP() << "no loop-mounted disk: " << why;
        image_ = dir_.path() / "device.img";
        make_ext4_image(image_, kImageBytes);
        auto device = LoopDevice::attach(image_);
        if (!device) GTEST_SKIP() << "no loop-mounted disk: " << device.error();
        device_.emplace(std::move(*device));
        mount_folder_ = dir_.path() / "disk";
        auto mounted = Ext4Mount::mount(*device_, mount_folder_, "commit=600,noauto_da_alloc");
        if (!mounted) GTEST_SKIP() << "no loop-mounted disk: " << mounted.error();
        mount_.emplace(std::move(*mounted));
        source_ = dir_.path() / "matter";
        write_tree(source_, original_tree());
    }

    void TearDown() override {
        program_.reset();
        copy_mount_.reset();
        copy_device_.reset();
        mount_.reset();
        device_.reset();
    }

    static fs::path managed_copy(const fs::path& disk) {
        return disk / "data" / "com.tavrins.matterdesk" / "workspace-store" / "workspaces" / kWorkspace / "source";
    }

    // The program built beside this test, or the one TAVRINS_BIN names (to
    // try another build on the same cut).
    void start_on(const fs::path& disk, const std::string& home) {
        const char* chosen = std::getenv("TAVRINS_BIN");
        program_.emplace(chosen != nullptr && *chosen != '\0' ? chosen : TAVRINS_BIN, disk / "data",
                         dir_.path() / home);
    }

    // Calls and asserts the call resolved.
    void call_ok(std::string_view command, std::string_view req) {
        const std::string answer = program_->call(command, req);
        ASSERT_TRUE(resolved(answer)) << command << ": " << answer << " (log " << program_->log() << ")";
    }

    // Calls and returns the text member `key` of what the call resolved to.
    std::string resolved_text(std::string_view command, std::string_view req, std::string_view key) {
        const std::string answer = program_->call(command, req);
        const auto value = resolved(answer);
        const wire::Value* member = value ? value->find(key) : nullptr;
        if (member == nullptr || !member->is_string())
            throw std::runtime_error(fmt::format("{}: {} (log {})", command, answer, program_->log().string()));
        return member->as_string();
    }

    void apply(std::string_view packet_id) {
        call_ok("review_packet_apply", fmt::format(R"({{"packetId":"{}","groupIds":[]}})", packet_id));
    }

    void create_workspace() {
        call_ok("workspace_create", fmt::format(R"(["{}","Matter","{}"])", kWorkspace, source_.string()));
    }

    // Stages the packet the apply or discard takes; returns its id.
    std::string stage(Packet packet) {
        if (packet == Packet::AddsAFile) {
            call_ok("tavrin_run", R"({"workspaceId":"ws1","tavrin":{"tavrinId":"tavrin-transcript-to-stories",)"
                                  R"("version":{"major":1,"minor":0,"patch":0}}})");
            return kTavrinPacket;
        }
        // The brief exported, one paragraph deleted in it and its review
        // applied; then another deleted in the same export and reviewed: the
        // second review rewrites the text the first one wrote.
        const std::string artifact = brief_artifact();
        const auto exported = platform::decode_base64(
            resolved_text("draft_export_docx", fmt::format(R"(["ws1",{}])", artifact), "docxBase64"));
        if (!exported) throw std::runtime_error("the exported document is not Base64");
        const std::string document(exported->begin(), exported->end());
        const auto review = [&](int deleted) {
            return resolved_text("draft_reimport_docx",
                                 fmt::format(R"({{"workspaceId":"ws1","artifact":{},"docxBase64":"{}"}})", artifact,
                                             base64_of(without_paragraph(document, deleted))),
                                 "stagedPacketId");
        };
        apply(review(10));
        return review(kBriefParagraphs - 10);
    }

    // Brings the data folder to where the call starts; returns what the call
    // must keep beyond the managed copy.
    Kept prepare(Call call, Packet packet) {
        Kept kept;
        kept.save_points[kImported] = original_tree();
        const fs::path live = managed_copy(mount_folder_);
        switch (call) {
            case Call::Create:
                break;
            case Call::SavePoint:
                create_workspace();
                replace_tree_contents(live, edited_tree());
                kept.save_points["Signed"] = edited_tree();
                break;
            case Call::Restore:
                create_workspace();
                replace_tree_contents(live, edited_tree());
                call_ok("versioning_create_save_point", R"({"workspaceId":"ws1","label":"Edited"})");
                kept.save_points["Edited"] = edited_tree();
                break;
            default:
                create_workspace();
                kept.packet_id = stage(packet);
                kept.before_apply = files_below(live);
                if (call == Call::Apply) {
                    kept.packet_status = "applied";
                    break;
                }
                apply(kept.packet_id);
                kept.packet_status = "discarded";
                break;
        }
        return kept;
    }

    void discard(std::string_view packet_id) {
        call_ok("review_packet_discard", fmt::format(R"({{"packetId":"{}"}})", packet_id));
    }

    void make_call(Call call, const Kept& kept) {
        switch (call) {
            case Call::Create:
                return create_workspace();
            case Call::SavePoint:
                return call_ok("versioning_create_save_point", R"({"workspaceId":"ws1","label":"Signed"})");
            case Call::Restore:
                return call_ok("versioning_restore", R"({"workspaceId":"ws1","checkpointId":"initial"})");
            case Call::Apply:
                return apply(kept.packet_id);
            case Call::Discard:
                return discard(kept.packet_id);
            default:
                FAIL() << "not a call of this test";
        }
    }

    // The power cut: the program frozen where it answered, the image copied
    // as it stands, and the copy mounted on a second loop device so that its
    // journal replays as it would at the next boot. It is mounted where the
    // original was, since the rows name their folders by absolute path.
    // Returns the managed copy as the frozen program left it, read through
    // the original mount: what the call answered with.
    Tree cut_power() {
        program_->freeze();
        Tree answered = files_below(managed_copy(mount_folder_));
        const fs::path copy = dir_.path() / "after-cut.img";
        copy_by_reading(image_, copy);
        program_.reset();
        mount_->unmount();
        auto device = LoopDevice::attach(copy);
        if (!device) throw std::runtime_error(device.error());
        copy_device_.emplace(std::move(*device));
        auto mounted = Ext4Mount::mount(*copy_device_, mount_folder_, "");
        if (!mounted) throw std::runtime_error(mounted.error());
        copy_mount_.emplace(std::move(*mounted));
        return answered;
    }

    TempDir dir_;
    fs::path image_;
    fs::path mount_folder_;
    fs::path source_;
    std::optional<LoopDevice> device_;
    std::optional<Ext4Mount> mount_;
    std::optional<LoopDevice> copy_device_;
    std::optional<Ext4Mount> copy_mount_;
    std::optional<ServedProgram> program_;
};

TEST_P(PowerCut, WhatTheCallKeptSurvivesACutAtItsAnswer) {
    const Call call = GetParam().call;
    const Packet packet = GetParam().packet;
    start_on(mount_folder_, "home");
    const Kept kept = prepare(call, packet);
    if (HasFatalFailure()) return;
    flush_file_system(mount_folder_);
    make_call(call, kept);
    if (HasFatalFailure()) return;
    const Tree answered = cut_power();
    // The call did what it was asked: the apply changed the one file its
    // packet writes, a new one or one the matter held; the discard put the
    // tree back as the apply found it.
    if (call == Call::Apply) {
        const auto changed = changed_paths(kept.before_apply, answered);
        ASSERT_EQ(changed.size(), 1u) << differences(answered, kept.before_apply);
        EXPECT_EQ(kept.before_apply.contains(changed.front()), packet == Packet::RewritesAFile) << changed.front();
    } else if (call == Call::Discard) {
        EXPECT_EQ(differences(answered, kept.before_apply), "");
    } else {
        EXPECT_EQ(differences(answered, call == Call::SavePoint ? edited_tree() : original_tree()), "");
    }

    const fs::path after = managed_copy(mount_folder_);
    start_on(mount_folder_, "home-after-cut");
    call_ok("workspace_get", R"({"workspaceId":"ws1"})");
    if (HasFatalFailure()) return;
    EXPECT_EQ(differences(files_below(after), answered), "") << "the managed copy after the cut";

    if (!kept.packet_id.empty()) {
        EXPECT_EQ(packet_status(*program_, kept.packet_id), kept.packet_status);
        // An applied packet can still be taken back after the cut.
        if (call == Call::Apply) {
            discard(kept.packet_id);
            EXPECT_EQ(differences(files_below(after), kept.before_apply), "") << "discarded after the cut";
        }
    }
    // Every save point on the disk restores, the ones the call made among
    // them; those whose trees are known give those trees back.
    const auto on_disk = save_point_names(after.parent_path() / ".tavrins" / "versioning" / "save_points");
    for (const auto& [name, expected] : kept.save_points)
        EXPECT_TRUE(std::ranges::find(on_disk, name) != on_disk.end()) << "no record of the save point " << name;
    for (const auto& name : on_disk) {
        if (kept.save_points.contains(name)) continue;
        call_ok("versioning_restore", fmt::format(R"({{"workspaceId":"ws1","checkpointId":"{}"}})", name));
    }
    for (const auto& [name, expected] : kept.save_points) {
        call_ok("versioning_restore", fmt::format(R"({{"workspaceId":"ws1","checkpointId":"{}"}})", name));
        EXPECT_EQ(differences(files_below(after), expected), "") << "restored from " << name;
    }
}

INSTANTIATE_TEST_SUITE_P(Calls, PowerCut,
                         ::testing::Values(PowerCutCase{"Create", Call::Create},
                                           PowerCutCase{"SavePoint", Call::SavePoint},
                                           PowerCutCase{"Restore", Call::Restore},
                                           PowerCutCase{"Apply", Call::Apply, Packet::AddsAFile},
                                           PowerCutCase{"Discard", Call::Discard, Packet::AddsAFile},
                                           PowerCutCase{"ApplyRewriting", Call::Apply, Packet::RewritesAFile},
                                           PowerCutCase{"DiscardRewriting", Call::Discard, Packet::RewritesAFile}),
                         [](const auto& info) { return std::string(info.param.name); });

// Calls whose answer promises more than a managed copy and its save points:
// the store a first start opens, what a reclaim keeps, a quick start's
// starter files, a run's first record, a matter's repository cloned from a
// git folder. Each is cut at its answer, and what
// it answered for must be whole on the disk the next start finds.
class PowerCutAtOtherAnswers : public PowerCut {};

TEST_P(PowerCutAtOtherAnswers, WhatTheAnswerPromisedIsWholeAfterACut) {
    const Call call = GetParam().call;
    const fs::path quick_parent = mount_folder_ / "quick";
    const fs::path quick_folder = quick_parent / "Akte Quick";
    // A repository of the person's own, elsewhere: all that the clone
    // writes into the data folder is written for the call.
    const fs::path repository = dir_.path() / "repo";
    const fs::path git_copy = managed_copy(mount_folder_).parent_path().parent_path() / "ws-g" / "source";
    if (call == Call::CreateFromGit) {
        if (const auto installed = run_git(dir_.path(), {"--version"}); !installed)
            GTEST_SKIP() << "no git program to check the repository with: " << installed.error();
        Tree files = original_tree();
        for (int i = 0; i < 16; ++i) files[fmt::format("anlagen/a{:02}.txt", i)] = pattern(3'000 + i * 700, 'a' + i);
        write_tree(repository, files);
        for (const std::vector<std::string>& step :
             {std::vector<std::string>{"init", "-q"}, {"add", "-A"}, {"commit", "-q", "-m", "Akte angelegt"}}) {
            const auto done = run_git(repository, step);
            ASSERT_TRUE(done) << done.error();
        }
    }
    start_on(mount_folder_, "home");
    if (call != Call::FirstStart && call != Call::CreateFromGit) {
        create_workspace();
        if (HasFatalFailure()) return;
        flush_file_system(mount_folder_);
    }
    switch (call) {
        case Call::FirstStart:
            break;  // the start answered once it served
        case Call::Reclaim:
            call_ok("workspace_reclaim", R"({"workspaceId":"ws1"})");
            break;
        case Call::QuickStart:
            fs::create_directories(quick_parent);
            flush_file_system(mount_folder_);
            call_ok("workspace_create_quick_start",
                    fmt::format(R"({{"workspaceId":"ws-q","displayName":"Akte Quick","parentPath":"{}",)"
                                R"("template":"nextjs"}})",
                                quick_parent.string()));
            break;
        case Call::CreateFromGit:
            flush_file_system(mount_folder_);
            call_ok("workspace_create", fmt::format(R"(["ws-g","Matter","{}"])", repository.string()));
            break;
        case Call::FirstRunRecord:
            call_ok("harness_start_run", R"({"workspaceId":"ws1","harnessId":"claude-code","modelId":"auto",)"
                                         R"("runMode":"fast","effort":"high","ultracodeEnabled":false,)"
                                         R"("promptRef":"Fix the guard"})");
            break;
        default:
            FAIL() << "not a call of this test";
    }
    if (HasFatalFailure()) return;
    program_->freeze();
    const Tree starter = files_below(quick_folder);
    const Tree cloned = files_below(git_copy);
    cut_power();

    const fs::path store_root = mount_folder_ / "data" / "com.tavrins.matterdesk" / "workspace-store";
    const fs::path head = store_root / ".tavrins" / "versioning" / "git" / "HEAD";
    EXPECT_EQ(read_file(head), "ref: refs/heads/main\n") << "the store's repository after the cut";
    start_on(mount_folder_, "home-after-cut");
    switch (call) {
        case Call::FirstStart:
            create_workspace();
            break;
        case Call::Reclaim:
            call_ok("workspace_recover", R"({"workspaceId":"ws1"})");
            if (HasFatalFailure()) return;
            EXPECT_EQ(differences(files_below(managed_copy(mount_folder_)), original_tree()), "")
                << "recovered after the cut";
            break;
        case Call::QuickStart: {
            ASSERT_FALSE(starter.empty()) << "the quick start wrote no starter files";
            EXPECT_EQ(differences(files_below(quick_folder), starter), "") << "the starter folder after the cut";
            const std::string answer = program_->call("workspace_get", R"({"workspaceId":"ws-q"})");
            const auto got = resolved(answer);
            ASSERT_TRUE(got) << answer;
            const wire::Value* workspace = got->find("workspace");
            ASSERT_TRUE(workspace != nullptr && workspace->is_object()) << answer;
            const wire::Value* managed = workspace->find("managedPath");
            ASSERT_TRUE(managed != nullptr && managed->is_string()) << answer;
            EXPECT_EQ(differences(files_below(managed->as_string()), starter), "") << "its managed copy after the cut";
            break;
        }
        case Call::CreateFromGit: {
            ASSERT_TRUE(cloned.contains(".git/index")) << "the matter holds no repository";
            call_ok("workspace_get", R"({"workspaceId":"ws-g"})");
            EXPECT_EQ(differences(files_below(git_copy), cloned), "") << "the matter's copy after the cut";
            const auto fsck = run_git(git_copy, {"fsck", "--full", "--strict"});
            EXPECT_TRUE(fsck) << "git fsck: " << fsck.error();
            const auto status = run_git(git_copy, {"status", "--porcelain"});
            ASSERT_TRUE(status) << "git status: " << status.error();
            EXPECT_EQ(*status, "") << "git status after the cut";
            break;
        }
        case Call::FirstRunRecord: {
            const std::string answer = program_->call("harness_list_runs", R"({"workspaceId":"ws1"})");
            const auto listed = resolved(answer);
            ASSERT_TRUE(listed) << answer;
            const wire::Value* runs = listed->find("runs");
            ASSERT_TRUE(runs != nullptr && runs->is_array()) << answer;
            EXPECT_EQ(runs->as_array().size(), 1u) << "the run's record after the cut: " << answer;
            break;
        }
        default:
            break;
    }
}

INSTANTIATE_TEST_SUITE_P(Calls, PowerCutAtOtherAnswers,
                         ::testing::Values(PowerCutCase{"FirstStart", Call::FirstStart},
                                           PowerCutCase{"Reclaim", Call::Reclaim},
                                           PowerCutCase{"QuickStart", Call::QuickStart},
                                           PowerCutCase{"FirstRunRecord", Call::FirstRunRecord},
                                           PowerCutCase{"CreateFromGit", Call::CreateFromGit}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tavrins::testing
