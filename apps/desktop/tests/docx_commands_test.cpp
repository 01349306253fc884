/*
 * Exports a small two-section draft as a .docx, edits the container's bytes in memory and feeds it
 * back through the re-import command. An unedited or unreadable file is refused and leaves
 * review_packets empty, while an edited paragraph is staged as a packet that still needs a human
 * check. SetUp has to create workspace "ws1" first, because the requests name it. Most tests begin
 * with export_resp(), turn its Base64 into raw bytes, change them with edited_container() and hand
 * the result to reimport().
 */
#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "tavrins/platform/base64.hpp"
#include "tavrins/tavrins/drafting_base64.hpp"
#include "tavrins/tavrins/zip.hpp"
#include "workspace_fixture.hpp"

namespace tavrins::testing {
namespace {

using json = nlohmann::ordered_json;

// The \n is a JSON escape inside a raw string, so "sachverhalt" becomes two paragraphs. The
// letterhead stands second here but first in the rendered text, which gives the paragraph numbers
// used below: 0 Kanzlei, 1 Erster Satz, 2 Zweiter Satz.
const std::string kArtifact =
    R"({"artifactId":"draft:t-1:p-2","workspaceId":"ws1","sections":[)"
    R"({"sectionId":"sachverhalt","text":"Erster Satz\nZweiter Satz","citations":["chunk-in-scope"],"requirement":"r","state":"generated"},)"
    R"({"sectionId":"briefkopf","text":"Kanzlei","citations":[],"requirement":"r","state":"generated"}],)"
    R"("openFacts":[],"provenance":{"tavrinId":"t-1","tavrinVersion":"1.2.3","promptVersion":"p-2","modelId":"m-1"},)"
    R"("reviewPacketRequired":true,"canonicalWriteAttempted":false,"localOnly":true})";

// Text that does not decode gives an empty string, so a broken export shows up as a container
// without a ZIP directory.
std::string bytes_of(const std::string& base64) {
    const auto decoded = drafting::decode_base64(base64);
    return decoded ? std::string(decoded->begin(), decoded->end()) : std::string();
}

std::string base64_of(const std::string& bytes) {
    return platform::encode_base64({reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()});
}

// The exported container with `from` replaced by `to` in its document.
std::string edited_container(const std::string& container, std::string_view from, std::string_view to) {
    // Text can be replaced directly in the XML because the export stores its parts uncompressed.
    // The container is then written anew, so that lengths and offsets fit the longer or shorter
    // document.
    std::vector<std::string> names;
    std::vector<std::string> datas;
    const auto end = zip::find_end_of_central_directory(container);
    const auto entries = zip::walk_central_directory(container, *end, 8);
    for (const auto& e : *entries) {
        names.emplace_back(e.name);
        std::string data(zip::local_data_range(container, e.local_header_offset, e.compressed_size)->in(container));
        // Only the first occurrence is replaced. The text must be there: with no match, find()
        // gives npos and replace() throws.
        if (e.name == "word/document.xml") data.replace(data.find(from), from.size(), to);
        datas.push_back(std::move(data));
    }
    // The members are built in a second pass, once both vectors have stopped growing, so no later
    // push_back can move a string that a member was made from.
    std::vector<zip::StoredMember> members;
    for (std::size_t i = 0; i < names.size(); ++i) members.push_back({names[i], datas[i]});
    return *zip::write_stored_zip(members);
}

class DocxCommands : public WorkspaceFixture {
protected:
    // The base must be set up first, since the folder and the command call rely on it. A failed
    // ASSERT here keeps the test body from running without its workspace.
    void SetUp() override {
        WorkspaceFixture::SetUp();
        const auto source = folder("matter");
        write_file(source / "brief.txt", "Klage\n");
        const auto created =
            call("workspace_create", fmt::format(R"({{"req":["ws1","Matter","{}"]}})", source.string()));
        ASSERT_TRUE(created.resolved) << created.json();
    }

    // The result is an ordered_json, so it keeps the keys in the order the command wrote them and
    // two exports can be compared with key order included.
    json export_resp() {
        const auto out = call("draft_export_docx", fmt::format(R"({{"req":["ws1",{}]}})", kArtifact));
        EXPECT_TRUE(out.resolved) << out.json();
        return json::parse(out.json());
    }

    // The artifact goes in as raw JSON, not as a quoted string, so a test can pass a changed
    // artifact beside an unchanged file.
    Outcome reimport(const std::string& container, std::string_view artifact = kArtifact) {
        return call("draft_reimport_docx",
                    fmt::format(R"({{"req":{{"workspaceId":"ws1","artifact":{},"docxBase64":"{}"}}}})", artifact,
                                base64_of(container)));
    }

    // Counts in the store itself and not through the list command, so a packet that the list would
    // hide is counted as well.
    std::int64_t packet_count() const {
        return runtime_->store_pool.fetch_one("SELECT count(*) FROM review_packets")->integer(0).value();
    }
};

TEST_F(DocxCommands, ExportIsDeterministicAndListsItsStoredParts) {
    const json first = export_resp();
    std::vector<std::string> keys;
    for (const auto& [key, value] : first.items()) keys.push_back(key);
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
    // The answer's parts must match the ZIP directory entry by entry in order, path and length.
    // Method 0 means stored, which edited_container() depends on.
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(first.at("parts")[i].at("path"), std::string((*entries)[i].name));
        EXPECT_EQ(first.at("parts")[i].at("byteLength"), (*entries)[i].uncompressed_size);
        EXPECT_EQ((*entries)[i].method, 0);
    }
    EXPECT_EQ(export_resp(), first);
    // The restart shows that the bytes do not hang on anything held in the running process.
    restart();
    EXPECT_EQ(export_resp(), first);
}

TEST_F(DocxCommands, UneditedExportIsRefusedAndStagesNothing) {
    const std::string container = bytes_of(export_resp().at("docxBase64"));
    EXPECT_EQ(reimport(container).json(), R"({"kind":"gateBlocked"})");
    EXPECT_EQ(packet_count(), 0);
}

TEST_F(DocxCommands, OneEditedParagraphIsStagedForReanchoring) {
    const std::string container = bytes_of(export_resp().at("docxBase64"));
    const std::string edited = edited_container(container, "Zweiter Satz", "Zweiter Satz, geaendert");
    const auto first = reimport(edited);
    ASSERT_TRUE(first.resolved) << first.json();
    const json resp = json::parse(first.json());
    EXPECT_EQ(resp.at("uiState"), "needsReview");
    EXPECT_EQ(resp.at("diff").at("gapCount"), 1);
    // Changes are indexed by paragraph, so [2] is "Zweiter Satz". The same 2 comes back in the
    // group id "reimport-2".
    EXPECT_EQ(resp.at("diff").at("changes")[2].at("kind"), "edited");
    const std::string id = resp.at("stagedPacketId");
    EXPECT_TRUE(id.starts_with("packet-docx-reimport-")) << id;
    EXPECT_TRUE(id.ends_with("-1")) << id;

    const auto row = runtime_->store_pool.fetch_one(
        "SELECT source_kind, status, created_at, updated_at, payload_json FROM review_packets");
    EXPECT_EQ(row->text(0).value(), "docx_reimport");
    EXPECT_EQ(row->text(1).value(), "ready_for_review");
    EXPECT_EQ(row->text(2).value(), row->text(3).value());
    EXPECT_TRUE(row->text(2)->find_first_not_of("0123456789") == std::string::npos);
    const json payload = json::parse(row->text(4).value());
    EXPECT_EQ(
        payload.at("groupedChanges"),
        json::parse(
            R"([{"id":"reimport-2","title":"Edited (re-anchor needed): Zweiter Satz, geaendert",)"
            R"("summary":"A Word edit of an exported paragraph; it no longer anchors and must be re-anchored before Apply (D25).",)"
            R"("changeCount":1,"targets":["artifact:draft:t-1:p-2"]}])"));
    EXPECT_EQ(
        payload.at("checks"),
        json::parse(R"([{"name":"re-anchor: Zweiter Satz, geaendert","status":"needs_human_checkoff",)"
                    R"("detail":"Edited span no longer anchors to a DraftSection; re-anchor it before Apply."}])"));
    // The rendered text is the whole draft with the edit in place, not just the changed paragraph.
    EXPECT_EQ(payload.at("proposal").at("structured_writes")[0].at("rendered"),
              "Kanzlei\nErster Satz\nZweiter Satz, geaendert");
    EXPECT_EQ(payload.at("lastApply"), nullptr);
    EXPECT_EQ(payload.at("conflicts"), json::array());

    // The same file staged again does not refresh the first packet. It gets a second one, whose id
    // ends in the next number.
    const auto second = reimport(edited);
    ASSERT_TRUE(second.resolved) << second.json();
    EXPECT_TRUE(json::parse(second.json()).at("stagedPacketId").get<std::string>().ends_with("-2"));
    EXPECT_EQ(packet_count(), 2);

    const auto listed = call("review_packet_list", R"({"req":{"unitOfWork":"ws1"}})");
    EXPECT_NE(listed.json().find(id), std::string::npos) << listed.json();
    // Its re-anchor checks are still open, so Apply is refused and writes nothing.
    const auto applied = call("review_packet_apply", fmt::format(R"({{"req":{{"packetId":"{}","groupIds":[]}}}})", id));
    EXPECT_EQ(applied.json(), R"({"kind":"gateBlocked"})");
    // Walks the workspace after the refused Apply, so an artifact file written before the refusal
    // would be found.
    for (const auto& entry : fs::recursive_directory_iterator(workspace_root("ws1"))) {
        EXPECT_EQ(entry.path().string().find("structured/artifacts/"), std::string::npos) << entry.path();
    }
}

TEST_F(DocxCommands, BadInputIsRefusedAndWritesNothing) {
    const std::string container = bytes_of(export_resp().at("docxBase64"));
    // Only the case of the workspace id differs. It is forbidden even with a file that is no ZIP,
    // so ownership is judged before the file is read; the next line sends the same file with the
    // right id and gets gateBlocked.
    std::string foreign = kArtifact;
    foreign.replace(foreign.find(R"("ws1")"), 5, R"("WS1")");
    EXPECT_EQ(reimport("not a zip", foreign).json(), R"({"kind":"forbidden"})");
    EXPECT_EQ(reimport("not a zip").json(), R"({"kind":"gateBlocked"})");
    // Uses the positional request form and puts a line break in the middle of the Base64 text,
    // which is refused and not skipped.
    const std::string broken = fmt::format(R"({{"req":["ws1",{},"{}\n{}"]}})", kArtifact, "YWJj", "YWJj");
    EXPECT_EQ(call("draft_reimport_docx", broken).json(), R"({"kind":"gateBlocked"})");
    std::string crc = edited_container(container, "Kanzlei", "Kanzlei!");
    crc[crc.size() - 60] ^= 1;  // inside the document part: its CRC no longer matches
    EXPECT_EQ(reimport(crc).json(), R"({"kind":"gateBlocked"})");
    // An entry name is only compared, never used as a path.
    std::string renamed = edited_container(container, "Kanzlei", "Kanzlei!");
    // "word/" and "../.." are both five characters long, so lengths and offsets in the container
    // stay right and only the name differs.
    for (std::size_t at = renamed.find("word/document.xml"); at != std::string::npos;
         at = renamed.find("word/document.xml", at + 1)) {
        renamed.replace(at, 5, "../..");
    }
    EXPECT_EQ(reimport(renamed).json(), R"({"kind":"gateBlocked"})");
    EXPECT_FALSE(fs::exists(workspace_root("ws1") / ".." / "document.xml"));
    // One count after all the refusals covers each of them.
    EXPECT_EQ(packet_count(), 0);
    EXPECT_EQ(call("draft_export_docx", fmt::format(R"({{"req":["ws1",{}]}})", foreign)).json(),
              R"({"kind":"forbidden"})");
}

}  // namespace
}  // namespace tavrins::testing
