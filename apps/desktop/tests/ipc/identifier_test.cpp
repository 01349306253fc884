// Every command that takes a workspace, bundle or packet id, sent the same
// five ids: the empty text, "..", "a/b", an id of 201 bytes and a plain id.
// Commands that check an id refuse the first three with `forbidden` and pass
// the other two on, for any length; the rest look the text up as it is and
// find nothing. Only creation bounds an id's length, since it names folders.
#include <array>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "workspace_fixture.hpp"

namespace tavrins::ipc {
namespace {

namespace fs = std::filesystem;

constexpr std::array<std::string_view, 5> kIdNames = {"empty", "dot-dot", "slash", "201 bytes", "plain"};

// "ok" when the call resolved, else the error's kind.
std::string answer_kind(const testing::Outcome& out) {
    if (!out.dispatched) return "not dispatched";
    if (out.resolved) return "ok";
    const auto* kind = out.value.find("kind");
    return kind != nullptr && kind->is_string() ? kind->as_string() : "call fault " + out.json();
}

struct IdCase {
    const char* command;
    // The request with "{id}" where the id goes; "{source}" is a folder to
    // import, "{parent}" one to start a workspace in, "{draft_request}" and
    // "{artifact}" what drafting reads.
    const char* request;
    // The answer for each of the five ids, in the order of kIdNames.
    std::array<const char*, 5> answers;
};

constexpr std::array<const char*, 5> kChecked = {"forbidden", "forbidden", "forbidden", "ok", "ok"};
constexpr std::array<const char*, 5> kCheckedThenLookedUp = {"forbidden", "forbidden", "forbidden", "notFound",
                                                             "notFound"};
constexpr std::array<const char*, 5> kLookedUp = {"notFound", "notFound", "notFound", "notFound", "notFound"};
constexpr std::array<const char*, 5> kAnswered = {"ok", "ok", "ok", "ok", "ok"};
constexpr std::array<const char*, 5> kCreatedOverTaken = {"forbidden", "forbidden", "forbidden", "forbidden",
                                                          "conflict"};

// Requests and an artifact that would pass, so that only the id decides.
constexpr std::string_view kDraftRequest =
    R"({"taskType":"schriftsatz","tavrinId":"t-1","tavrinVersion":"1.2.3","promptVersion":"p-2","modelId":"m-1",)"
    R"("createdAtUnixMillis":1700000000000,"sourceChunks":[],"sourceDocuments":[],"sections":[]})";
constexpr std::string_view kArtifact =
    R"({"artifactId":"draft:t-1:p-2","workspaceId":"ws-plain","sections":[{"sectionId":"sachverhalt","text":"Satz",)"
    R"("citations":[],"requirement":"r","state":"generated"}],"openFacts":[],"provenance":{"tavrinId":"t-1",)"
    R"("tavrinVersion":"1.2.3","promptVersion":"p-2","modelId":"m-1"},"reviewPacketRequired":true,)"
    R"("canonicalWriteAttempted":false,"localOnly":true})";

const IdCase kCases[] = {
    // Workspaces: looked up as given.
    {"workspace_get", R"({"workspaceId":"{id}"})", kAnswered},
    {"workspace_file_tree", R"({"workspaceId":"{id}"})", kLookedUp},
    {"workspace_read_file", R"({"workspaceId":"{id}","path":"a.txt"})", kLookedUp},
    {"workspace_reveal_path", R"({"workspaceId":"{id}","path":"a.txt"})", kLookedUp},
    {"workspace_open_external", R"({"workspaceId":"{id}","app":"vscode"})", kLookedUp},
    {"workspace_archive", R"({"workspaceId":"{id}"})", kLookedUp},
    {"workspace_reclaim", R"({"workspaceId":"{id}"})", kLookedUp},
    {"workspace_delete_permanently", R"({"workspaceId":"{id}"})", kLookedUp},
    {"workspace_recover", R"({"workspaceId":"{id}"})", kLookedUp},
    {"workspace_list_archives", R"({"workspaceId":"{id}"})", kLookedUp},
    // Review packets: only the list's workspace filter is checked.
    {"review_packet_list", R"({"unitOfWork":"{id}"})", kChecked},
    {"review_packet_get", R"({"packetId":"{id}"})", kAnswered},
    {"review_packet_apply", R"({"packetId":"{id}","groupIds":[]})", kLookedUp},
    {"review_packet_apply_selected", R"({"packetId":"{id}","groupIds":["g-1"]})", kLookedUp},
    {"review_packet_discard", R"({"packetId":"{id}"})", kLookedUp},
    {"review_packet_transition", R"({"packetId":"{id}","action":"apply"})", kAnswered},
    // Versioning, the harness, drafting, tavrin runs, reconciliation, studio.
    {"versioning_create_save_point", R"({"workspaceId":"{id}","label":"Entwurf"})", kLookedUp},
    {"versioning_restore", R"({"workspaceId":"{id}","checkpointId":"cp-1"})", kLookedUp},
    {"versioning_diff", R"({"workspaceId":"{id}","fromRef":"a","toRef":"b"})", kLookedUp},
    {"harness_start_run",
     R"({"workspaceId":"{id}","harnessId":"claude-code","modelId":"auto","runMode":"fast","effort":"high",)"
     R"("ultracodeEnabled":false,"promptRef":"Fix the guard"})",
     kLookedUp},
    {"harness_list_runs", R"({"workspaceId":"{id}"})", kAnswered},
    {"tavrin_run",
     R"({"workspaceId":"{id}","tavrin":{"tavrinId":"tavrin-transcript-to-stories",)"
     R"("version":{"major":1,"minor":0,"patch":0}}})",
     kLookedUp},
    {"reconcile_payments", R"({"workspaceId":"{id}"})", kLookedUp},
    {"reconciliation_leave_grid", R"({"workspaceId":"{id}","target":"reviewPacket"})", kLookedUp},
    {"studio_create_from_transcript", R"({"workspaceId":"{id}"})", kLookedUp},
    {"studio_draft_from_build_brief", R"(["{id}","BB-FIXTURE-001","agent_self_serve"])", kLookedUp},
    {"studio_dry_run", R"(["{id}","x"])", kLookedUp},
    {"studio_adversarial_check", R"(["{id}","x"])", kLookedUp},
    {"studio_publish_to_personal_registry", R"(["{id}","x",null,null,null,null,""])", kLookedUp},
    // Drafting looks the workspace up before it reads the artifact or the request.
    {"draft_generate", R"({"workspaceId":"{id}","request":{draft_request}})", kLookedUp},
    {"draft_validate_form",
     R"({"workspaceId":"{id}","artifact":{artifact},"context":{"efilingReady":true,"kschgDeadlineChecked":true,)"
     R"("arbggCostRuleChecked":true,"criticalOutputs":[]}})",
     kLookedUp},
    {"draft_export_docx", R"({"workspaceId":"{id}","artifact":{artifact}})", kLookedUp},
    {"draft_reimport_docx", R"({"workspaceId":"{id}","artifact":{artifact},"docxBase64":"YWJj"})", kLookedUp},
    // The registry is the same for every workspace: the id plays no part.
    {"tavrin_registry_list", R"({"workspaceId":"{id}"})", kAnswered},
    // Checked and never looked up: the tabular grid, the catalogue and teamwork.
    {"tabular_create_grid", R"({"workspaceId":"{id}","title":"Lizenzen"})", kChecked},
    // A grid's commands with a workspace id look at that workspace's grid
    // only: the ones just made above.
    {"tabular_run_column", R"({"gridId":"grid-license-portfolio","columnId":"col-fees","workspaceId":"{id}"})",
     kChecked},
    {"tabular_confirm_cell",
     R"({"gridId":"grid-license-portfolio","rowId":"row-license-a","columnId":"col-fees","verdict":"",)"
     R"("workspaceId":"{id}"})",
     kChecked},
    {"tabular_set_verdict",
     R"({"gridId":"grid-license-portfolio","rowId":"row-license-a","columnId":"col-fees","verdict":"rejected",)"
     R"("workspaceId":"{id}"})",
     kChecked},
    // An empty (blank) workspace id means none here.
    {"customize_catalog_list", R"({"workspaceId":"{id}"})", {"ok", "forbidden", "forbidden", "ok", "ok"}},
    {"handoff_inbox_list", R"({"workspaceId":"{id}"})", kChecked},
    {"handoff_open", R"({"bundleId":"{id}"})", kCheckedThenLookedUp},
    {"handoff_accept", R"({"bundleId":"{id}","packetId":"packet-f02"})", kCheckedThenLookedUp},
    {"handoff_reject", R"({"bundleId":"{id}"})", kCheckedThenLookedUp},
    // The stub checks nothing, the packet id included.
    {"handoff_send_for_review", R"({"workspaceId":"{id}","packetId":"{id}"})", kAnswered},
    {"pairing_begin", R"({"workspaceId":"{id}","displayName":"Quenna Mac"})", kChecked},
    {"pairing_approve", R"({"workspaceId":"{id}","deviceId":"device-quenna-mac","approvedRole":"editor"})", kChecked},
    {"pairing_status", R"({"workspaceId":"{id}"})", kChecked},
    {"presence_list", R"({"workspaceId":"{id}"})", kChecked},
    {"activity_list", R"({"workspaceId":"{id}"})", kChecked},
    // Packages check the id, then look the workspace up.
    {"package_install", R"({"workspaceId":"{id}","packageId":"pack.pm-teamwork.starter"})", kCheckedThenLookedUp},
    {"package_verify", R"({"workspaceId":"{id}","packageId":"pack.pm-teamwork.starter"})", kCheckedThenLookedUp},
    {"package_rollback", R"({"workspaceId":"{id}","packageId":"pack.pm-teamwork.starter"})", kCheckedThenLookedUp},
    // Creation checks the id, and its length; last, since the plain id then names a workspace.
    {"workspace_create",
     R"({"workspaceId":"{id}","displayName":"Akte","sourcePath":"{source}"})",
     {"forbidden", "forbidden", "forbidden", "forbidden", "ok"}},
    // The other two ways to create one check the id only when the workspace is
    // made, after their own folder work, and then find the plain id taken.
    {"workspace_create_quick_start",
     R"({"workspaceId":"{id}","displayName":"Schnellstart","parentPath":"{parent}","template":"empty"})",
     kCreatedOverTaken},
    {"workspace_import_ra_micro_track_a",
     R"({"workspaceId":"{id}","displayName":"Akte Meier","sourcePath":"{source}","sourceKind":"folder"})",
     kCreatedOverTaken},
};

std::string filled(std::string text, std::string_view id, const fs::path& source, const fs::path& parent) {
    const std::pair<std::string_view, std::string> fills[] = {{"{id}", std::string(id)},
                                                              {"{source}", source.string()},
                                                              {"{parent}", parent.string()},
                                                              {"{draft_request}", std::string(kDraftRequest)},
                                                              {"{artifact}", std::string(kArtifact)}};
    for (const auto& [mark, value] : fills) {
        for (std::size_t at; (at = text.find(mark)) != std::string::npos;) text.replace(at, mark.size(), value);
    }
    return text;
}

class Identifiers : public testing::WorkspaceFixture {};

TEST_F(Identifiers, EveryCommandAnswersEachIdAsItsRuleSays) {
    const std::array<std::string, 5> ids = {"", "..", "a/b", std::string(201, 'w'), "ws-plain"};
    const fs::path source = folder("matter");
    testing::write_file(source / "a.txt", "a");
    const fs::path parent = folder("starters");
    for (const auto& c : kCases) {
        for (std::size_t i = 0; i < ids.size(); ++i) {
            const auto out = call(c.command, fmt::format(R"({{"req":{}}})", filled(c.request, ids[i], source, parent)));
            EXPECT_EQ(answer_kind(out), c.answers[i]) << c.command << " with the " << kIdNames[i] << " id";
        }
    }
}

}  // namespace
}  // namespace tavrins::ipc
