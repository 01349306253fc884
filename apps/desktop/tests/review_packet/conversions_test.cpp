/*
 * Checks how the parts of a review packet turn into their stored forms and back. Proposals make
 * the round trip through persisted_proposal_from and proposal_from_persisted, and the tests pin
 * what survives, what is reduced on the way and what is refused. Other cases start from JSON text,
 * so that stored words, amounts and blank texts can be tried that the typed values would not
 * produce. Groups, checks, origins and conflict cards are converted on their own, without a store
 * or a workspace.
 */
#include "review_packet/conversions.hpp"

#include <gtest/gtest.h>

#include "review_packet/apply_readiness.hpp"
#include "review_packet/cell_value_conversions.hpp"
#include "review_packet/stored_words.hpp"
#include "review_packet/version_text.hpp"

namespace tavrins::app::review_packet {
namespace {

using namespace contracts;

// Each of the three parts may have leading zeros or one plus sign, so "01.002.0" reads as 1.2.0. A
// part ends at 4294967295, the largest 32-bit value; one more is refused and does not wrap around.
// Spaces, a "v" prefix and a missing or extra part are refused too.
TEST(ReviewPacketConversions, SemverAndActionWordsReadOnlyTheirExactForms) {
    const std::vector<std::pair<std::string_view, std::optional<SemanticVersion>>> versions = {
        {"1.2.3", SemanticVersion{1, 2, 3}},
        {"01.002.0", SemanticVersion{1, 2, 0}},
        {"+1.2.3", SemanticVersion{1, 2, 3}},
        {"4294967295.0.0", SemanticVersion{4294967295u, 0, 0}},
        {"1.2", std::nullopt},
        {"1.2.3.4", std::nullopt},
        {"1.2.3.", std::nullopt},
        {"1..3", std::nullopt},
        {"v1.2.3", std::nullopt},
        {"1.-2.3", std::nullopt},
        {"4294967296.0.0", std::nullopt},
        {"+.1.2", std::nullopt},
        {"1.2.3 ", std::nullopt}};
    // The parse result is turned into an optional, so a refusal can be compared without fixing
    // which error it carries.
    for (const auto& [text, version] : versions) {
        const auto parsed = parse_semver_text(text);
        EXPECT_EQ(parsed ? std::optional{*parsed} : std::nullopt, version) << text;
    }
    // Both words mean the same action, each in lower case or with a capital first letter. Other
    // casings and surrounding spaces are not forgiven, as the next loop shows.
    for (const auto* word : {"update", "Update", "upgrade", "Upgrade"}) {
        EXPECT_EQ(parse_package_lifecycle_action(word), PackageLifecycleAction::Update) << word;
    }
    for (const auto* word : {"UPDATE", " install", "", "uninstall"}) {
        EXPECT_FALSE(parse_package_lifecycle_action(word).has_value()) << word;
    }
}

TEST(ReviewPacketConversions, ProposalsSurviveStagingAndLoadingAsStoredForms) {
    PackageLifecycleProposal package;
    package.action = PackageLifecycleAction::Update;
    package.target_version = {1, 2, 3};
    package.publisher_verification = {PublisherVerification::State::Quarantined, "publisher quarantined"};
    package.affected_members = {PackageMemberKind::Tavrin, PackageMemberKind::Connector};
    const auto stored = persisted_proposal_from(package);
    ASSERT_TRUE(stored.has_value());
    // Update is written as "upgrade" and read back as Update, so the stored word differs from the
    // name in the code without losing anything.
    EXPECT_TRUE(wire::to_json(*stored).starts_with(R"({"kind":"packageLifecycle","action":"upgrade",)"));
    EXPECT_EQ(proposal_from_persisted(*stored), Proposal{package});

    // The list mixes money, text and a boolean. The amount is stored as a decimal string, "-1250",
    // and not as a JSON number.
    TabularCellChange change;
    change.value = CellList{Money{-1250, "EUR"}, CellText{"x"}, true};
    change.gate_status = GateStatus::Gap;
    const auto grid = persisted_proposal_from(TabularGridProposal{"g", "b", {}, {change}});
    ASSERT_TRUE(grid.has_value());
    EXPECT_NE(wire::to_json(*grid).find(R"({"currency":{"amountMinor":"-1250","currencyCode":"EUR"}})"),
              std::string::npos);
    const Proposal grid_back = TabularGridProposal{"g", "b", {}, {change}};
    EXPECT_EQ(proposal_from_persisted(*grid), grid_back);

    // The stored form has room for one text per file. Of the hunks "one" and "two\nthree" the last
    // survives, coming back with a line count of 2. A patch without hunks does not stay empty: it
    // returns as one replacement with empty text and a count of 1.
    PatchSetProposal patches{{{"a.txt", "h", {{"one", 1, 1, 1}, {"two\nthree", 1, 1, 1}}}, {"b.txt", "h", {}}}, {}};
    const auto loaded = proposal_from_persisted(persisted_proposal_from(patches).value()).value();
    const auto& back = std::get<PatchSetProposal>(loaded).patches;
    EXPECT_EQ(back[0].hunks, (std::vector<FileReplacement>{{"two\nthree", 1, 1, 2}}));
    EXPECT_EQ(back[1].hunks, (std::vector<FileReplacement>{{"", 1, 1, 1}}));

    // A note has no stored form, so staging one is refused.
    EXPECT_EQ(persisted_proposal_from(NoteProposal{"just a note"}), std::unexpected(wire::IpcErrorDto::gate_blocked()));
    // A version the stored "major.minor.patch" text cannot carry back is
    // refused, never stored as another version.
    for (const auto& beyond :
         {SemanticVersion{1, 2, 3, "rc.1"}, SemanticVersion{1, 2, 3, "", "b5"}, SemanticVersion{4294967296u, 0, 0}}) {
        // Each copy spoils a single field, so the target and the previous version are shown to be
        // checked separately.
        PackageLifecycleProposal as_target = package;
        as_target.target_version = beyond;
        EXPECT_EQ(persisted_proposal_from(as_target), std::unexpected(wire::IpcErrorDto::gate_blocked()))
            << beyond.to_string();
        PackageLifecycleProposal as_previous = package;
        as_previous.previous_version = beyond;
        EXPECT_EQ(persisted_proposal_from(as_previous), std::unexpected(wire::IpcErrorDto::gate_blocked()))
            << beyond.to_string();
    }
    // The smallest 64-bit value has no positive counterpart, so text built by negating the amount
    // first would overflow here.
    EXPECT_EQ(money_text(std::numeric_limits<std::int64_t>::min()), "-9223372036854775808");
}

TEST(ReviewPacketConversions, LoadingRefusesWordsAmountsAndTextsOutsideTheirRules) {
    // Keeps JSON that cannot be read apart from a proposal that was read but not converted. The
    // "refused" cases below therefore prove the conversion rules and not a slip in the JSON.
    const auto loads = [](std::string_view proposal) {
        auto read = wire::from_json<PersistedProposal>(proposal);
        if (!read) return std::string("unreadable");
        return std::string(proposal_from_persisted(*read) ? "ok" : "refused");
    };
    const auto cell = [&](std::string_view value) {
        return loads(fmt::format(
            R"({{"kind":"tabularGrid","grid":"g","base_checkpoint":"b","gate_report":[0,0,0,0],"changes":[{{"group":"g","row":"r","column":"c","value":{},"evidence":[],"sourceHash":"h","citations":[],"gateStatus":"Gap","sourceHashCurrent":true}}]}})",
            value));
    };
    EXPECT_EQ(cell(R"({"currency":{"amountMinor":"+1250","currencyCode":"EUR"}})"), "ok");
    EXPECT_EQ(cell(R"({"currency":{"amountMinor":"-0","currencyCode":"EUR"}})"), "ok");
    // A fraction, an empty text, a lone sign, a leading space and a value one above the 64-bit
    // maximum. The minimum, tried next, still fits.
    for (const auto* amount : {"12.50", "", "-", " 1", "9223372036854775808"}) {
        EXPECT_EQ(cell(fmt::format(R"({{"currency":{{"amountMinor":"{}","currencyCode":"EUR"}}}})", amount)), "refused")
            << amount;
    }
    EXPECT_EQ(cell(R"({"currency":{"amountMinor":"-9223372036854775808","currencyCode":"EUR"}})"), "ok");
    // Lists do not nest, even when the inner one is empty.
    EXPECT_EQ(cell(R"({"list":[{"list":[]}]})"), "refused");

    const auto write = [&](std::string_view kind, std::string_view rendered) {
        return loads(
            fmt::format(R"({{"kind":"patchSet","patches":[],"structured_writes":[{{"kind":"{}","rendered":"{}"}}]}})",
                        kind, rendered));
    };
    EXPECT_EQ(write("context_fact", "x"), "ok");
    EXPECT_EQ(write("OpenQuestion", "x"), "ok");
    // A kind is accepted in its stored spelling or its code spelling, but not in a mixture or in
    // capitals.
    EXPECT_EQ(write("Context_fact", "x"), "refused");
    EXPECT_EQ(write("TASK", "x"), "refused");
    // The doubled backslash puts \n into the JSON, so the rendered text is a single line break.
    // Text of nothing but white space is refused, like the blank path below.
    EXPECT_EQ(write("task", "\\n"), "refused");
    EXPECT_EQ(loads(R"({"kind":"patchSet","patches":[{"path":"   ","newText":""}]})"), "refused");

    const auto verification = [&](std::string_view status) {
        auto read = wire::from_json<PersistedProposal>(fmt::format(
            R"({{"kind":"packageLifecycle","action":"install","package_id":"p","target_version":"1.0.0","publisher":"x","publisher_verification":{},"content_hash":"h","affected_members":["tavrin","Connector"],"capability_requirements":[],"retention_requirements":[],"changelog":"c"}})",
            status));
        return std::get<PackageLifecycleProposal>(proposal_from_persisted(read.value()).value()).publisher_verification;
    };
    // Unlike the words above, an unknown status does not fail the load. "Verified" with a capital
    // misses the exact word and falls back to Unverified, so a near miss never grants
    // verification.
    EXPECT_EQ(verification(R"({"status":"Verified"})").state, PublisherVerification::State::Unverified);
    EXPECT_EQ(verification(R"({"status":"quarantined"})"),
              (PublisherVerification{PublisherVerification::State::Quarantined, "publisher quarantined"}));
}

TEST(ReviewPacketConversions, GroupsChecksAndOriginsComeBackAsTheRulesSay) {
    // One target of each kind, to show how each is written: a path stays bare and the others get a
    // prefix.
    ReviewChangeItem item{"g",
                          {PathTarget{"a"}, StructuredTarget{StructuredKind::OpenQuestion}, ArtifactTarget{"x"},
                           FindingTarget{"f"}, ConnectorTarget{"mail", "to", ConnectorAction::CalendarCreateEvent}},
                          "t",
                          "s",
                          3,
                          ReviewItemKind::Mixed};
    const auto stored = persisted_change_group_from(item);
    EXPECT_EQ(stored.targets, (std::vector<std::string>{"a", "structured:OpenQuestion", "artifact:x", "finding:f",
                                                        "connector:mail:to:CalendarCreateEvent"}));
    // The way back loses information. Once an artifact target is present, the group becomes an
    // artifact group and its other targets are dropped. Without the exact prefix "artifact:" a
    // text is taken as a path, even "finding:f" or "Artifact:y".
    const auto back = change_group_from_persisted(stored);
    EXPECT_EQ(back.kind, ReviewItemKind::Artifacts);
    EXPECT_EQ(back.targets, (std::vector<ChangeTarget>{ArtifactTarget{"x"}}));
    EXPECT_EQ(change_group_from_persisted({"g", "t", "s", 1, {"finding:f", "Artifact:y"}}).targets,
              (std::vector<ChangeTarget>{PathTarget{"finding:f"}, PathTarget{"Artifact:y"}}));

    // Each row gives the stored status, the word shown, whether a checkoff is required and whether
    // the check loads. Showing is more lenient than loading: a missing status appears as needing a
    // checkoff and "skipped" appears as it stands, yet neither loads.
    const std::vector<std::tuple<std::optional<std::string>, std::string, bool, bool>> checks = {
        {"Passed", "passed", false, true},
        {"failed", "failed", false, true},
        {"needsHumanCheckoff", "needs_human_checkoff", true, true},
        {std::nullopt, "needs_human_checkoff", true, false},
        {"skipped", "skipped", false, false},
    };
    for (const auto& [status, shown, checkoff, loads] : checks) {
        const PersistedCheckResult check{"n", status, "d"};
        EXPECT_EQ(check_dto_from_persisted(check), (ReviewPacketCheckDto{"n", shown, "d", checkoff}));
        EXPECT_EQ(check_from_persisted(check).has_value(), loads);
    }
    EXPECT_EQ(packet_origin_from_source_kind("workspace_package"),
              (PacketOrigin{WorkspacePackageOrigin{"stored-workspace-package", "sha256:stored-workspace-package"}}));
    EXPECT_EQ(packet_origin_from_source_kind("agent"),
              (PacketOrigin{AgentRunOrigin{"stored-agent-run", "claude-code"}}));
}

TEST(ReviewPacketConversions, ConflictCardsReadTheirMembersWithDefaults) {
    // The index is fixed at 1, so a card without its own id is called conflict-2.
    const auto card = [](std::string_view text) {
        return wire::to_json(review_packet_conflict_from_json(1, wire::parse_json(text).value()));
    };
    EXPECT_EQ(
        card("{}"),
        R"({"conflictId":"conflict-2","classLabel":"Base moved","path":"Review packet base","resolved":false,"choicesCount":0})");
    // Empty strings that are present are kept and not replaced by defaults. In the label the
    // underscore becomes a space and the capital after it adds another, hence two spaces before
    // "edit".
    EXPECT_EQ(card(R"({"id":"","class":"fileOverlap_Edit","at":"","resolution":{"kind":"TakeOurs"},"choices":[1,2]})"),
              R"({"conflictId":"","classLabel":"File overlap  edit","path":"","resolved":true,"choicesCount":2})");
    // A member of the wrong type does not hand over to another one: the class of 7 leads to the
    // default label although kind is "x", and the null "at" does not bring in the path "p".
    // Choices that are not an array count as 0.
    EXPECT_EQ(
        card(R"({"class":7,"kind":"x","at":null,"path":"p","choices":{}})"),
        R"({"conflictId":"conflict-2","classLabel":"Base moved","path":"Review packet base","resolved":false,"choicesCount":0})");
    // Without a class the kind supplies the label, and a blank one becomes "Conflict". The 60
    // characters compared end just after the first letter of the path.
    EXPECT_EQ(card(R"({"kind":"   ","resolution":{"kind":"autoResolved","rendered":" "}})").substr(0, 60),
              R"({"conflictId":"conflict-2","classLabel":"Conflict","path":"R)");
    // Lowering works beyond ASCII, but the first letter is not raised again here, so the label
    // starts with a small "ä".
    EXPECT_NE(card(R"({"class":"Ärger_Fall"})").find(R"("classLabel":"ärger  fall")"), std::string::npos);
    EXPECT_TRUE(conflict_resolution_recorded(wire::parse_json(R"({"kind":"AutoResolved","rendered":"x"})").value()));
    EXPECT_FALSE(conflict_resolution_recorded(wire::parse_json(R"({"kind":"MANUAL"})").value()));
    EXPECT_FALSE(has_unresolved_conflict({}));
    // Even a null entry counts as an open conflict; an empty list has none.
    EXPECT_TRUE(has_unresolved_conflict({wire::Value(nullptr)}));
}

}  // namespace
}  // namespace tavrins::app::review_packet
