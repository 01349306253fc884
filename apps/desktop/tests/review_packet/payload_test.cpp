/*
 * Pins the JSON text of a stored review packet payload from both sides: what
 * write_review_packet_payload and wire::to_json put out, and what read_review_packet_payload
 * accepts, fills in or refuses. The writing tests build payload structs by hand and compare them
 * with literal JSON, while the reading tests assemble texts with payload_with and look at the
 * parsed fields or the error text. One round trip joins the two directions. The tests share no
 * mutable state, so their order does not matter. The expected strings are exact, so a change in
 * key order, in a default or in the wording of an error shows up here.
 */
#include "review_packet/payload.hpp"

#include <gtest/gtest.h>

namespace tavrins::app::review_packet {
namespace {

// A valid patch set of 133 characters, the \n counting as two because the literal is raw. Expected
// error columns below depend on that length: 12 characters of {"proposal": plus 133 end at column
// 145, and ,"checks":[]} brings the closing brace to 158. Changing the text shifts those columns.
constexpr std::string_view kPatchProposal =
    R"({"kind":"patchSet","patches":[{"path":"notes/a.txt","beforeHash":"tavrins-aa06:missing","newText":"hello\n"}],"structured_writes":[]})";

// The default `rest` supplies groupedChanges, which the reader requires, so a test that is only
// about the proposal can leave it out.
std::string payload_with(std::string_view proposal, std::string_view rest = R"("groupedChanges":[])") {
    // Both arguments go in verbatim, so either may be deliberately malformed. `rest` must hold at
    // least one member, since a comma is always written before it; doubled braces in the format
    // are literal ones.
    return fmt::format(R"({{"proposal":{},{}}})", proposal, rest);
}

// Optional fields are not treated alike: an unset citation or check status is written as null,
// whereas an unset post-apply checkpoint loses its key altogether. Empty conflicts and approvals
// still appear as [].
TEST(ReviewPacketPayload, WritesCompactJsonInDeclaredOrderBeforeAndAfterAnApply) {
    PersistedReviewPacketPayload payload;
    payload.base_checkpoint_id = "cp-1";
    payload.proposal.body = PersistedPatchSet{{{"notes/ä.txt", "tavrins-aa06:missing", "line \"1\"\n"}},
                                              {{"openQuestion", "Which court?", std::nullopt}}};
    payload.grouped_changes = {{"g-1", "Notes", "Adds notes", 2, {"notes/ä.txt", "structured:OpenQuestion"}}};
    payload.checks = {{"lint", std::nullopt, "pending review"}};
    EXPECT_EQ(write_review_packet_payload(payload),
              R"({"baseCheckpointId":"cp-1","proposal":{"kind":"patchSet","patches":[{"path":"notes/ä.txt",)"
              R"("beforeHash":"tavrins-aa06:missing","newText":"line \"1\"\n"}],"structured_writes":[{"kind":)"
              R"("openQuestion","rendered":"Which court?","citation":null}]},"groupedChanges":[{"id":"g-1",)"
              R"("title":"Notes","summary":"Adds notes","changeCount":2,"targets":["notes/ä.txt",)"
              R"("structured:OpenQuestion"]}],"checks":[{"name":"lint","status":null,"detail":"pending review"}],)"
              R"("conflicts":[],"approvals":[],"lastApply":null})");

    // The middle value is the post-apply checkpoint, still unset here. Everything before lastApply
    // was compared above, so checking the end of the text is enough from here on.
    payload.last_apply = PersistedApplyRecord{"cp-pre", std::nullopt, {"g-1"}};
    EXPECT_TRUE(write_review_packet_payload(payload).ends_with(
        R"("lastApply":{"preCheckpointId":"cp-pre","appliedGroupIds":["g-1"]}})"));
    payload.last_apply->post_checkpoint_id = "cp-post";
    EXPECT_TRUE(write_review_packet_payload(payload).ends_with(
        R"("lastApply":{"preCheckpointId":"cp-pre","postCheckpointId":"cp-post","appliedGroupIds":["g-1"]}})"));
}

// Key styles are mixed in this format: base_checkpoint and gate_report stand beside sourceHash and
// gateStatus. The literals hold that mixture fixed, because a renamed key would no longer match
// stored payloads.
TEST(ReviewPacketPayload, WritesTheTabularAndPackageKindsWithTheirOptionalKeysLeftOut) {
    PersistedReviewPacketPayload payload;
    ReconciliationCellValueDto money;
    // The tag selects which member of the cell value is written, and its name becomes the single
    // key around it, here {"currency":{...}}. The amount is a string of minor units, and the
    // reader below refuses a bare number in its place.
    money.tag = ReconciliationCellValueDto::Kind::Currency;
    money.currency = {"-1250", "EUR"};
    payload.proposal.body = PersistedTabularGrid{"grid-1",
                                                 "cp-1",
                                                 {1, 2, 3, 4},
                                                 {{"g",
                                                   "r",
                                                   "c",
                                                   money,
                                                   {{"cit-1", "p. 2"}},
                                                   "sha256:x",
                                                   std::nullopt,
                                                   {{"cit-1", "doc-1", 2, std::nullopt, 5, 9, "quote", "p. 2"}},
                                                   "confirmed",
                                                   std::nullopt,
                                                   true}}};
    EXPECT_EQ(
        wire::to_json(payload.proposal),
        R"({"kind":"tabularGrid","grid":"grid-1","base_checkpoint":"cp-1","gate_report":{"unconfirmedCritical":1,)"
        R"("unconfirmedIncludedMaterial":2,"staleOrError":3,"sourceMismatch":4},"changes":[{"group":"g","row":"r",)"
        R"("column":"c","value":{"currency":{"amountMinor":"-1250","currencyCode":"EUR"}},"evidence":[{"citation":)"
        R"("cit-1","locator":"p. 2"}],"sourceHash":"sha256:x","citations":[{"citation":"cit-1","vaultDoc":"doc-1",)"
        R"("page":2,"charStart":5,"charEnd":9,"verbatimQuote":"quote","locator":"p. 2"}],"gateStatus":"confirmed",)"
        R"("sourceHashCurrent":true}]})");

    // Assigning the body replaces the grid, so the same payload now writes the other kind. Both
    // unset optionals vanish from the output, but the empty capability list stays as [].
    payload.proposal.body =
        PersistedPackageLifecycle{"upgrade",  "pkg",      "1.2.3", std::nullopt, "pub", {"verified", std::nullopt},
                                  "sha256:c", {"tavrin"}, {},      {"keep"},     "log"};
    EXPECT_EQ(wire::to_json(payload.proposal),
              R"({"kind":"packageLifecycle","action":"upgrade","package_id":"pkg","target_version":"1.2.3",)"
              R"("publisher":"pub","publisher_verification":{"status":"verified"},"content_hash":"sha256:c",)"
              R"("affected_members":["tavrin"],"capability_requirements":[],"retention_requirements":["keep"],)"
              R"("changelog":"log"})");
}

TEST(ReviewPacketPayload, ReadsTheMinimalFormWithDefaultsAndSkipsUnknownKeysAnywhere) {
    // The kind comes last here, after an unknown key, so the reader cannot rely on seeing it
    // first. The key before_hash is not the declared beforeHash, so it is skipped and the hash
    // falls back to its default.
    const auto read = read_review_packet_payload(payload_with(
        R"({"extra":{"a":[1]},"patches":[{"path":"a","newText":"x","before_hash":"ignored"}],"kind":"patchSet"})",
        R"("groupedChanges":[{"id":"g","title":"t","summary":"s","targets":["a"],"more":null}],"future":true)"));
    // Stops the test on a failed read, because the lines below dereference the result.
    ASSERT_TRUE(read.has_value()) << read.error();
    EXPECT_EQ(read->base_checkpoint_id, std::nullopt);
    EXPECT_TRUE(read->checks.empty() && read->conflicts.empty() && read->approvals.empty());
    EXPECT_EQ(read->last_apply, std::nullopt);
    ASSERT_NE(read->proposal.patch_set(), nullptr);
    EXPECT_EQ(read->proposal.patch_set()->patches.front().before_hash, "sha256:unrecorded");
    EXPECT_TRUE(read->proposal.patch_set()->structured_writes.empty());
    // The group carries no changeCount, which reads as 1 and not as 0.
    EXPECT_EQ(read->grouped_changes.front().change_count, 1u);

    // Records may also be arrays with their fields in declared order. The structured write
    // ["task","Do it"] ends before its citation, which then reads as unset; a patch array cut
    // short is refused in the fault table below.
    const auto arrays = read_review_packet_payload(payload_with(R"(["patchSet",[["a","h","x"]],[["task","Do it"]]])",
                                                                R"("groupedChanges":[],"checks":[{"name":"n"}])"));
    ASSERT_TRUE(arrays.has_value()) << arrays.error();
    EXPECT_EQ(arrays->proposal.patch_set()->structured_writes.front().citation, std::nullopt);
    EXPECT_EQ(arrays->checks.front().status, std::nullopt);
    EXPECT_EQ(arrays->checks.front().detail, "");
}

// The conflicts hold a null and an object of no fixed shape, which must both survive the trip.
// Parsed values are compared, not texts, since the writer adds keys such as checks that the input
// left out.
TEST(ReviewPacketPayload, ReadsWhatItWrote) {
    const auto read = read_review_packet_payload(payload_with(
        kPatchProposal,
        R"("groupedChanges":[],"conflicts":[null,{"id":7}],"lastApply":{"preCheckpointId":"p","appliedGroupIds":[]})"));
    ASSERT_TRUE(read.has_value()) << read.error();
    const auto again = read_review_packet_payload(write_review_packet_payload(*read));
    ASSERT_TRUE(again.has_value());
    EXPECT_EQ(*again, *read);
}

// The exact texts a payload that cannot be read is reported with.
TEST(ReviewPacketPayload, RefusesFaultsWithTheReadersExactTexts) {
    // The 12 characters of {"proposal": and the 19 of this proposal give column 31, the proposal's
    // closing brace.
    const std::string proposal_end_columns = payload_with(R"({"kind":"PatchSet"})");
    // Each pair is a text and its expected error, with an empty error meaning the text must be
    // read, as with trailing whitespace. Faults inside a proposal carry the column where the
    // proposal ends: the repeated newText key ends at 77, yet 84 is reported. Faults in
    // groupedChanges carry their own place: changeCount -1 ends at 216, the column given.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {R"({"checks":[]})", "missing field `proposal` at line 1 column 13"},
        {payload_with(kPatchProposal, R"("checks":[])"), "missing field `groupedChanges` at line 1 column 158"},
        {payload_with(kPatchProposal, R"("groupedChanges":[],"checks":[],"checks":[])"),
         "duplicate field `checks` at line 1 column 189"},
        {payload_with(kPatchProposal) + " x",
         "syntax error while parsing value - invalid literal; last read: '\"groupedChanges\":[]} x'; "
         "expected end of input at line 1 column 168"},
        {payload_with(kPatchProposal) + " \t\r\n", ""},
        {proposal_end_columns,
         "unknown variant `PatchSet`, expected one of `patchSet`, `tabularGrid`, `packageLifecycle` at line 1 column "
         "31"},
        {payload_with(R"({"kind":"patchSet"})"), "missing field `patches` at line 1 column 31"},
        {payload_with(R"({"kind":"patchSet","patches":[{"path":"a","beforeHash":null,"newText":""}]})"),
         "invalid type: null, expected a string at line 1 column 87"},
        {payload_with(R"({"kind":"patchSet","patches":[],"structured_writes":null})"),
         "invalid type: null, expected a sequence at line 1 column 69"},
        {payload_with(R"({"kind":"patchSet","patches":[{"path":"a","newText":"x","newText":"x"}]})"),
         "duplicate field `newText` at line 1 column 84"},
        {payload_with(R"({"kind":"patchSet","patches":[["a","x"]]})"),
         "invalid length 2, expected struct PersistedFilePatch with 3 elements at line 1 column 53"},
        {payload_with(R"({"kind":"patchSet","patches":["x"]})"),
         "invalid type: string \"x\", expected struct PersistedFilePatch at line 1 column 47"},
        {payload_with(R"(["tabularGrid","g","b",[1,2,3,4,5],[]])"),
         "invalid length 5, expected 4 elements in sequence at line 1 column 50"},
        {payload_with(R"({"kind":"tabularGrid","grid":"g","base_checkpoint":"b"})"),
         "missing field `gate_report` at line 1 column 67"},
        {payload_with(R"(["patchSet",[],[],[]])"),
         "invalid length 3, expected 2 elements in sequence at line 1 column 33"},
        {payload_with(kPatchProposal,
                      R"("groupedChanges":[{"id":"g","title":"t","summary":"s","changeCount":-1,"targets":[]}])"),
         "invalid value: integer `-1`, expected u32 at line 1 column 216"},
        {payload_with(kPatchProposal, R"("groupedChanges":[{"id":"g","title":"t","summary":"s","targets":null}])"),
         "invalid type: null, expected a sequence at line 1 column 214"},
    };
    for (const auto& [text, message] : cases) {
        const auto read = read_review_packet_payload(text);
        if (message.empty()) {
            EXPECT_TRUE(read.has_value()) << text;
            continue;
        }
        // Asserted, because error() may only be used on a failed read. A text wrongly accepted
        // therefore ends the table, while a wrong message below lets the remaining cases run.
        ASSERT_FALSE(read.has_value()) << text;
        EXPECT_EQ(read.error(), message) << text;
    }
}

// Faults deep inside a proposal: the message is the nested reader's, placed
// after the proposal's value.
TEST(ReviewPacketPayload, RefusesFaultsInsideTabularAndPackageRecords) {
    // Builds a grid with one change and splices `fields` in after gateStatus, so `fields` must be
    // empty or begin with a comma. sourceHashCurrent is left out on purpose, for each case to
    // supply or omit.
    const auto cell = [](std::string_view fields) {
        return payload_with(fmt::format(
            R"({{"kind":"tabularGrid","grid":"g","base_checkpoint":"b","gate_report":[0,0,0,0],"changes":[{{"group":"g","row":"r","column":"c","evidence":[],"sourceHash":"h","citations":[],"gateStatus":"gap"{}}}]}})",
            fields));
    };
    // Turns a result into one comparable string: "read" on success, otherwise the error without
    // its position, so these cases do not depend on columns. An error lacking " at line" would be
    // kept whole.
    const auto message_of = [](const std::string& text) {
        auto read = read_review_packet_payload(text);
        if (read) return std::string("read");
        return read.error().substr(0, read.error().find(" at line"));
    };
    EXPECT_EQ(message_of(cell(R"(,"sourceHashCurrent":false)")), "read");
    EXPECT_EQ(message_of(cell("")), "missing field `sourceHashCurrent`");
    EXPECT_EQ(message_of(cell(R"(,"sourceHashCurrent":"yes")")), "invalid type: string \"yes\", expected a boolean");
    // 70000 is above 65535, the largest u16. The next case accepts 1500, so the reader checks only
    // the integer type's range and does not cap a permille at 1000.
    EXPECT_EQ(message_of(cell(R"(,"sourceHashCurrent":true,"surenessPermille":70000)")),
              "invalid value: integer `70000`, expected u16");
    EXPECT_EQ(message_of(cell(R"(,"sourceHashCurrent":true,"surenessPermille":1500,"value":null)")), "read");
    EXPECT_EQ(message_of(
                  cell(R"(,"sourceHashCurrent":true,"value":{"currency":{"amountMinor":-1250,"currencyCode":"EUR"}})")),
              "invalid type: integer `-1250`, expected a string");
    // A cell value is an object whose one key names its type, so two keys are refused even though
    // both are known.
    EXPECT_EQ(message_of(cell(R"(,"sourceHashCurrent":true,"value":{"text":"a","date":"b"})")),
              "invalid value: map, expected map with a single key");
    EXPECT_EQ(message_of(cell(R"(,"sourceHashCurrent":true,"value":{"number":1})")),
              "unknown variant `number`, expected one of `text`, `enum`, `date`, `currency`, `boolean`, `list`");
    // Lists may nest, and an empty inner list is valid.
    EXPECT_EQ(message_of(cell(R"(,"sourceHashCurrent":true,"value":{"list":[{"list":[]}]})")), "read");

    // Swaps the empty citations array of an otherwise valid cell for one holding `body`. The
    // searched text must match the literal in `cell` exactly, or find returns npos and replace
    // throws.
    const auto citation = [&](std::string_view body) {
        auto text = cell(R"(,"sourceHashCurrent":true)");
        const std::string_view empty = R"("citations":[])";
        // replace returns a reference to the local string, but the lambda's deduced return type is
        // a plain std::string, so the caller gets a copy and nothing dangles.
        return text.replace(text.find(empty), empty.size(), fmt::format(R"("citations":[{}])", body));
    };
    EXPECT_EQ(message_of(citation(
                  R"({"citation":"c","vaultDoc":"d","charStart":-1,"charEnd":2,"verbatimQuote":"q","locator":"l"})")),
              "invalid value: integer `-1`, expected u32");
    EXPECT_EQ(
        message_of(citation(
            R"({"citation":"c","vaultDoc":"d","page":1.5,"charStart":1,"charEnd":2,"verbatimQuote":"q","locator":"l"})")),
        "invalid type: floating point `1.5`, expected u32");
    // An array is an accepted form of a citation, so [] fails on its length, not on its type.
    EXPECT_EQ(message_of(citation("[]")), "invalid length 0, expected struct PersistedTabularCitation with 8 elements");

    // As with `cell`, `extra` is empty or starts with a comma. The changelog is left out so that
    // the last case can show it is required, while previous_version may be null.
    const auto package = [&](std::string_view extra) {
        return payload_with(fmt::format(
            R"({{"kind":"packageLifecycle","action":"install","package_id":"p","target_version":"1.0.0","publisher":"x","publisher_verification":{{"status":"verified"}},"content_hash":"h","affected_members":[],"capability_requirements":[],"retention_requirements":[]{}}})",
            extra));
    };
    EXPECT_EQ(message_of(package(R"(,"changelog":"c","previous_version":null)")), "read");
    EXPECT_EQ(message_of(package("")), "missing field `changelog`");
}

}  // namespace
}  // namespace tavrins::app::review_packet
