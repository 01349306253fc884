/*
 * Checks the store of compressed page assets and the path from a request URL to a response. The
 * table looks keys up exactly and decompresses on demand; the tolerance for queries, escapes,
 * trailing slashes and missing files lives in the resolver on top of it, which tries fallbacks and
 * ends at the root page. Most tests share one small table that includes two damaged entries, and
 * the last one checks the table built into the program against its own page.
 */
#include "shell/asset_table.hpp"

#include <brotli/encode.h>
#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace tavrins::shell {
namespace {

std::string compress(std::string_view content) {
    std::string out(BrotliEncoderMaxCompressedSize(content.size()), '\0');
    std::size_t size = out.size();
    // EXPECT is used because ASSERT returns without a value and so cannot stand in a function that
    // returns a string.
    EXPECT_TRUE(BrotliEncoderCompress(BROTLI_MAX_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, content.size(),
                                      reinterpret_cast<const std::uint8_t*>(content.data()), &size,
                                      reinterpret_cast<std::uint8_t*>(out.data())));
    out.resize(size);
    return out;
}

// The third field is the size of the content before compression, not of the stored bytes.
AssetTable::OwnedEntry entry(std::string key, std::string_view content) {
    return {std::move(key), compress(content), content.size()};
}

// The resolve cases keep views into these strings, so they have to live at namespace scope and not
// be temporaries.
const std::string kPage = "<!doctype html><html lang=\"de\"><body><div id=\"root\"></div></body></html>";
const std::string kScript = "console.log('bundle');";
const std::string kStyle = "body{margin:0}";
const std::string kGuide = "<p>guide</p>";
const CspHash kScriptHash{CspHashKind::script, "'sha256-abc='"};

// Two entries are damaged on purpose: one is plain text with its own length of 18, the other is
// half of a valid stream that still claims the full size. The list after the entries holds hashes
// for every page, the last one extra hashes for a single page.
AssetTable fixture() {
    std::string stream = compress(kScript);
    return AssetTable{{
                          entry("/index.html", kPage),
                          entry("/assets/index-AbC_1.js", kScript),
                          entry("/assets/index-XyZ.css", kStyle),
                          entry("/guide/index.html", kGuide),
                          {"/corrupt.js", "this is not brotli", 18},
                          {"/truncated.js", stream.substr(0, stream.size() / 2), kScript.size()},
                      },
                      {kScriptHash},
                      {{"/guide/index.html", {{CspHashKind::style, "'sha256-own='"}}}}};
}

struct ResolveCase {
    std::string_view request;
    std::string_view body;
    std::string_view content_type;
};

class ResolveTest : public testing::TestWithParam<ResolveCase> {};

// Every case must answer 200, even for a path that matches nothing, because the root page is the
// last fallback. A response counts as a page exactly when its type is text/html.
TEST_P(ResolveTest, YieldsTheExpectedEntry) {
    const AssetTable table = fixture();
    const ResolveCase& c = GetParam();
    const AssetResponse r = resolve_asset_request(table, c.request);
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.body, c.body);
    EXPECT_EQ(r.content_type, c.content_type);
    EXPECT_EQ(r.is_page, c.content_type == "text/html");
}

// "/guide" shows the chain: there is no such key and no "/guide.html", but "/guide/index.html"
// exists. A damaged entry is treated like a missing one and runs through the same fallbacks, as
// does a path in the wrong case.
INSTANTIATE_TEST_SUITE_P(
    Paths, ResolveTest,
    testing::Values(ResolveCase{"/", kPage, "text/html"},                                // root
                    ResolveCase{"", kPage, "text/html"},                                 // empty path
                    ResolveCase{"/assets/index-AbC_1.js/", kScript, "text/javascript"},  // trailing slash
                    ResolveCase{"/assets/index-XyZ.css", kStyle, "text/css"},
                    ResolveCase{"/index.html?v=2", kPage, "text/html"},  // query ignored
                    ResolveCase{"/index.html#top", kPage, "text/html"},  // fragment ignored
                    ResolveCase{"/assets/index-AbC_1.js?x#y", kScript, "text/javascript"},
                    ResolveCase{"/library/ws-1", kPage, "text/html"},  // address inside the page
                    ResolveCase{"/index", kPage, "text/html"},         // ".html" fallback
                    ResolveCase{"/guide", kGuide, "text/html"},        // "/index.html" fallback
                    ResolveCase{"/guide/", kGuide, "text/html"},
                    ResolveCase{"/assets/index%2DAbC_1.js", kScript, "text/javascript"},  // percent-decoded
                    ResolveCase{"/INDEX.HTML", kPage, "text/html"},                       // case-sensitive miss
                    ResolveCase{"/corrupt.js", kPage, "text/html"},                       // undecodable → fallbacks
                    ResolveCase{"/truncated.js", kPage, "text/html"}));

// The table does no tidying of its own: case, the leading slash and a trailing slash all count, so
// callers must bring the path into shape first.
TEST(AssetTable, KeysCompareExactly) {
    const AssetTable table = fixture();
    EXPECT_EQ(table.get("/index.html"), kPage);
    EXPECT_EQ(table.get("/INDEX.HTML"), std::nullopt);
    EXPECT_EQ(table.get("index.html"), std::nullopt);
    EXPECT_EQ(table.get("/index.html/"), std::nullopt);
    EXPECT_EQ(table.get("/missing.js"), std::nullopt);
}

// A stream that breaks off halfway gives nothing at all, not the part that could be decoded.
TEST(AssetTable, CorruptOrTruncatedStreamYieldsNothing) {
    const AssetTable table = fixture();
    EXPECT_EQ(table.get("/corrupt.js"), std::nullopt);
    EXPECT_EQ(table.get("/truncated.js"), std::nullopt);
}

// Random bytes hardly compress, so the stream and its output both stay near 300,000 bytes and
// decoding has to go on past a first chunk. The fixed seed gives the same bytes on each run.
TEST(AssetTable, DecompressesContentSpanningManyChunks) {
    std::mt19937 rng(7);
    std::string big(300'000, '\0');
    for (char& c : big) c = static_cast<char>(rng());
    const AssetTable table{{entry("/big.bin", big)}, {}, {}};
    EXPECT_EQ(table.get("/big.bin"), big);
}

// The entries are passed in as b, then a, and come out sorted. The stored bytes equal a fresh
// compression, since the same input and settings give the same stream.
TEST(AssetTable, IteratesStoredBytesInKeyOrder) {
    const AssetTable table{{entry("/b.css", kStyle), entry("/a.js", kScript)}, {}, {}};
    const auto entries = table.entries();
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].key, "/a.js");
    EXPECT_EQ(entries[0].stored, compress(kScript));
    EXPECT_EQ(entries[1].key, "/b.css");
}

// Lookups must not depend on the address of the object the table was first built in.
TEST(AssetTable, SurvivesMove) {
    AssetTable moved = fixture();
    const AssetTable table = std::move(moved);
    EXPECT_EQ(table.get("/assets/index-XyZ.css"), kStyle);
}

// The order is part of the result: hashes for the whole table come first, then the page's own. A
// page without a list of its own gets just the first part.
TEST(AssetTable, HashesArePageListAfterTableList) {
    const AssetTable table = fixture();
    EXPECT_EQ(table.csp_hashes("/index.html"), std::vector<CspHash>{kScriptHash});
    EXPECT_EQ(table.csp_hashes("/guide/index.html"),
              (std::vector<CspHash>{kScriptHash, {CspHashKind::style, "'sha256-own='"}}));
}

// With no root page in the table the last fallback misses too. The text shows the path after
// tidying: "/no%20such?q" loses its query and leading slash, and %20 becomes a space.
TEST(ResolveAssetRequest, MissingEverywhereIs500NamingThePath) {
    const AssetTable table{{entry("/app.js", kScript)}, {}, {}};
    const AssetResponse r = resolve_asset_request(table, "/no%20such?q");
    EXPECT_EQ(r.status, 500);
    EXPECT_EQ(r.body, "asset not found: no such");
    EXPECT_FALSE(r.is_page);
}

TEST(ResolveAssetRequest, PageIsServedExactlyAsStored) {
    const AssetTable table = fixture();
    const AssetResponse r = resolve_asset_request(table, "/index.html");
    EXPECT_TRUE(r.is_page);
    EXPECT_EQ(r.body, table.get("/index.html"));
}

// Escapes become bytes first, and the bytes are then checked as UTF-8. E2 82 is a valid start that
// breaks off, so it yields one replacement character. In ED A0 80 the second byte is already not
// allowed after ED, so each of the three bytes is replaced separately, and C0 AF gives two in the
// same way.
TEST(PercentDecode, DecodesAsUtf8WithReplacement) {
    const std::vector<std::pair<std::string_view, std::string_view>> cases{
        {"%41b", "Ab"},
        {"%zz%4", "%zz%4"},                    // not an escape: kept
        {"%C3%A4", "\xC3\xA4"},                // ä
        {"%F0%9F%98%80", "\xF0\x9F\x98\x80"},  // four-byte sequence
        {"%FF", "\xEF\xBF\xBD"},               // never valid
        {"a%E2%82b",
         "a\xEF\xBF\xBD"
         "b"},                                                  // truncated sequence: one replacement
        {"%ED%A0%80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // surrogate
        {"%C0%AF", "\xEF\xBF\xBD\xEF\xBF\xBD"},                 // overlong
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(percent_decode_lossy(in), out) << in;
}

// A bare origin and a URL from another origin both give an empty path.
TEST(RequestPathFromUrl, StripsOriginQueryAndFragment) {
    constexpr std::string_view origin = "tavrins://localhost";
    EXPECT_EQ(request_path_from_url("tavrins://localhost/assets/a.js?x=1#f", origin), "/assets/a.js");
    EXPECT_EQ(request_path_from_url("tavrins://localhost", origin), "");
    EXPECT_EQ(request_path_from_url("http://evil.example/index.html", origin), "");
}

// The table compiled from ui/dist: one page, its two references, and the
// hash of the script bundle.
TEST(EmbeddedTable, HoldsTheBuiltPageAndItsReferences) {
    const AssetTable table = AssetTable::embedded();
    const auto page = table.get("/index.html");
    ASSERT_TRUE(page.has_value());
    EXPECT_TRUE(page->starts_with("<!doctype html>"));

    std::vector<CspHash> script_hashes;
    for (const EmbeddedAsset& a : embedded_assets()) {
        const auto content = table.get(a.key);
        ASSERT_TRUE(content.has_value()) << a.key;
        EXPECT_EQ(content->size(), a.content_size) << a.key;
        // The page does not refer to itself, so it skips the reference check.
        if (a.key == "/index.html") continue;
        // Searching with the quotes included means a longer path that merely contains this key
        // does not count.
        EXPECT_NE(page->find("\"" + std::string{a.key} + "\""), std::string::npos) << a.key;
        if (!a.key.ends_with(".js")) continue;
        unsigned char digest[EVP_MAX_MD_SIZE];
        unsigned int n = 0;
        ASSERT_EQ(EVP_Digest(content->data(), content->size(), digest, &n, EVP_sha256(), nullptr), 1);
        // EVP_EncodeBlock also writes a terminating zero, hence the extra byte. A SHA-256 digest
        // has 32 bytes, so the buffer is 4 * 11 + 1 = 45; the call returns 44, and the resize
        // drops the zero.
        std::string b64(4 * ((n + 2) / 3) + 1, '\0');
        b64.resize(static_cast<std::size_t>(
            EVP_EncodeBlock(reinterpret_cast<unsigned char*>(b64.data()), digest, static_cast<int>(n))));
        script_hashes.push_back({CspHashKind::script, "'sha256-" + b64 + "'"});
    }
    EXPECT_EQ(embedded_assets().size(), 3u);
    // Compares contents and order, so a stale, missing or surplus hash for a script fails here.
    EXPECT_EQ(table.csp_hashes("/index.html"), script_hashes);
}

}  // namespace
}  // namespace tavrins::shell
