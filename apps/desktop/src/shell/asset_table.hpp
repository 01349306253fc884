#pragma once

// The page's files, carried inside the program: Brotli-compressed bytes in a
// constant table generated at build time from ui/dist (tools/embed_assets),
// plus the Content-Security-Policy hashes of the scripts among them.

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tavrins::shell {

enum class CspHashKind { script, style };

// A source expression such as "'sha256-…'", as it would go into a policy.
struct CspHash {
    CspHashKind kind;
    std::string value;

    friend bool operator==(const CspHash&, const CspHash&) = default;
};

// One entry as it appears in the generated source: views of constant data.
struct EmbeddedAsset {
    std::string_view key;
    std::span<const std::uint8_t> stored;
    std::size_t content_size;
};

struct EmbeddedHash {
    CspHashKind kind;
    std::string_view value;
};

struct EmbeddedPageHashes {
    std::string_view page_key;
    std::span<const EmbeddedHash> hashes;
};

// Defined by the generated source.
std::span<const EmbeddedAsset> embedded_assets();
std::span<const EmbeddedHash> embedded_table_hashes();
std::span<const EmbeddedPageHashes> embedded_page_hashes();

class AssetTable {
public:
    // An entry given by value, for tables built in memory (tests).
    struct OwnedEntry {
        std::string key;
        std::string stored;  // Brotli stream
        std::size_t content_size = 0;
    };

    struct EntryView {
        std::string_view key;
        std::string_view stored;
    };

    AssetTable(std::vector<OwnedEntry> entries, std::vector<CspHash> table_hashes,
               std::map<std::string, std::vector<CspHash>, std::less<>> page_hashes);

    // The table compiled into the program.
    static AssetTable embedded();

    // The shell calls this once when it builds the application; the table
    // needs no preparation.
    void setup() const {}

    // The content decompressed; nothing for a key not held (exact,
    // case-sensitive) or for stored bytes that are not a complete Brotli stream.
    std::optional<std::string> get(std::string_view key) const;

    // Every entry with its bytes as stored, ordered by key.
    std::span<const EntryView> entries() const { return entries_; }

    // The table's hash list followed by the page's own list.
    std::vector<CspHash> csp_hashes(std::string_view page_key) const;

private:
    AssetTable() = default;

    // Owned bytes for tables built in memory; empty for the embedded table,
    // whose views point at constant data. Held by pointer so the views survive
    // moves of the table.
    std::shared_ptr<const std::vector<OwnedEntry>> storage_;
    std::vector<EntryView> entries_;
    std::vector<CspHash> table_hashes_;
    std::map<std::string, std::vector<CspHash>, std::less<>> page_hashes_;
};

struct AssetResponse {
    int status = 200;
    std::string content_type;
    std::string body;
    bool is_page = false;  // the key that yielded ends in ".html"
};

// The request address with query and fragment cut off and `origin` removed
// from its front; an address outside `origin` gives the empty path. Used by
// front doors that see whole URLs (the window's custom scheme).
std::string_view request_path_from_url(std::string_view url, std::string_view origin);

// Resolves a request path (origin already removed, e.g. the HTTP path) with
// the fallbacks of a single-page interface: "x", "x.html", "x/index.html",
// then the page itself. Nothing found → 500 naming the path.
AssetResponse resolve_asset_request(const AssetTable& table, std::string_view request_path);

// Percent-decodes, then reads the bytes as UTF-8, replacing each invalid
// sequence with U+FFFD. Exposed for the front doors and tests.
std::string percent_decode_lossy(std::string_view text);

}  // namespace tavrins::shell
