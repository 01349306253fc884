/*
 * Drives the .docx round trip of a draft: export it, alter the container in memory, re-import it
 * and follow the staged packet to Apply or discard. Refusals are checked by their exact message,
 * and staged packets by their groups, checks and stored row. The tests share a small artifact of
 * three paragraphs, whose numbers 0 to 2 return in diff indices and group ids, and a generated one
 * of many thousand paragraphs for the limits of the comparison. edited_container() relies on the
 * export storing its parts uncompressed, which the first test confirms. Each edit needs a fresh or
 * earlier exported container to start from.
 */
#include <algorithm>
#include <barrier>
#include <map>
#include <set>
#include <thread>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "matter_workspace.hpp"
#include "tavrins/platform/base64.hpp"
#include "tavrins/zip/container.hpp"

namespace tavrins::testing {
namespace {

using json = nlohmann::ordered_json;

// Sections are listed body first, but the letterhead is rendered first. The \n is a JSON escape
// and splits the body text, so the paragraphs are 0 Kanzlei, 1 Erster Satz and 2 Zweiter Satz.
const std::string kArtifact =
    R"({"artifactId":"draft:t-1:p-2","workspaceId":"ws1","sections":[)"
    R"({"sectionId":"sachverhalt","text":"Erster Satz\nZweiter Satz","citations":["chunk-in-scope"],"requirement":"r","state":"generated"},)"
    R"({"sectionId":"briefkopf","text":"Kanzlei","citations":[],"requirement":"r","state":"generated"}],)"
    R"("openFacts":[],"provenance":{"tavrinId":"t-1","tavrinVersion":"1.2.3","promptVersion":"p-2","modelId":"m-1"},)"
    R"("reviewPacketRequired":true,"canonicalWriteAttempted":false,"localOnly":true})";

// A failed decode gives an empty string. The re-import refuses an empty file with a message of its
// own, so such a failure does not pass for a damaged container.
std::string bytes_of(const std::string& base64) {
    const auto decoded = platform::decode_base64(base64);
    return decoded ? std::string(decoded->begin(), decoded->end()) : std::string();
}

std::string base64_of(const std::string& bytes) {
    return platform::encode_base64({reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()});
}

// The exported container with `from` replaced by `to` in its document, and
// the parts `added`, each in place of its own of that name or after them.
std::string edited_container(const std::string& container, std::string_view from, std::string_view to,
                             const std::vector<zip::StoredMember>& added = {}) {
    // Names and contents are copied out part by part and a new container is written from them, so
    // lengths, offsets and checksums fit the edited document. Changing the bytes in place would
    // break them, which the checksum case uses on purpose.
    std::vector<std::string> names;
    std::vector<std::string> datas;
    const auto end = zip::find_end_of_central_directory(container);
    const auto entries = zip::walk_central_directory(container, *end, 8);
    for (const auto& e : *entries) {
        names.emplace_back(e.name);
        std::string data(zip::local_data_range(container, e.local_header_offset, e.compressed_size)->in(container));
        // Replaces the first occurrence only, and throws if there is none because find() then
        // gives npos. A caller that wants all occurrences changed has to loop.
        if (e.name == "word/document.xml") data.replace(data.find(from), from.size(), to);
        datas.push_back(std::move(data));
    }
    std::vector<zip::StoredMember> members;
    // Filled only after names and datas are complete, so no growing vector can move the strings
    // the members were made from.
    for (std::size_t i = 0; i < names.size(); ++i) members.push_back({names[i], datas[i]});
    for (const zip::StoredMember& part : added) {
        // Looks a part up by name, so an added part takes the place of an existing one and the
        // container never holds two of that name. An unknown name goes to the end.
        const auto own = std::ranges::find(members, part.name, &zip::StoredMember::name);
        if (own == members.end()) {
            members.push_back(part);
        } else {
            *own = part;
        }
    }
    return *zip::write_stored_zip(members);
}

// Unlike a plain command test, this fixture can also read a packet back through the list and
// compare the artifact files before and after an Apply.
class DocxCommands : public MatterWorkspace {
protected:
    // A refused export is reported here with its answer, while the parse still goes on, so the
    // first missing key then stops the test.
    json export_resp() {
        const auto out = call("draft_export_docx", fmt::format(R"({{"req":["ws1",{}]}})", kArtifact));
        EXPECT_TRUE(out.resolved) << out.json();
        return json::parse(out.json());
    }

    // The artifact is spliced in as raw JSON and must match the one the file was exported from;
    // the long-brief tests pass their own for that reason.
    Outcome reimport(const std::string& container, std::string_view artifact = kArtifact) {
        return call("draft_reimport_docx",
                    fmt::format(R"({{"req":{{"workspaceId":"ws1","artifact":{},"docxBase64":"{}"}}}})", artifact,
                                base64_of(container)));
    }

    // Reads the packet as the list command shows it, which has fields the stored payload test does
    // not look at, such as applyBlockedReason. A missing packet is recorded as a failure and an
    // empty object is returned, so the caller's next at() throws.
    json listed_packet(const std::string& id) {
        const json listed = json::parse(call("review_packet_list", R"({"req":{"unitOfWork":"ws1"}})").json());
        for (const json& packet : listed.at("packets")) {
            if (packet.at("packetId") == id) return packet;
        }
        ADD_FAILURE() << id << " is not listed: " << listed.dump();
        return json::object();
    }

    // What the workspace's managed copy holds under structured/artifacts/: path to bytes.
    std::map<std::string, std::string> artifact_writes() const {
        // The snapshot is taken of "source", so its keys start directly with structured/artifacts/
        // and everything else in the copy is dropped.
        auto files = tree_snapshot(workspace_root("ws1") / "source");
        std::erase_if(files, [](const auto& file) { return !file.first.starts_with("structured/artifacts/"); });
        return files;
    }

    // Asks the table directly, without a status filter, so discarded and applied packets count as
    // well.
    std::int64_t packet_count() const {
        return runtime_->store_database.fetch_one("SELECT count(*) FROM review_packets")->integer(0).value();
    }
};

TEST_F(DocxCommands, ExportIsDeterministicAndListsItsStoredParts) {
    const json first = export_resp();
    std::vector<std::string> keys;
    for (const auto& [key, value] : first.items()) keys.push_back(key);
    // Compares the key order too, since ordered_json keeps the order of the answer.
    EXPECT_EQ(keys, (std::vector<std::string>{"docxBase64", "parts", "localOnly", "canonicalWriteAttempted",
                                              "reviewPacketRequired", "uiState"}));
    EXPECT_EQ(first.at("localOnly"), true);
    EXPECT_EQ(first.at("canonicalWriteAttempted"), false);
    EXPECT_EQ(first.at("reviewPacketRequired"), true);
    EXPECT_EQ(first.at("uiState"), "success");

    const std::string container = bytes_of(first.at("docxBase64"));
    const auto entries = zip::walk_central_directory(container, *zip::find_end_of_central_directory(container), 8);
    ASSERT_EQ(entries->size(), 3u);
    ASSERT_EQ(first.at("parts").size(), 3u);
    // The parts list must follow the ZIP directory in order, path and length, and each entry must
    // have method 0, which is stored without compression.
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(first.at("parts")[i].at("path"), std::string((*entries)[i].name));
        EXPECT_EQ(first.at("parts")[i].at("byteLength"), (*entries)[i].uncompressed_size);
        EXPECT_EQ((*entries)[i].method, 0);
    }
    EXPECT_EQ(export_resp(), first);
    // Repeating the export after a restart shows that its bytes depend on the artifact and not on
    // the running process.
    restart();
    EXPECT_EQ(export_resp(), first);
}

// A re-import that changes no paragraph stages nothing, and says why: the
// export unchanged, a file of no bytes, and edits the paragraphs' text does
// not carry (a link, a field, a ruby's guide over a word).
TEST_F(DocxCommands, UneditedExportIsRefusedAndStagesNothing) {
    const std::string container = bytes_of(export_resp().at("docxBase64"));
    // These are whole runs exactly as the export writes them, so the cases can wrap a run in other
    // markup without touching its text. If the export's run markup changes, the edits below find
    // nothing and throw.
    const std::string head = R"(<w:r><w:t xml:space="preserve">Kanzlei</w:t></w:r>)";
    const std::string sentence = R"(<w:r><w:t xml:space="preserve">Zweiter Satz</w:t></w:r>)";
    const std::string unchanged =
        "No paragraph changed; every paragraph reads as it was exported. The re-import compares paragraph text "
        "alone, so formatting, links, field codes and ruby guide text stage nothing.";
    // In the ruby case the guide reads "Kanz-lei" while the base still holds the exported run. The
    // message "unchanged" is only right if guide text is kept out of the paragraph's text.
    const struct {
        const char* name;
        std::string file;
        std::string message;
    } cases[] = {
        {"the export unchanged", container, unchanged},
        {"no bytes", "", "The file is empty."},
        {"a link", edited_container(container, sentence, R"(<w:hyperlink r:id="rId9">)" + sentence + "</w:hyperlink>"),
         unchanged},
        {"a field", edited_container(container, head, R"(<w:fldSimple w:instr=" AUTHOR ">)" + head + "</w:fldSimple>"),
         unchanged},
        {"a ruby",
         edited_container(container, head,
                          R"(<w:r><w:ruby><w:rubyPr/><w:rt><w:r><w:t>Kanz-lei</w:t></w:r></w:rt><w:rubyBase>)" + head +
                              "</w:rubyBase></w:ruby></w:r>"),
         unchanged},
    };
    for (const auto& c : cases) {
        // Objects of ordered_json are equal only with the same key order, so "kind" has to come
        // before "message". The extra parentheses keep the commas of the braces from splitting the
        // macro's arguments.
        EXPECT_EQ(json::parse(reimport(c.file).json()), (json{{"kind", "gateBlocked"}, {"message", c.message}}))
            << c.name;
    }
    EXPECT_EQ(packet_count(), 0);
}

TEST_F(DocxCommands, OneEditedParagraphIsStagedForReanchoring) {
    const std::string container = bytes_of(export_resp().at("docxBase64"));
    const std::string edited = edited_container(container, "Zweiter Satz", "Zweiter Satz, geaendert");
    const auto first = reimport(edited);
    ASSERT_TRUE(first.resolved) << first.json();
    const json resp = json::parse(first.json());
    EXPECT_EQ(resp.at("uiState"), "needsReview");
    // One edited paragraph is one gap: a place where the draft no longer anchors. Index 2 is the
    // third paragraph, and the unchanged ones before it keep their places in the list.
    EXPECT_EQ(resp.at("diff").at("gapCount"), 1);
    EXPECT_EQ(resp.at("diff").at("changes")[2].at("kind"), "edited");
    const std::string id = resp.at("stagedPacketId");
    EXPECT_TRUE(id.starts_with("packet-docx-reimport-")) << id;
    EXPECT_TRUE(id.ends_with("-1")) << id;

    const auto row = runtime_->store_database.fetch_one(
        "SELECT source_kind, status, created_at, updated_at, payload_json FROM review_packets");
    EXPECT_EQ(row->text(0).value(), "docx_reimport");
    EXPECT_EQ(row->text(1).value(), "ready_for_review");
    // Both stamps are equal on a new packet, and the next check allows only decimal digits in
    // them.
    EXPECT_EQ(row->text(2).value(), row->text(3).value());
    EXPECT_TRUE(row->text(2)->find_first_not_of("0123456789") == std::string::npos);
    const json payload = json::parse(row->text(4).value());
    // The group carries the old and new text, and its reanchorCheck repeats the name of the check
    // compared next. That name is what ties a group to its check, so the two must change together.
    EXPECT_EQ(
        payload.at("groupedChanges"),
        json::parse(
            R"([{"id":"reimport-2","title":"Edited (re-anchor needed): Zweiter Satz, geaendert",)"
            R"("summary":"A Word edit of an exported paragraph; it no longer anchors and must be re-anchored before Apply (D25).",)"
            R"("changeCount":1,"targets":["artifact:draft:t-1:p-2"],"oldText":"Zweiter Satz",)"
            R"("newText":"Zweiter Satz, geaendert","reanchorCheck":"re-anchor: Zweiter Satz, geaendert"}])"));
    EXPECT_EQ(
        payload.at("checks"),
        json::parse(R"([{"name":"re-anchor: Zweiter Satz, geaendert","status":"needs_human_checkoff",)"
                    R"("detail":"Edited span no longer anchors to a DraftSection; re-anchor it before Apply."}])"));
    // The write holds the complete draft with the edit in it. One packet therefore has a single
    // write, however many groups it shows.
    EXPECT_EQ(payload.at("proposal").at("structured_writes")[0].at("rendered"),
              "Kanzlei\nErster Satz\nZweiter Satz, geaendert");
    EXPECT_EQ(payload.at("lastApply"), nullptr);
    EXPECT_EQ(payload.at("conflicts"), json::array());

    // An identical file is staged again as a new packet with the next number, and the first packet
    // stays as it was.
    const auto second = reimport(edited);
    ASSERT_TRUE(second.resolved) << second.json();
    EXPECT_TRUE(json::parse(second.json()).at("stagedPacketId").get<std::string>().ends_with("-2"));
    EXPECT_EQ(packet_count(), 2);

    const auto listed = call("review_packet_list", R"({"req":{"unitOfWork":"ws1"}})");
    EXPECT_NE(listed.json().find(id), std::string::npos) << listed.json();
    // The list has to pass the three fields on in this order and at the end of the group, since
    // the text searched for includes the closing brace.
    EXPECT_NE(listed.json().find(R"("oldText":"Zweiter Satz","newText":"Zweiter Satz, geaendert",)"
                                 R"("reanchorCheck":"re-anchor: Zweiter Satz, geaendert"})"),
              std::string::npos)
        << listed.json();
    // Its re-anchor checks are still open, so Apply is refused and writes nothing.
    const auto applied = call("review_packet_apply", fmt::format(R"({{"req":{{"packetId":"{}","groupIds":[]}}}})", id));
    EXPECT_EQ(applied.json(), R"({"kind":"gateBlocked"})");
    // Looks through the whole workspace tree, so a file written before the refusal would be found
    // wherever it lay.
    for (const auto& entry : fs::recursive_directory_iterator(workspace_root("ws1"))) {
        EXPECT_EQ(entry.path().string().find("structured/artifacts/"), std::string::npos) << entry.path();
    }
}

// A comment or a tracked change is no paragraph edit, but a re-import that
// drops it without a word would pass it off as "no change": the refusal
// names it, and so do a staged re-import's answer and its packet's checks.
TEST_F(DocxCommands, WhatTheFileHoldsBeyondItsParagraphsIsNamed) {
    const std::string container = bytes_of(export_resp().at("docxBase64"));
    // Only a reference to the comment is put behind the letterhead's run, and no comments part is
    // added. The count of one therefore comes from the reference in the body.
    const std::string commented = edited_container(container, "Kanzlei</w:t></w:r>",
                                                   R"(Kanzlei</w:t></w:r><w:r><w:commentReference w:id="0"/></w:r>)");
    EXPECT_EQ(reimport(commented).json(),
              R"({"kind":"gateBlocked","message":"No paragraph changed; the document holds 1 comment that the )"
              R"(re-import does not take."})");
    EXPECT_EQ(packet_count(), 0);

    // The inserted run lies inside the second sentence's paragraph, and the answer counts that
    // paragraph as edited. The insertion is also counted as a pending tracked change, so it shows
    // up on both sides.
    const std::string edited = edited_container(
        commented, "Zweiter Satz</w:t></w:r>",
        R"(Zweiter Satz</w:t></w:r><w:ins w:id="1" w:author="RA"><w:r><w:t>, neu</w:t></w:r></w:ins>)");
    const auto staged = reimport(edited);
    ASSERT_TRUE(staged.resolved) << staged.json();
    const json resp = json::parse(staged.json());
    EXPECT_EQ(resp.at("diff").at("edited"), 1);
    // All twelve counters are listed even when they are zero, and their order is part of the
    // comparison.
    EXPECT_EQ(
        resp.at("leftOut"),
        json::parse(R"({"comments":1,"footnotes":0,"endnotes":0,"headers":0,"footers":0,"pictures":0,)"
                    R"("charts":0,"equations":0,"symbols":0,"embeddedDocuments":0,"trackedChanges":1,"diagrams":0})"));
    const json checks = listed_packet(resp.at("stagedPacketId")).at("checks");
    // The first check belongs to the edited paragraph. The second is added once for the whole
    // document, and needs a check-off because what it names is not in the staged text.
    ASSERT_EQ(checks.size(), 2u) << checks.dump();
    EXPECT_EQ(checks[1], json::parse(R"({"name":"not taken from the document","status":"needs_human_checkoff",)"
                                     R"("detail":"The document holds 1 comment and 1 pending tracked change that )"
                                     R"(the re-import does not take; check the document before Apply.",)"
                                     R"("requiresCheckoff":true})"));
}

// A header is no paragraph of the body, so an edit in it alone changes no
// paragraph: the refusal names it, and beside a body edit the answer counts
// it and the packet's check names it.
TEST_F(DocxCommands, HeaderAndFooterAreCountedAndNamed) {
    const std::string container = bytes_of(export_resp().at("docxBase64"));
    const std::vector<zip::StoredMember> parts{
        {"word/header1.xml",
         R"(<w:hdr xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main"><w:p><w:r>)"
         R"(<w:t>Az. 12 C 999/24</w:t></w:r></w:p></w:hdr>)"},
        {"word/footer1.xml",
         R"(<w:ftr xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main"><w:p><w:r>)"
         R"(<w:t>Seite 1</w:t></w:r></w:p></w:ftr>)"}};
    // The empty section properties of the export are opened up to hold the two references, and the
    // two parts are appended to the container because the export has none of those names.
    const std::string headed = edited_container(container, "<w:sectPr/>",
                                                R"(<w:sectPr><w:headerReference w:type="default" r:id="rId8"/>)"
                                                R"(<w:footerReference w:type="default" r:id="rId9"/></w:sectPr>)",
                                                parts);
    // An edit in a header alone is still refused as "No paragraph changed", but the sentence goes
    // on to name both kinds with their counts.
    EXPECT_EQ(reimport(headed).json(),
              R"({"kind":"gateBlocked","message":"No paragraph changed; the document holds 1 header and 1 footer )"
              R"(that the re-import does not take."})");
    EXPECT_EQ(packet_count(), 0);

    // Starts from the container that already has header and footer, so one re-import holds both a
    // body edit and something left out.
    const auto staged = reimport(edited_container(headed, "Zweiter Satz", "Zweiter Satz, geaendert"));
    ASSERT_TRUE(staged.resolved) << staged.json();
    const json resp = json::parse(staged.json());
    EXPECT_EQ(resp.at("diff").at("edited"), 1);
    EXPECT_EQ(resp.at("leftOut").at("headers"), 1);
    EXPECT_EQ(resp.at("leftOut").at("footers"), 1);
    const json checks = listed_packet(resp.at("stagedPacketId")).at("checks");
    ASSERT_EQ(checks.size(), 2u) << checks.dump();
    EXPECT_EQ(checks[1].at("name"), "not taken from the document");
    EXPECT_EQ(checks[1].at("detail"),
              "The document holds 1 header and 1 footer that the re-import does not take; check the document "
              "before Apply.");
}

// The export as a program writes it that binds WordprocessingML to "ns0":
// the one edit is found and nothing is removed. A document part in a
// namespace the reader does not know is refused, naming it.
TEST_F(DocxCommands, DocumentUnderAnotherPrefixIsReadOrRefusedWithTheReason) {
    // Not const, because the loop below rewrites it one replacement at a time.
    std::string container = bytes_of(export_resp().at("docxBase64"));
    // edited_container() changes one occurrence per call, so each pattern is repeated until it is
    // gone. The loop ends because no replacement contains its own pattern: "<ns0:" does not
    // contain "<w:". The patterns can be searched in the raw container because its parts are
    // stored uncompressed.
    for (const auto& [from, to] :
         {std::pair{"xmlns:w=", "xmlns:ns0="}, std::pair{"<w:", "<ns0:"}, std::pair{"</w:", "</ns0:"}}) {
        while (container.find(from) != std::string::npos) container = edited_container(container, from, to);
    }
    const auto staged = reimport(edited_container(container, "Zweiter Satz", "Zweiter Satz, geaendert"));
    ASSERT_TRUE(staged.resolved) << staged.json();
    const json diff = json::parse(staged.json()).at("diff");
    // Kanzlei and Erster Satz are unchanged. If the other prefix were not understood, the reader
    // would find no paragraphs and the diff would report removals.
    EXPECT_EQ(diff.at("unchanged"), 2);
    EXPECT_EQ(diff.at("edited"), 1);
    EXPECT_EQ(diff.at("removed"), 0);

    // The new text ends in xmlns:w=, so the true namespace that followed ns0 now belongs to the
    // unused prefix w, while ns0 is bound to "urn:x". The document still mentions the right
    // namespace, but its root element is not in it.
    const std::string foreign = edited_container(container, "xmlns:ns0=", R"(xmlns:ns0="urn:x" xmlns:w=)");
    EXPECT_EQ(json::parse(reimport(foreign).json()),
              (json{{"kind", "gateBlocked"},
                    {"message",
                     "The document is not WordprocessingML: its root element <ns0:document> is in the namespace "
                     "\"urn:x\", not in the WordprocessingML namespace, so its paragraphs cannot be read."}}));
    // The one packet is from the accepted re-import above; the refused file added none.
    EXPECT_EQ(packet_count(), 1);
}

// An artifact whose facts section holds `lines` numbered paragraphs, after
// the letterhead.
std::string long_brief_artifact(std::size_t lines) {
    // The doubled backslash writes the two characters \n, the JSON escape, because the text is put
    // into artifact JSON. With two lines the section reads "Absatz 0 des Sachverhalts.\nAbsatz 1
    // des Sachverhalts.\n", and the last break adds no paragraph: with the letterhead that makes
    // three.
    std::string facts;
    for (std::size_t i = 0; i < lines; ++i) facts += fmt::format("Absatz {} des Sachverhalts.\\n", i);
    std::string artifact = kArtifact;
    // Raw on purpose, so that it matches the backslash and n as they stand in kArtifact and not a
    // real line break.
    const std::string_view sentences = R"(Erster Satz\nZweiter Satz)";
    return artifact.replace(artifact.find(sentences), sentences.size(), facts);
}

TEST_F(DocxCommands, LongBriefFindsEditsNearItsStartMiddleAndEnd) {
    const std::string artifact = long_brief_artifact(30'000);
    const auto exported = call("draft_export_docx", fmt::format(R"({{"req":["ws1",{}]}})", artifact));
    // The answer of a long brief is huge, so only its first 300 characters go into a failure
    // message.
    ASSERT_TRUE(exported.resolved) << exported.json().substr(0, 300);
    std::string container = bytes_of(json::parse(exported.json()).at("docxBase64"));
    // Paragraph 0 is the letterhead, so line i is paragraph i + 1.
    const std::vector<std::size_t> lines{2, 15'000, 29'998};
    for (const std::size_t line : lines) {
        // The pattern takes in the bracket before the text and the word after the number, so it
        // names one whole line: 2 cannot match 12 or 20. Each pass builds on the last, so all
        // three edits end up in one file.
        container =
            edited_container(container, fmt::format(">Absatz {} des", line), fmt::format(">Absatz {} im", line));
    }
    const auto staged = reimport(container, artifact);
    ASSERT_TRUE(staged.resolved) << staged.json().substr(0, 300);
    const json diff = json::parse(staged.json()).at("diff");
    // 30,000 lines and the letterhead make 30,001 paragraphs, less the three edited ones.
    EXPECT_EQ(diff.at("unchanged"), 30'001 - 3);
    EXPECT_EQ(diff.at("edited"), 3);
    EXPECT_EQ(diff.at("added"), 0);
    EXPECT_EQ(diff.at("removed"), 0);
    for (const std::size_t line : lines) {
        const json& change = diff.at("changes").at(line + 1);
        EXPECT_EQ(change.at("kind"), "edited") << line;
        EXPECT_EQ(change.at("importedText"), fmt::format("Absatz {} im Sachverhalts.", line));
    }
}

// The common trailing run is set aside as well as the leading one, so a
// brief too long to align whole is compared with its one edit at either end.
TEST_F(DocxCommands, LongBriefEditedAtEitherEndIsCompared) {
    // With the letterhead this is 33,011 paragraphs, more than the 33,001 that the next test sees
    // refused when both ends are edited. It passes only because almost all of it is equal and
    // drops out before the alignment.
    constexpr std::size_t kLines = 33'010;
    const std::string artifact = long_brief_artifact(kLines);
    const auto exported = call("draft_export_docx", fmt::format(R"({{"req":["ws1",{}]}})", artifact));
    ASSERT_TRUE(exported.resolved) << exported.json().substr(0, 300);
    const std::string container = bytes_of(json::parse(exported.json()).at("docxBase64"));
    for (const std::size_t line : {std::size_t{0}, kLines - 1}) {
        const auto staged = reimport(
            edited_container(container, fmt::format(">Absatz {} des", line), fmt::format(">Absatz {} im", line)),
            artifact);
        ASSERT_TRUE(staged.resolved) << line << ": " << staged.json().substr(0, 300);
        const json diff = json::parse(staged.json()).at("diff");
        // One of the 33,011 paragraphs is edited, which leaves exactly kLines unchanged.
        EXPECT_EQ(diff.at("unchanged"), kLines) << line;
        EXPECT_EQ(diff.at("edited"), 1) << line;
        EXPECT_EQ(diff.at("changes").at(line + 1).at("importedText"), fmt::format("Absatz {} im Sachverhalts.", line));
    }
}

// Past what can be compared, the refusal says so and gives the document's
// paragraph count, also where the reader kept only part of them.
TEST_F(DocxCommands, DocumentTooLongToCompareIsRefusedWithItsParagraphCount) {
    // The counts in the messages are the lines plus the letterhead: 33,000 lines give 33,001
    // paragraphs. The second number is the draft's own count, equal here because no paragraph is
    // added or removed.
    const struct {
        std::size_t lines;
        std::string message;
    } cases[] = {
        {33'000, "The document has 33001 paragraphs, too many to compare with the 33001 of the exported draft."},
        {60'000, "The document has 60001 paragraphs, too many to compare with the 60001 of the exported draft."},
    };
    for (const auto& c : cases) {
        const std::string artifact = long_brief_artifact(c.lines);
        const auto exported = call("draft_export_docx", fmt::format(R"({{"req":["ws1",{}]}})", artifact));
        ASSERT_TRUE(exported.resolved) << exported.json().substr(0, 300);
        // Edits at both ends leave nothing to set aside.
        const std::string container = edited_container(
            edited_container(bytes_of(json::parse(exported.json()).at("docxBase64")), ">Absatz 0 des", ">Absatz 0 im"),
            fmt::format(">Absatz {} des", c.lines - 1), fmt::format(">Absatz {} im", c.lines - 1));
        // The refusal comes back as a normal gateBlocked answer with its message, and the count
        // after the loop shows that neither case staged a packet.
        EXPECT_EQ(json::parse(reimport(container, artifact).json()),
                  (json{{"kind", "gateBlocked"}, {"message", c.message}}))
            << c.lines;
    }
    EXPECT_EQ(packet_count(), 0);
}

TEST_F(DocxCommands, BadInputIsRefusedAndWritesNothing) {
    const std::string container = bytes_of(export_resp().at("docxBase64"));
    std::string foreign = kArtifact;
    // The five characters are ws1 with its quotes, and the first match is the artifact's
    // workspaceId. Only the case changes, which is enough to make it another workspace.
    foreign.replace(foreign.find(R"("ws1")"), 5, R"("WS1")");
    // The file is no ZIP either, yet the answer is forbidden, so the artifact's workspace is
    // judged before the file is opened.
    EXPECT_EQ(reimport("not a zip", foreign).json(), R"({"kind":"forbidden"})");
    // The line break inside the Base64 text makes the decoding fail. This has its own message,
    // apart from the one for bytes that arrive but are no container.
    const std::string broken = fmt::format(R"({{"req":["ws1",{},"{}\n{}"]}})", kArtifact, "YWJj", "YWJj");
    EXPECT_EQ(
        json::parse(call("draft_reimport_docx", broken).json()),
        (json{{"kind", "gateBlocked"}, {"message", "The file could not be read: it did not arrive as Base64 text."}}));
    // An entry name is only compared, never used as a path.
    std::string renamed = edited_container(container, "Kanzlei", "Kanzlei!");
    // Both names take five characters, so the container's lengths and offsets stay valid. What is
    // tested is then the missing main part and not a damaged ZIP.
    for (std::size_t at = renamed.find("word/document.xml"); at != std::string::npos;
         at = renamed.find("word/document.xml", at + 1)) {
        renamed.replace(at, 5, "../..");
    }
    EXPECT_EQ(json::parse(reimport(renamed).json()),
              (json{{"kind", "gateBlocked"}, {"message", "The file is no .docx: it holds no main document part."}}));
    EXPECT_FALSE(fs::exists(workspace_root("ws1") / ".." / "document.xml"));
    EXPECT_EQ(packet_count(), 0);
    // The export refuses an artifact of another workspace just as the re-import does.
    EXPECT_EQ(call("draft_export_docx", fmt::format(R"({{"req":["ws1",{}]}})", foreign)).json(),
              R"({"kind":"forbidden"})");
}

// An OLE compound file of `streams` (names of at most 31 ASCII characters):
// a header, one sector of its allocation table and one of its directory.
std::string compound_file(const std::vector<std::string>& streams) {
    // Three blocks of 512 bytes: the header, then sector 0 at offset 512 with the allocation
    // table, then sector 1 at 1024 with the directory. Bytes not set below stay zero.
    std::string file(512 * 3, '\0');
    // Writes a number with its lowest byte first, as the format stores them: put(0x1C, 0xFFFE, 2)
    // sets the bytes FE and FF.
    const auto put = [&](std::size_t at, std::uint64_t value, int bytes) {
        for (int b = 0; b < bytes; ++b) file[at + b] = static_cast<char>((value >> (8 * b)) & 0xFF);
    };
    file.replace(0, 8, "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1");
    put(0x1A, 3, 2);           // major version
    put(0x1C, 0xFFFE, 2);      // byte order
    put(0x1E, 9, 2);           // 512-byte sectors
    put(0x20, 6, 2);           // 64-byte mini sectors
    put(0x2C, 1, 4);           // one sector of the allocation table ...
    put(0x30, 1, 4);           // ... and the directory in sector 1
    put(0x3C, 0xFFFFFFFE, 4);  // no mini table
    put(0x44, 0xFFFFFFFE, 4);  // no continuation of the table's list
    put(0x4C, 0, 4);           // the table is sector 0
    // The header has 109 slots for the table's sectors. Slot 0 was set just above, and the other
    // 108 are marked as free, since a zero there would point to sector 0 again.
    for (std::size_t i = 1; i < 109; ++i) put(0x4C + 4 * i, 0xFFFFFFFF, 4);
    // The table has 512 / 4 = 128 entries, one per sector. Entry 0 marks the table's own sector,
    // entry 1 ends the directory's chain after one sector, and the rest are free.
    for (std::size_t i = 0; i < 128; ++i) put(512 + 4 * i, i == 0 ? 0xFFFFFFFD : i == 1 ? 0xFFFFFFFE : 0xFFFFFFFF, 4);
    std::vector<std::string> names{"Root Entry"};
    names.insert(names.end(), streams.begin(), streams.end());
    // A directory entry takes 128 bytes, so the one sector holds four: the root and at most three
    // streams. A longer list would run past the end of the file.
    for (std::size_t e = 0; e < names.size(); ++e) {
        const std::size_t at = 1024 + 128 * e;
        // Names are stored as UTF-16 with the low byte first. For ASCII it is enough to set each
        // second byte, because the high bytes are already zero.
        for (std::size_t i = 0; i < names[e].size(); ++i) file[at + 2 * i] = names[e][i];
        // The length is in bytes and includes the closing zero: "Workbook" gives (8 + 1) * 2 = 18.
        // The name field is 64 bytes long, which is where the limit of 31 characters comes from.
        put(at + 0x40, (names[e].size() + 1) * 2, 2);
        file[at + 0x42] = e == 0 ? 5 : 2;  // root storage, then streams
    }
    return file;
}

// Each refusal of the reader names its reason; its kind stays gateBlocked.
// A compound file's stream names are read without case, as the format
// compares them, and a part the package names as its main document that is
// no document (here the styles) is refused before any paragraph of it is
// compared.
TEST_F(DocxCommands, UnreadableDocumentIsRefusedWithItsReason) {
    const std::string container = bytes_of(export_resp().at("docxBase64"));
    std::string crc = edited_container(container, "Kanzlei", "Kanzlei!");
    // Turns the K into a J after the container was written, so the stored checksum still belongs
    // to the old text. The document stays well-formed, and only the checksum can give the change
    // away.
    crc[crc.find("Kanzlei!")] ^= 1;
    // The text is replaced by itself, so the document part stays as exported. What differs is the
    // package relationship, which now names the styles part as the main document although
    // word/document.xml is still there.
    const std::string styles = edited_container(
        container, "Kanzlei", "Kanzlei",
        {{"_rels/.rels",
          R"(<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships"><Relationship )"
          R"(Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument" )"
          R"(Target="word/styles.xml"/></Relationships>)"},
         {"word/styles.xml",
          R"(<w:styles xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main"><w:style )"
          R"(w:styleId="Standard"/></w:styles>)"}});
    const std::string encrypted =
        "This document is password-protected: the re-import cannot read an encrypted document. Save it without a "
        "password and import it again.";
    const std::string word97 =
        "This is a Word 97-2003 document, not a .docx: the re-import reads only .docx. Save it as a Word document "
        "(.docx) and import it again.";
    // The literal "\x06" is kept apart from "DataSpaces" because a hex escape takes in all hex
    // digits that follow, and D and a are two of them. The compound files hold names without
    // content, so they are told apart by name alone; one with neither set of names gets the
    // general message. The truncated file loses its second half and with it the ZIP directory at
    // the end.
    const struct {
        const char* name;
        std::string file;
        std::string message;
    } cases[] = {
        {"encrypted",
         compound_file({"\x06"
                        "DataSpaces",
                        "EncryptionInfo", "EncryptedPackage"}),
         encrypted},
        {"encrypted, its names in capitals", compound_file({"ENCRYPTIONINFO", "ENCRYPTEDPACKAGE"}), encrypted},
        {"encrypted, its names in small letters", compound_file({"encryptioninfo", "encryptedpackage"}), encrypted},
        {"Word 97", compound_file({"WordDocument", "1Table", "\x05SummaryInformation"}), word97},
        {"Word 97, its names in capitals", compound_file({"WORDDOCUMENT", "1TABLE"}), word97},
        {"styles as the main part", styles,
         "The part \"word/styles.xml\" that the package names as its main document is no document: its root element "
         "is <w:styles>, not <w:document>, so it is not read as the brief."},
        {"other compound file", compound_file({"Workbook"}),
         "The file is no readable .docx: it is no ZIP container, or its container is damaged or cut off."},
        {"truncated", container.substr(0, container.size() / 2),
         "The file is no readable .docx: it is no ZIP container, or its container is damaged or cut off."},
        {"not a zip", "not a zip",
         "The file is no readable .docx: it is no ZIP container, or its container is damaged or cut off."},
        {"checksum", crc, "The document part is damaged: its checksum does not match."},
    };
    // Each refusal must match kind and message exactly, and the failing case is given by name
    // because the messages of three of them are the same.
    for (const auto& c : cases) {
        EXPECT_EQ(json::parse(reimport(c.file).json()), (json{{"kind", "gateBlocked"}, {"message", c.message}}))
            << c.name;
    }
    EXPECT_EQ(packet_count(), 0);
}

TEST_F(DocxCommands, ConcurrentReimportsTakeDistinctSequenceNumbers) {
    const std::string edited =
        edited_container(bytes_of(export_resp().at("docxBase64")), "Zweiter Satz", "Zweiter Satz, geaendert");
    // Holds both callers until each is ready, so that the two re-imports overlap as far as
    // possible. The export was made beforehand and is only read from here on.
    std::barrier start(2);
    // Sized before the threads start, so the vector never moves and each caller writes to an
    // element of its own without a lock.
    std::vector<Outcome> outcomes(2);
    {
        // The inner block matters: a jthread joins when it is destroyed, so both answers are
        // complete before the loop below reads them.
        std::vector<std::jthread> callers;
        for (Outcome& out : outcomes) {
            callers.emplace_back([&] {
                start.arrive_and_wait();
                out = reimport(edited);
            });
        }
    }
    // Sets, because either caller may come first. Two different ids show that no packet replaced
    // the other, and the endings show that no number was used twice or left out.
    std::set<std::string> endings;
    std::set<std::string> ids;
    for (const Outcome& out : outcomes) {
        ASSERT_TRUE(out.resolved) << out.json();
        const std::string id = json::parse(out.json()).at("stagedPacketId");
        ids.insert(id);
        endings.insert(id.substr(id.rfind('-')));
    }
    EXPECT_EQ(ids.size(), 2u);
    EXPECT_EQ(endings, (std::set<std::string>{"-1", "-2"}));
    EXPECT_EQ(packet_count(), 2);
}

// What Apply does with a re-import packet: one deleted paragraph carries no
// check and applies, writing the imported paragraphs; an edited paragraph's
// re-anchor check keeps it refused; several groups all name the one artifact,
// so a whole apply cannot tell them apart, and a chosen group cannot be
// applied alone because the packet's single write covers every group.
TEST_F(DocxCommands, ApplyWritesOnlyAPacketWithoutOpenChecks) {
    const std::string container = bytes_of(export_resp().at("docxBase64"));
    // The whole paragraph element as exported, so replacing it with nothing deletes the paragraph
    // and does not leave an empty one behind.
    const std::string first = R"(<w:p><w:r><w:t xml:space="preserve">Erster Satz</w:t></w:r></w:p>)";
    const std::string second = R"(<w:p><w:r><w:t xml:space="preserve">Zweiter Satz</w:t></w:r></w:p>)";
    struct Case {
        std::string name;
        std::string edited;
        std::vector<std::string> groups;
        // A JSON value and not a string, because a packet that can be applied has null here.
        json reason;  // the list's apply-blocked reason
        std::size_t checks;
        std::optional<std::string> written;  // the rendered text Apply writes, when it applies
    };
    // A deletion needs no check, so the first case applies and writes two paragraphs. The two
    // sentences stand next to each other in the document, which lets the last case remove both
    // with one replacement; they still make two groups, numbered after paragraphs 1 and 2.
    const std::vector<Case> cases{
        {"one deletion", edited_container(container, second, ""), {"reimport-2"}, nullptr, 0, "Kanzlei\nErster Satz"},
        {"one edit",
         edited_container(container, "Zweiter Satz", "Zweiter Satz!"),
         {"reimport-2"},
         "Correctness checks need confirmation",
         1,
         std::nullopt},
        {"two deletions",
         edited_container(container, first + second, ""),
         {"reimport-1", "reimport-2"},
         "Ambiguous change groups",
         0,
         std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Taken for each case, because the cases share one workspace and the file written by the
        // first is still there in the later ones.
        const auto before = artifact_writes();
        const auto staged = reimport(c.edited);
        ASSERT_TRUE(staged.resolved) << staged.json();
        const std::string id = json::parse(staged.json()).at("stagedPacketId");

        const json packet = listed_packet(id);
        EXPECT_EQ(packet.at("sourceKind"), "docx_reimport");
        EXPECT_EQ(packet.at("status"), "ready_for_review");
        std::vector<std::string> groups;
        for (const json& group : packet.at("groupedChanges")) groups.push_back(group.at("groupId"));
        EXPECT_EQ(groups, c.groups);
        EXPECT_EQ(packet.at("checks").size(), c.checks);
        EXPECT_EQ(packet.at("applyBlockedReason"), c.reason);

        // An empty list of groups asks for the whole packet.
        const auto applied =
            call("review_packet_apply", fmt::format(R"({{"req":{{"packetId":"{}","groupIds":[]}}}})", id));
        // Apply and the apply of a chosen group are both refused, and the packet stays ready for
        // review after them, so it can still be discarded.
        if (!c.written) {
            EXPECT_EQ(applied.json(), R"({"kind":"gateBlocked"})");
            const auto chosen =
                call("review_packet_apply_selected",
                     fmt::format(R"({{"req":{{"packetId":"{}","groupIds":["{}"]}}}})", id, c.groups[0]));
            EXPECT_EQ(chosen.json(), R"({"kind":"gateBlocked"})");
            EXPECT_EQ(listed_packet(id).at("status"), "ready_for_review");
            // What is left is to discard it, which writes nothing either.
            const auto discarded = call("review_packet_discard", fmt::format(R"({{"req":{{"packetId":"{}"}}}})", id));
            EXPECT_TRUE(discarded.resolved) << discarded.json();
            EXPECT_EQ(listed_packet(id).at("status"), "discarded");
            EXPECT_EQ(artifact_writes(), before);
            continue;
        }
        ASSERT_TRUE(applied.resolved) << applied.json();
        // The request named no group, yet the answer lists all those that were applied.
        EXPECT_EQ(json::parse(applied.json()).at("appliedGroupIds"), json(c.groups));
        EXPECT_EQ(listed_packet(id).at("status"), "applied");
        auto writes = artifact_writes();
        // Drops the paths that were there before, so what remains is the file this Apply created.
        std::erase_if(writes, [&](const auto& file) { return before.contains(file.first); });
        ASSERT_EQ(writes.size(), 1u);
        // The file holds the rendered text alone, with one line per paragraph and the deleted
        // sentence gone.
        EXPECT_EQ(writes.begin()->second, *c.written);
    }
}

}  // namespace
}  // namespace tavrins::testing
