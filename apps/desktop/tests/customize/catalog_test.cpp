// The Customize catalog's loader over the built-in seed and over altered
// copies of it, and the pure parts of package staging.
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "customize/catalog_seed.hpp"
#include "customize/package_staging.hpp"

namespace tavrins::app::customize {
namespace {

using Json = nlohmann::json;

// The keys of guards or reference fields, in their order.
template <class Keyed>
std::vector<std::string> keys_of(const std::vector<Keyed>& items) {
    std::vector<std::string> out;
    for (const auto& item : items) out.push_back(item.key);
    return out;
}

// Compares each loaded entry with a row written by hand, including members such as the subtitle
// and source label that the loader derives. Entries are matched by position, so the order of the
// seed is checked too.
TEST(CustomizeCatalogSeed, LoadsFiveEntriesWithTheirDerivedMembers) {
    const auto catalog = load_customize_catalog_seed();
    ASSERT_TRUE(catalog.has_value()) << catalog.error().message;
    struct Row {
        std::string id, section, status, publisher, subtitle, source_label;
        std::vector<std::string> related, ref_keys, guard_keys;
    };
    const std::string first_party(kFirstPartyPublisher);
    // Both key lists stand in alphabetical order in every row and are compared as sequences, so a
    // loader that returned the keys in another order would fail.
    const std::vector<Row> rows{
        {"connector.calendar-preview.local",
         "connectors",
         "preview",
         first_party,
         "Connector \u00B7 Preview \u00B7 Review gated",
         "Bundled with this app",
         {"Policy", "Review"},
         {"capability_kind", "connector_id"},
         {"catalog_is_projection_only", "credential_collection_wired", "live_auth_wired",
          "propose_out_requires_review_packet", "review_packet_required_for_mutation"}},
        // Its publisher_verified guard does not make it "Verified publisher": only badges and channel do.
        {"pack.concierge-shared.bundle.v1",
         "packs",
         "available",
         first_party,
         "Pack \u00B7 Workflow Pack \u00B7 Shared with you \u00B7 Local-first handoff",
         "Shared with you",
         {"Skills", "Tavrins", "Connectors"},
         {"package_id", "publisher_ref", "targeting_ref", "version"},
         {"catalog_is_projection_only", "direct_install_or_apply", "exact_version_pin", "publisher_verified",
          "review_packet_required_for_mutation"}},
        {"pack.pm-teamwork.bundle.v1",
         "packs",
         "available",
         "Verified publisher",
         "Pack \u00B7 Workflow Pack \u00B7 Verified publisher \u00B7 Approved by your organization",
         "Approved by your organization",
         {"Skills", "Tavrins", "Connectors"},
         {"content_hash_ref", "package_id", "publisher_ref", "version"},
         {"catalog_is_projection_only", "direct_install_or_apply", "exact_version_pin", "publisher_verified",
          "review_packet_required_for_mutation"}},
        {"tavrin.transcript-to-user-stories.v1",
         "tavrins",
         "built-in",
         first_party,
         "Tavrin \u00B7 Bundled \u00B7 Version pinned",
         "Bundled with this app",
         {"Skills", "Outputs"},
         {"registry", "tavrin_id", "version"},
         {"catalog_is_projection_only", "review_packet_required_for_mutation", "run_action_wired",
          "version_pin_required"}},
        {"skill.grounded-story-extraction.v1",
         "skills",
         "built-in",
         first_party,
         "Skill \u00B7 Bundled \u00B7 Reusable ability",
         "Bundled with this app",
         {"Tavrins", "Review"},
         {"member_ref", "skill_id", "version"},
         {"catalog_is_projection_only", "direct_outcome_execution", "reusable_block",
          "review_packet_required_for_mutation"}},
    };
    // Ends the test on a different number of entries, since the loop indexes the catalog by the
    // rows.
    ASSERT_EQ(catalog->size(), rows.size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const auto& e = (*catalog)[i];
        const auto& r = rows[i];
        EXPECT_EQ(e.id, r.id);
        EXPECT_EQ(e.section, r.section) << r.id;
        EXPECT_EQ(e.status, r.status) << r.id;
        EXPECT_EQ(e.publisher, r.publisher) << r.id;
        EXPECT_EQ(e.subtitle, r.subtitle) << r.id;
        EXPECT_EQ(e.source_label, r.source_label) << r.id;
        EXPECT_EQ(e.related, r.related) << r.id;
        EXPECT_EQ(keys_of(e.canonical_ref.fields), r.ref_keys) << r.id;
        EXPECT_EQ(keys_of(e.guards), r.guard_keys) << r.id;
        // Capabilities have no column of their own in the rows: they must repeat the entry's
        // badges.
        EXPECT_EQ(e.capabilities, e.badges) << r.id;
        EXPECT_EQ(e.examples.size(), 2u) << r.id;
    }
    // Index 2 is `pack.pm-teamwork.bundle.v1`, as the loop above has just confirmed.
    const auto& pack = (*catalog)[2];
    EXPECT_EQ(pack.canonical_ref.ref_type, "workspace_package");
    EXPECT_EQ(pack.provenance.decisions, (std::vector<std::string>{"D20", "D56", "D65", "D72", "D87", "D88"}));
    EXPECT_EQ(pack.examples,
              (std::vector<std::string>{"Inspect which capabilities this pack would add.",
                                        "Review publisher and version details before a later package flow."}));
}

// The seed with one change made to its JSON.
std::string altered(const std::function<void(Json&)>& change) {
    // The seed is parsed afresh on each call, so a change made for one case cannot reach the next.
    Json seed = Json::parse(customize_catalog_seed());
    change(seed);
    return seed.dump();
}

// Loading stops at the first failed check, so the message shows which check ran first. Some cases
// break two things at once to fix that order: an `entries` that is an object, with no channels, is
// reported for its entries.
TEST(CustomizeCatalogSeed, AlteredSeedsFailWithTheFirstCheckInOrder) {
    struct Case {
        const char* what;
        std::string text;
        std::string message;
    };
    // Null and absent are different for `canonical_ref`: null gives "must be an object", absent
    // gives "missing ref" with the entry's id. A null `provenance` is reported by its first
    // unreadable member, `source`. The blank title holds an ideographic space, so blank covers
    // more than ASCII spaces.
    const std::vector<Case> cases{
        {"entries an object, no channels", R"({"entries":{}})", "Customize catalog index missing entries"},
        {"no channels", R"({"entries":[]})", "Customize catalog index missing channels"},
        {"blank title", altered([](Json& s) { s["entries"][0]["title"] = " \u3000 "; }),
         "Customize catalog missing string title"},
        {"capital kind", altered([](Json& s) { s["entries"][3]["kind"] = "Pack"; }),
         "unknown Customize catalog kind Pack"},
        {"unknown kind before missing title", altered([](Json& s) {
             // The kind is wrong and the title is gone, yet only the kind is reported: it is
             // checked first.
             s["entries"][0]["kind"] = "widget";
             s["entries"][0].erase("title");
         }),
         "unknown Customize catalog kind widget"},
        {"guards before provenance", altered([](Json& s) {
             // With both members gone the message names the guards, so they are looked for before
             // the provenance.
             s["entries"][0].erase("guards");
             s["entries"][0].erase("provenance");
         }),
         "Customize catalog entry connector.calendar-preview.local missing guards"},
        {"blank badge", altered([](Json& s) { s["entries"][2]["badges"][1] = ""; }),
         "Customize catalog badges contains non-string"},
        {"badges not a list", altered([](Json& s) { s["entries"][2]["badges"] = "Workflow Pack"; }),
         "Customize catalog missing array badges"},
        {"null ref", altered([](Json& s) { s["entries"][1]["canonical_ref"] = nullptr; }),
         "Customize catalog ref must be an object"},
        {"no ref", altered([](Json& s) { s["entries"][1].erase("canonical_ref"); }),
         "Customize catalog entry pack.concierge-shared.bundle.v1 missing ref"},
        {"ref type a number", altered([](Json& s) { s["entries"][1]["canonical_ref"]["type"] = 3; }),
         "Customize catalog ref missing type"},
        {"null provenance", altered([](Json& s) { s["entries"][4]["provenance"] = nullptr; }),
         "Customize catalog missing string source"},
        {"decision a number", altered([](Json& s) { s["entries"][4]["provenance"]["decisions"][0] = 20; }),
         "Customize catalog decisions contains non-string"},
        {"second entry fails alone", altered([](Json& s) { s["entries"][1].erase("id"); }),
         "Customize catalog missing string id"},
    };
    for (const auto& c : cases) {
        const auto loaded = parse_customize_catalog_index(c.text);
        // Must end the test when a case loads, because reading `error()` of a result that holds a
        // value is undefined.
        ASSERT_FALSE(loaded.has_value()) << c.what;
        EXPECT_EQ(loaded.error().kind, wire::IpcErrorDto::Kind::Internal) << c.what;
        EXPECT_EQ(loaded.error().message, c.message) << c.what;
    }
    const auto broken = parse_customize_catalog_index("{\"entries\": [");
    ASSERT_FALSE(broken.has_value());
    // Only the prefix is compared, as the rest of the message depends on where and how the parsing
    // failed.
    EXPECT_TRUE(broken.error().message.starts_with("parse Customize catalog index: "));
}

// All the changes go into one seed, which must still load. They touch different members or
// different entries, so each expectation below can be traced to its own change.
TEST(CustomizeCatalogSeed, LenientMembersLoadAsTheRulesSay) {
    const auto loaded = parse_customize_catalog_index(altered([](Json& s) {
        auto& skill = s["entries"][4];
        // With no badges the subtitle falls back to the source label followed by the kind,
        // "Bundled with this app Skill", and the capabilities are empty as well.
        skill["badges"] = Json::array();
        // The guard's value is the string "true", not a boolean, so the guard is dropped and the
        // entry still loads.
        skill["guards"] = {{"reusable_block", "true"}};
        // An empty type is accepted, while a number as type is an error in the test above. Among
        // the other fields the numeric `version` is dropped and the string `skill_id` is kept.
        skill["canonical_ref"] = {{"type", ""}, {"version", 1}, {"skill_id", "s"}};
        // Spaces around a title are kept. Only a title that is entirely blank is refused.
        skill["title"] = " Spaced ";
        // A channel the loader has no label for is not an error: its own name becomes the source
        // label.
        s["entries"][0]["channel"] = "nowhere";
        s["entries"][1]["channel"] = "future_live_relay";
        s["entries"][3]["kind"] = "skill";
        // Entry 3 was "built-in" in the seed. As a skill in this channel it becomes "preview".
        s["entries"][3]["channel"] = "org_approved";
    }));
    ASSERT_TRUE(loaded.has_value()) << loaded.error().message;
    const auto& skill = (*loaded)[4];
    EXPECT_EQ(skill.subtitle, "Bundled with this app Skill");
    EXPECT_TRUE(skill.capabilities.empty());
    EXPECT_TRUE(skill.guards.empty());
    EXPECT_EQ(skill.canonical_ref, (CustomizeCatalogRefDto{"", {{"skill_id", "s"}}}));
    EXPECT_EQ(skill.title, " Spaced ");
    EXPECT_EQ((*loaded)[0].source_label, "nowhere");
    EXPECT_EQ((*loaded)[1].status, "preview");
    EXPECT_EQ((*loaded)[3].status, "preview");
}

// Sets the badges and leaves the rest at its defaults, so the kinds found can come only from the
// badges.
CustomizeCatalogEntryDto with_badges(std::vector<std::string> badges) {
    CustomizeCatalogEntryDto entry;
    entry.badges = std::move(badges);
    return entry;
}

TEST(PackageStaging, MemberKindsReadLowerCasedBadges) {
    using K = contracts::PackageMemberKind;
    // The kinds come out in a fixed order and once each, whatever the badges' order: "connector",
    // "Tavrin bundle", "tavrin" give Tavrin, then Connector. A word inside a longer badge counts.
    // When nothing matches, or there are no badges, the answer is Vertical alone.
    const std::vector<std::pair<std::vector<std::string>, std::vector<K>>> cases{
        {{"WORKFLOW"}, {K::Tavrin}},
        {{"WOR\u212AFLOW"}, {K::Tavrin}},  // the Kelvin sign lower-cases to "k"
        {{"Compliance and Connector"}, {K::Connector, K::Compliance}},
        {{"connector", "Tavrin bundle", "tavrin"}, {K::Tavrin, K::Connector}},
        {{"Verified publisher"}, {K::Vertical}},
        {{}, {K::Vertical}},
    };
    for (const auto& [badges, kinds] : cases) {
        // The label avoids `front()` on the case with no badges, which would be undefined.
        EXPECT_EQ(package_kinds_of_entry(with_badges(badges)), kinds) << (badges.empty() ? "" : badges.front());
    }
}

TEST(PackageStaging, PreviousVersionsByAction) {
    using A = contracts::PackageLifecycleAction;
    const auto v = [](std::uint64_t major, std::uint64_t minor, std::uint64_t patch) {
        return contracts::SemanticVersion{major, minor, patch, {}, {}};
    };
    // An update takes one from the major number and keeps the rest, 2.3.4 to 1.3.4. A rollback
    // adds one to the minor number, 2.3.4 to 2.4.4, so there the "previous" version is the higher
    // one.
    EXPECT_EQ(previous_package_version(A::Update, v(2, 3, 4)), v(1, 3, 4));
    EXPECT_EQ(previous_package_version(A::Rollback, v(2, 3, 4)), v(2, 4, 4));
    // At the limits the version comes back unchanged instead of wrapping: a major of 0 is not
    // lowered, and a minor of 4294967295, the largest 32-bit value, is not raised, though the
    // helper passes 64-bit numbers.
    EXPECT_EQ(previous_package_version(A::Update, v(0, 3, 1)), v(0, 3, 1));
    EXPECT_EQ(previous_package_version(A::Rollback, v(1, 4294967295, 0)), v(1, 4294967295, 0));
    // Installing and switching have no previous version, which is an empty optional and not a
    // version of zeros.
    EXPECT_EQ(previous_package_version(A::Install, v(2, 3, 4)), std::nullopt);
    EXPECT_EQ(previous_package_version(A::Switch, v(2, 3, 4)), std::nullopt);
}

TEST(PackageStaging, IdsAndPackageIdForm) {
    // The ids are fixed texts, so the same input must give the same id on every run. For one
    // workspace and package the two actions share the last 16 characters and differ only in the
    // action word, where `Update` is written "upgrade".
    EXPECT_EQ(package_packet_id(contracts::PackageLifecycleAction::Install, "ws-1", "pack.pm-teamwork.starter"),
              "packet-cc28-package-install-9bbd9e79c46f5da5");
    EXPECT_EQ(package_packet_id(contracts::PackageLifecycleAction::Update, "ws-1", "pack.pm-teamwork.starter"),
              "packet-cc28-package-upgrade-9bbd9e79c46f5da5");
    // Refused are the empty id, the two names that mean a directory itself and its parent, both
    // kinds of path separator, a space, and a letter outside ASCII.
    for (const char* refused : {"", ".", "..", "a/b", "a\\b", "a b", "pa\u00DF"}) {
        EXPECT_FALSE(check_package_id_segment(refused).has_value()) << refused;
    }
    // Three dots are accepted: only "." and ".." are special, and dots are otherwise ordinary
    // characters, like the hyphen and underscore.
    for (const char* accepted : {"pack.pm-teamwork.starter", "...", "a_b-9"}) {
        EXPECT_TRUE(check_package_id_segment(accepted).has_value()) << accepted;
    }
}

}  // namespace
}  // namespace tavrins::app::customize
