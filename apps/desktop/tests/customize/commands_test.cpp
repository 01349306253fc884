// The catalog and package commands through the serve front door over a real
// store: what they answer, what staging stores, and that no refusal writes.
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "serve_fixture.hpp"

namespace tavrins::testing {
namespace {

// This package id is the one stage() fills in, so each test that stages without naming a package
// works on the starter pack.
constexpr std::string_view kStarter = "pack.pm-teamwork.starter";
// The id is fixed text because it depends on neither the clock nor earlier stagings. The upgrade
// and rollback ids further down share its ending and differ only in the action word, so each
// action on a package has one packet row of its own.
constexpr std::string_view kInstallPacket = "packet-cc28-package-install-d69ae097ac06ecb0";

// The helpers send raw request text through invoke() and read back either the parsed answer or the
// stored row, so a test can compare what a command said with what it left in the store.
class CustomizeCommands : public ServedWorkspace {
protected:
    // Gives the entry ids in answer order, so comparing the result also checks the sorting. A
    // refusal has no "resolved" member and at() throws on it, so a rejected request fails the test
    // and is not mistaken for an empty list.
    std::vector<std::string> listed_ids(std::string_view req) {
        const auto answer = nlohmann::json::parse(invoke("customize_catalog_list", req));
        std::vector<std::string> ids;
        for (const auto& entry : answer.at("resolved").at("entries")) ids.push_back(entry.at("id"));
        return ids;
    }
    std::string list_state(std::string_view req) {
        return nlohmann::json::parse(invoke("customize_catalog_list", req)).at("resolved").at("uiState");
    }
    // The action text is pasted in behind packageId as raw JSON. It must be empty or start with
    // its own comma, as in ,"lifecycleAction":null, or the request does not parse.
    std::string stage(std::string_view command, std::string_view action) {
        return invoke(command, fmt::format(R"({{"workspaceId":"ws1","packageId":"{}"{}}})", kStarter, action));
    }
    // The stored row's status, stamps and payload.
    std::vector<std::string> row(std::string_view packet_id) const {
        // The column order sets the indices the tests use: 0 status, 1 created_at, 2 updated_at, 3
        // payload_json, 4 source_kind. A change here must be carried into each of them.
        auto r = runtime_->store_database.fetch_one(
            "SELECT status, created_at, updated_at, payload_json, source_kind FROM review_packets WHERE "
            "review_packet_id = ?1",
            {std::string(packet_id)});
        // No such row gives an empty vector, while a found row gives five texts with NULL read as
        // "". The size therefore tells a missing packet from one with blank columns.
        if (!r) return {};
        std::vector<std::string> out;
        for (int i = 0; i < 5; ++i) out.push_back(r->text(i).value_or(""));
        return out;
    }
};

TEST_F(CustomizeCommands, ListFiltersBySectionByteForByteAndGetFindsByExactId) {
    const std::vector<std::string> all{"connector.calendar-preview.local", "pack.concierge-shared.bundle.v1",
                                       "pack.pm-teamwork.bundle.v1", "tavrin.transcript-to-user-stories.v1",
                                       "skill.grounded-story-extraction.v1"};
    // These six requests all mean "no filter": absent, null or empty fields, a blank workspace, a
    // well-formed but unknown workspace, and the positional array form.
    for (const char* req : {"{}", R"({"workspaceId":null,"section":null})", R"({"section":""})",
                            R"({"workspaceId":"   "})", R"({"workspaceId":"no-such_ws9"})", "[null,null]"}) {
        EXPECT_EQ(listed_ids(req), all) << req;
        EXPECT_EQ(list_state(req), "success") << req;
    }
    // The filter keeps the order of the full list, so the two packs come back as its second and
    // third entries.
    EXPECT_EQ(listed_ids(R"({"section":"packs"})"), (std::vector<std::string>{all[1], all[2]}));
    // Another case, a singular or a leading space matches no section. That is no refusal: the list
    // is empty and its state turns from "success" to "idle".
    for (const char* req : {R"({"section":"Packs"})", R"({"section":"pack"})", R"({"section":" packs"})"}) {
        EXPECT_TRUE(listed_ids(req).empty()) << req;
        EXPECT_EQ(list_state(req), "idle") << req;
    }
    // A workspace id with a dot, slash, backslash, inner or leading space or non-ASCII letter is
    // forbidden, although the wholly blank one above passes. The four backslashes shrink to two in
    // C++ and to one in JSON, so the id tested is a\b.
    for (const char* id : {".", "/", "a/b", "a\\\\b", "a b", "caf\u00E9", " ws1"}) {
        EXPECT_EQ(invoke("customize_catalog_list", fmt::format(R"({{"workspaceId":"{}"}})", id)),
                  rejected(R"({"kind":"forbidden"})"))
            << id;
    }

    const auto got =
        nlohmann::json::parse(invoke("customize_catalog_get", R"({"id":"tavrin.transcript-to-user-stories.v1"})"));
    const auto& entry = got.at("resolved").at("entry");
    EXPECT_EQ(got.at("resolved").at("uiState"), "success");
    EXPECT_EQ(entry.at("subtitle"), "Tavrin \u00B7 Bundled \u00B7 Version pinned");
    // nlohmann::json keeps object keys sorted, so this dump shows "fields" before "refType"
    // whatever order the answer used. The order inside the fields array is the answer's own.
    EXPECT_EQ(entry.at("canonicalRef").dump(),
              R"({"fields":[{"key":"registry","value":"BundledTavrinRegistry"},)"
              R"({"key":"tavrin_id","value":"tavrin-transcript-to-stories"},{"key":"version","value":"1.0.0"}],)"
              R"("refType":"tavrin_registry_ref"})");
    std::vector<std::string> keys;
    for (const auto& [key, value] : got.at("resolved").at("entry").items()) keys.push_back(key);
    // The count pins the entry's set of fields: one added or dropped fails here even when the
    // fields checked above are still right.
    EXPECT_EQ(keys.size(), 18u);
    // Capitals, a trailing space and an empty id are each looked up as they stand and not found.
    // No trimming or case folding takes place.
    for (const char* id : {"TAVRIN.TRANSCRIPT-TO-USER-STORIES.V1", "tavrin.transcript-to-user-stories.v1 ", ""}) {
        EXPECT_EQ(invoke("customize_catalog_get", fmt::format(R"({{"id":"{}"}})", id)),
                  rejected(R"({"kind":"notFound"})"))
            << id;
    }

    // Requests that cannot be read into the command's arguments are rejected with a plain string,
    // where the refusals above carry an object with a "kind".
    const std::vector<std::pair<std::string, std::string>> unreadable{
        {"customize_catalog_list", R"({"section":3})"},
        {"customize_catalog_get", R"({"id":null})"},
        {"customize_catalog_get", "[]"},
    };
    for (const auto& [command, req] : unreadable) {
        const auto answer = nlohmann::json::parse(invoke(command, req));
        EXPECT_TRUE(answer.at("rejected").is_string()) << command << " " << req;
    }
    // rejected() is handed JSON text, so the message carries its own inner quotes. An empty array
    // is read as the positional form with its one element absent, hence "invalid length 0".
    EXPECT_EQ(invoke("customize_catalog_get", "[]"),
              rejected(R"("invalid args `req` for command `customize_catalog_get`: invalid length 0, expected struct )"
                       R"(CustomizeCatalogGetReq with 1 element")"));
}

TEST_F(CustomizeCommands, InstallStagesOnePacketThatCannotBeApplied) {
    EXPECT_EQ(stage("package_install", ""),
              resolved(fmt::format(R"({{"packageId":"{}","reviewPacketId":"{}","uiState":"needsReview"}})", kStarter,
                                   kInstallPacket)));
    // The row is read before anything else touches the packet, and the same copy serves at the end
    // to show that the refused Apply changed nothing.
    const auto stored = row(kInstallPacket);
    ASSERT_EQ(stored.size(), 5u);
    EXPECT_EQ(stored[0], "ready_for_review");
    EXPECT_EQ(stored[4], "workspace_package");
    // A first staging writes one stamp to both columns. The stamp is decimal digits alone, which
    // the next check covers together with its not being empty.
    EXPECT_EQ(stored[1], stored[2]);
    EXPECT_TRUE(!stored[1].empty() && std::ranges::all_of(stored[1], [](char c) { return c >= '0' && c <= '9'; }));
    // The payload is compared as stored text, so field order and spacing count too. The checkpoint
    // is read only now, after staging, so the match also shows that staging did not move it.
    EXPECT_EQ(
        stored[3],
        fmt::format(
            R"({{"baseCheckpointId":"{}","proposal":{{"kind":"packageLifecycle","action":"install",)"
            R"("package_id":"pack.pm-teamwork.starter","target_version":"1.0.0",)"
            R"("publisher":"publisher.tavrins-home.first-party","publisher_verification":{{"status":"verified"}},)"
            R"("content_hash":"sha256:cc26-teamwork-starter","affected_members":["tavrin"],)"
            R"("capability_requirements":["Workflow Pack","Verified publisher","Approved by your organization"],)"
            R"("retention_requirements":["local-first review before Apply"],)"
            R"("changelog":"Review initial package capability staging for Teamwork starter Workflow Pack 1.0.0."}},)"
            R"("groupedChanges":[{{"id":"group-package-install",)"
            R"("title":"Review package install: Teamwork starter Workflow Pack",)"
            R"("summary":"Stage a Review packet to install Teamwork starter Workflow Pack. Apply remains the )"
            R"(only mutation path.","changeCount":1,"targets":["artifact:pack.pm-teamwork.starter"]}}],)"
            R"("checks":[{{"name":"catalog projection","status":"passed",)"
            R"("detail":"Package action resolved from local Customize catalog projection"}},)"
            R"({{"name":"review packet required","status":"passed",)"
            R"("detail":"No package lifecycle mutation happens before Review packet Apply"}}],)"
            R"("conflicts":[],"approvals":[],"lastApply":null}})",
            current_checkpoint()));

    // Null filters list packets of any workspace and status, so exactly one entry means that the
    // install staged nothing beside its own packet.
    const auto listed = nlohmann::json::parse(invoke("review_packet_list", R"({"unitOfWork":null,"status":null})"));
    const auto& packets = listed.at("resolved").at("packets");
    ASSERT_EQ(packets.size(), 1u);
    EXPECT_EQ(packets[0].dump().find("Package lifecycle Apply is not implemented") != std::string::npos, true)
        << packets[0].dump();

    // Taken before the Apply so that the last check compares two readings from either side of the
    // refusal.
    const std::string checkpoint = current_checkpoint();
    const std::string applied =
        invoke("review_packet_apply", fmt::format(R"({{"packetId":"{}","groupIds":[]}})", kInstallPacket));
    EXPECT_TRUE(nlohmann::json::parse(applied).contains("rejected")) << applied;
    // The whole row is compared, stamps included, so a refusal that merely touched updated_at
    // would fail too.
    EXPECT_EQ(row(kInstallPacket), stored);
    EXPECT_EQ(current_checkpoint(), checkpoint);
}

TEST_F(CustomizeCommands, UpdateRollbackAndVerifyTakeTheirOwnRoads) {
    // Follows an answer to its packet: the id from the reply, then the row's payload at index 3,
    // then the proposal inside it. A refused command or a missing row makes at() throw.
    const auto proposal_of = [&](std::string_view answer) {
        const std::string id = nlohmann::json::parse(answer).at("resolved").at("reviewPacketId");
        return std::pair{id, nlohmann::json::parse(row(id).at(3)).at("proposal")};
    };
    // "Update" and "upgrade" both end as the action "upgrade" under the same packet id, so the
    // second pass restages the packet of the first.
    for (const char* word : {"Update", "upgrade"}) {
        const auto [id, proposal] =
            proposal_of(stage("package_install", fmt::format(R"(,"lifecycleAction":"{}")", word)));
        EXPECT_EQ(id, "packet-cc28-package-upgrade-d69ae097ac06ecb0");
        EXPECT_EQ(proposal.at("action"), "upgrade");
        EXPECT_EQ(proposal.at("previous_version"), "0.0.0");
        EXPECT_EQ(proposal.at("content_hash"), "sha256:cc26-teamwork-starter");
        EXPECT_EQ(proposal.at("changelog"), "Review package update to Teamwork starter Workflow Pack 1.0.0.");
    }
    // package_rollback takes its action from the command itself: with the field absent, set to
    // "install" or set to a word of no meaning, the outcome is the same rollback packet.
    for (const char* action : {"", R"(,"lifecycleAction":"install")", R"(,"lifecycleAction":"nonsense")"}) {
        const auto [id, proposal] = proposal_of(stage("package_rollback", action));
        EXPECT_EQ(id, "packet-cc28-package-rollback-d69ae097ac06ecb0");
        EXPECT_EQ(proposal.at("action"), "rollback");
        EXPECT_EQ(proposal.at("previous_version"), "1.1.0");
        EXPECT_EQ(proposal.at("changelog"), "Review rollback of Teamwork starter Workflow Pack to 1.0.0.");
    }
    // Verify is compared with a count taken just before it, because the stagings above have
    // already left packets. It answers with a null reviewPacketId and adds no row.
    const auto rows_before = packet_rows();
    EXPECT_EQ(invoke("package_verify", R"({"workspaceId":"ws1","packageId":"pack.concierge.deadline-cockpit"})"),
              resolved(R"({"packageId":"pack.concierge.deadline-cockpit","reviewPacketId":null,"uiState":"success"})"));
    EXPECT_EQ(packet_rows(), rows_before);

    // A second package shows that hash and publisher belong to the package asked for, since both
    // differ from the starter's.
    const auto [concierge, proposal] = proposal_of(
        invoke("package_install", R"({"workspaceId":"ws1","packageId":"pack.concierge.deadline-cockpit"})"));
    EXPECT_EQ(proposal.at("content_hash"), "sha256:0187079fed9fc72d");
    EXPECT_EQ(proposal.at("publisher"), "publisher.verified-concierge");
}

TEST_F(CustomizeCommands, RefusalsWriteNothing) {
    struct Case {
        std::string command;
        std::string req;
        std::string kind;
    };
    // The rows also fix the order of the checks. A bad action with the bad ids "a.b" and ".."
    // gives gateBlocked, so the action is judged first; a malformed id gives forbidden; only a
    // well-formed unknown one gives notFound. Ids of catalog entries such as
    // pack.pm-teamwork.bundle.v1 are not package ids and are not found. An empty action is
    // refused, although null is accepted.
    const std::vector<Case> cases{
        {"package_install",
         R"({"workspaceId":"ws1","packageId":"pack.pm-teamwork.starter","lifecycleAction":"switch"})", "gateBlocked"},
        {"package_install",
         R"({"workspaceId":"ws1","packageId":"pack.pm-teamwork.starter","lifecycleAction":"Rollback"})", "gateBlocked"},
        {"package_install",
         R"({"workspaceId":"ws1","packageId":"pack.pm-teamwork.starter","lifecycleAction":"Remove"})", "gateBlocked"},
        {"package_install", R"({"workspaceId":"ws1","packageId":"pack.pm-teamwork.starter","lifecycleAction":""})",
         "gateBlocked"},
        {"package_install",
         R"({"workspaceId":"ws1","packageId":"pack.pm-teamwork.starter","lifecycleAction":"INSTALL"})", "gateBlocked"},
        {"package_install", R"({"workspaceId":"a.b","packageId":"..","lifecycleAction":"rollback"})", "gateBlocked"},
        {"package_install", R"({"workspaceId":"a.b","packageId":"pack.pm-teamwork.starter"})", "forbidden"},
        {"package_rollback", R"({"workspaceId":"ws1","packageId":""})", "forbidden"},
        {"package_rollback", R"({"workspaceId":"ws1","packageId":".."})", "forbidden"},
        {"package_install", R"({"workspaceId":"ws1","packageId":"a/b"})", "forbidden"},
        {"package_verify", R"({"workspaceId":"ws1","packageId":"a b"})", "forbidden"},
        {"package_install", R"({"workspaceId":"ws1","packageId":"pack.pm-teamwork.bundle.v1"})", "notFound"},
        {"package_verify", R"({"workspaceId":"ws1","packageId":"pack.concierge-shared.bundle.v1"})", "notFound"},
        {"package_verify", R"({"workspaceId":"nope","packageId":"pack.pm-teamwork.starter"})", "notFound"},
        {"package_install", R"({"workspaceId":"ws1","packageId":"tavrin-transcript-to-stories"})", "notFound"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(invoke(c.command, c.req), rejected(fmt::format(R"({{"kind":"{}"}})", c.kind)))
            << c.command << " " << c.req;
    }
    const auto unread = nlohmann::json::parse(invoke("package_install", R"({"workspaceId":"ws1"})"));
    EXPECT_EQ(unread.at("rejected"), "invalid args `req` for command `package_install`: missing field `packageId`");
    // Checked once after all the cases, so a row written by any single refusal shows up here.
    EXPECT_EQ(packet_rows(), 0);
}

TEST_F(CustomizeCommands, RestagingRefreshesAnOpenPacketButNeverRevivesADiscardedOne) {
    ASSERT_TRUE(stage("package_install", "").contains("resolved"));
    auto first = row(kInstallPacket);
    // The stamps are set back to "1" so that a refresh is visible even when both stagings fall
    // within one tick of the clock.
    ASSERT_TRUE(runtime_->store_database
                    .execute("UPDATE review_packets SET created_at = '1', updated_at = '1' WHERE review_packet_id = ?1",
                             {std::string(kInstallPacket)})
                    .has_value());
    // A null action counts as an absent one and stages the same install, so it hits the existing
    // row.
    ASSERT_TRUE(stage("package_install", R"(,"lifecycleAction":null)").contains("resolved"));
    const auto refreshed = row(kInstallPacket);
    EXPECT_EQ(packet_rows(), 1);
    EXPECT_EQ(refreshed[0], "ready_for_review");
    // created_at is renewed as well, while the payload stays byte for byte the same and the row
    // count stays at one.
    EXPECT_NE(refreshed[1], "1");
    EXPECT_EQ(refreshed[3], first[3]);

    const std::string discarded =
        invoke("review_packet_discard", fmt::format(R"({{"packetId":"{}"}})", kInstallPacket));
    ASSERT_TRUE(discarded.contains("resolved")) << discarded;
    const auto settled = row(kInstallPacket);
    EXPECT_EQ(settled[0], "discarded");
    // The packet id is fixed per action and package, so a new install meets the discarded row. It
    // is answered with a conflict, and the row keeps its status and stamps.
    EXPECT_EQ(stage("package_install", ""), rejected(R"({"kind":"conflict"})"));
    EXPECT_EQ(row(kInstallPacket), settled);
}

}  // namespace
}  // namespace tavrins::testing
