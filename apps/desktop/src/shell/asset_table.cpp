/*
 * Serves the page's files from compressed entries held in memory. Both ways of making a table
 * leave its entries sorted by key, which the binary search in `get` depends on. A request path is
 * cleaned and decoded, then tried under several keys in turn; the first entry that decompresses
 * becomes the response, and its key decides the content type.
 */
#include "shell/asset_table.hpp"

#include <brotli/decode.h>

#include <algorithm>
#include <array>
#include <utility>

#include "tavrins/platform/text.hpp"

namespace tavrins::shell {
namespace {

constexpr std::size_t kChunk = 4096;

struct DecoderDeleter {
    void operator()(BrotliDecoderState* state) const { BrotliDecoderDestroyInstance(state); }
};
using DecoderPtr = std::unique_ptr<BrotliDecoderState, DecoderDeleter>;

// Streams through fixed buffers so a request never needs more than one
// chunk of scratch memory beyond the content itself.
std::optional<std::string> decompress(std::string_view stored) {
    const DecoderPtr decoder{BrotliDecoderCreateInstance(nullptr, nullptr, nullptr)};
    if (!decoder) return std::nullopt;

    std::string content;
    content.reserve(stored.size());
    std::array<std::uint8_t, kChunk> in_buf{};
    std::array<std::uint8_t, kChunk> out_buf{};
    std::size_t consumed = 0;
    std::size_t avail_in = 0;
    const std::uint8_t* next_in = in_buf.data();

    for (;;) {
        // Refills only once the decoder has used up the last chunk, so no unread input is
        // overwritten. A stored size of 10000 bytes arrives as 4096, 4096 and 1808.
        if (avail_in == 0 && consumed < stored.size()) {
            const std::size_t n = std::min(kChunk, stored.size() - consumed);
            std::copy_n(stored.data() + consumed, n, reinterpret_cast<char*>(in_buf.data()));
            consumed += n;
            avail_in = n;
            next_in = in_buf.data();
        }
        std::size_t avail_out = out_buf.size();
        std::uint8_t* next_out = out_buf.data();
        const BrotliDecoderResult result =
            BrotliDecoderDecompressStream(decoder.get(), &avail_in, &next_in, &avail_out, &next_out, nullptr);
        // The decoder lowers `avail_out` by what it wrote, so the difference is the number of
        // fresh bytes. They are kept before the result is looked at, because the final round can
        // carry output too.
        content.append(reinterpret_cast<const char*>(out_buf.data()), out_buf.size() - avail_out);

        switch (result) {
            case BROTLI_DECODER_RESULT_SUCCESS:
                return content;
            case BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT:
                continue;
            case BROTLI_DECODER_RESULT_NEEDS_MORE_INPUT:
                // Empty stored bytes also end here, on the first round.
                if (consumed == stored.size()) return std::nullopt;  // truncated
                continue;
            case BROTLI_DECODER_RESULT_ERROR:
                return std::nullopt;
        }
        return std::nullopt;
    }
}

std::string_view mime_for(std::string_view path) {
    if (path.ends_with(".html")) return "text/html";
    if (path.ends_with(".css")) return "text/css";
    if (path.ends_with(".js")) return "text/javascript";
    return {};
}

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

std::string cut_query_and_fragment(std::string_view path) {
    return std::string{path.substr(0, path.find_first_of("?#"))};
}

}  // namespace

AssetTable::AssetTable(std::vector<OwnedEntry> entries, std::vector<CspHash> table_hashes,
                       std::map<std::string, std::vector<CspHash>, std::less<>> page_hashes)
    : table_hashes_(std::move(table_hashes)), page_hashes_(std::move(page_hashes)) {
    // Sorting must come before the views are taken: it moves the strings, and a short string may
    // hold its characters inside itself. After this the vector is const behind a shared pointer,
    // so the views stay valid, and copies of the table share the same bytes.
    std::ranges::sort(entries, {}, &OwnedEntry::key);
    auto storage = std::make_shared<const std::vector<OwnedEntry>>(std::move(entries));
    entries_.reserve(storage->size());
    for (const OwnedEntry& e : *storage) entries_.push_back({e.key, e.stored});
    storage_ = std::move(storage);
}

AssetTable AssetTable::embedded() {
    AssetTable table;
    for (const EmbeddedAsset& a : embedded_assets()) {
        // These views point at the generated constant data, so `storage_` stays null.
        table.entries_.push_back(
            {a.key, std::string_view{reinterpret_cast<const char*>(a.stored.data()), a.stored.size()}});
    }
    std::ranges::sort(table.entries_, {}, &EntryView::key);
    for (const EmbeddedHash& h : embedded_table_hashes()) {
        table.table_hashes_.push_back({h.kind, std::string{h.value}});
    }
    for (const EmbeddedPageHashes& page : embedded_page_hashes()) {
        auto& list = table.page_hashes_[std::string{page.page_key}];
        for (const EmbeddedHash& h : page.hashes) list.push_back({h.kind, std::string{h.value}});
    }
    return table;
}

std::optional<std::string> AssetTable::get(std::string_view key) const {
    const auto it = std::ranges::lower_bound(entries_, key, {}, &EntryView::key);
    // lower_bound gives the first key not less than the one asked for, which may be a different
    // key, hence the second test.
    if (it == entries_.end() || it->key != key) return std::nullopt;
    return decompress(it->stored);
}

// A page without a list of its own gets just the table's hashes. Duplicates are kept.
std::vector<CspHash> AssetTable::csp_hashes(std::string_view page_key) const {
    std::vector<CspHash> hashes = table_hashes_;
    if (const auto it = page_hashes_.find(page_key); it != page_hashes_.end()) {
        hashes.insert(hashes.end(), it->second.begin(), it->second.end());
    }
    return hashes;
}

std::string percent_decode_lossy(std::string_view text) {
    std::string bytes;
    bytes.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        // A '%' without two hex digits after it stays as it is.
        if (text[i] == '%' && i + 2 < text.size() && hex_value(text[i + 1]) >= 0 && hex_value(text[i + 2]) >= 0) {
            // "%2F" gives 2 * 16 + 15 = 47, which is '/'. The UTF-8 reading waits until all bytes
            // are decoded, so a character spread over several escapes, such as "%C3%A9", comes out
            // whole.
            bytes.push_back(static_cast<char>(hex_value(text[i + 1]) * 16 + hex_value(text[i + 2])));
            i += 2;
            continue;
        }
        bytes.push_back(text[i]);
    }
    return platform::lossy_utf8(bytes);
}

// The result is a view into the caller's `url` and lives only as long as those bytes.
std::string_view request_path_from_url(std::string_view url, std::string_view origin) {
    url = url.substr(0, url.find_first_of("?#"));
    if (!url.starts_with(origin)) return {};
    url.remove_prefix(origin.size());
    return url;
}

AssetResponse resolve_asset_request(const AssetTable& table, std::string_view request_path) {
    // The query is cut before decoding, so an escaped "%3F" stays part of the name instead of
    // starting a query.
    std::string raw = cut_query_and_fragment(request_path);
    if (raw.ends_with('/')) raw.pop_back();
    std::string path = percent_decode_lossy(raw);
    if (path.empty()) {
        path = "index.html";
    } else if (path.starts_with('/')) {
        path.erase(0, 1);
    }

    const std::string key = "/" + path;
    // "/docs/" becomes "docs", which tries "/docs", "/docs.html", "/docs/index.html" and last
    // "/index.html". An empty path starts at "/index.html" directly.
    const std::array<std::string, 4> candidates{key, key + ".html", key + "/index.html", "/index.html"};
    for (const std::string& candidate : candidates) {
        std::optional<std::string> content = table.get(candidate);
        // An entry whose bytes fail to decompress counts as absent, so the next candidate is
        // tried.
        if (!content) continue;
        std::string_view type = mime_for(candidate);
        if (type.empty()) type = mime_for(path);
        if (type.empty()) type = "application/octet-stream";
        return AssetResponse{200, std::string{type}, std::move(*content), candidate.ends_with(".html")};
    }
    return AssetResponse{500, "text/plain", "asset not found: " + path, false};
}

}  // namespace tavrins::shell
