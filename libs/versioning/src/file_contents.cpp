#include "tavrins/versioning/file_tree.hpp"

#include <algorithm>
#include <array>

#include "tavrins/platform/text.hpp"
#include "tree_io.hpp"

namespace tavrins::versioning {
namespace fs = std::filesystem;

using namespace detail;  // the shared tree reads

std::expected<bool, VersioningError> files_equal(const fs::path& a, const fs::path& b) {
    constexpr std::size_t kChunk = 8192;
    auto fa = open_for_reading(a);
    if (!fa) return std::unexpected(fa.error());
    auto fb = open_for_reading(b);
    if (!fb) return std::unexpected(fb.error());
    std::array<char, kChunk> ba{};
    std::array<char, kChunk> bb{};
    for (;;) {
        auto na = read_up_to(fa->get(), ba.data(), ba.size(), a);
        if (!na) return std::unexpected(na.error());
        auto nb = read_up_to(fb->get(), bb.data(), bb.size(), b);
        if (!nb) return std::unexpected(nb.error());
        if (*na == 0 && *nb == 0) return true;
        if (*na != *nb || !std::equal(ba.begin(), ba.begin() + static_cast<std::ptrdiff_t>(*na), bb.begin())) {
            return false;
        }
    }
}

std::expected<void, VersioningError> read_file_head(const fs::path& path, SnapshotFileProbe& probe) {
    if (!probe.present || probe.len == 0 || !probe.bytes.empty()) return {};
    auto fd = open_for_reading(path);
    if (!fd) return std::unexpected(fd.error());
    // Read straight into the probe's own buffer, which is empty: the head is
    // neither cleared first nor copied after.
    std::expected<std::size_t, VersioningError> n;
    // At most the size asked for, whatever capacity the callback is given.
    probe.bytes.resize_and_overwrite(kExcerptBytes, [&](char* head, std::size_t) {
        n = read_up_to(fd->get(), head, kExcerptBytes, path);
        return n ? *n : 0;
    });
    if (!n) return std::unexpected(n.error());
    return {};
}

std::string lossy_excerpt(std::string bytes) {
    if (bytes.size() > kExcerptBytes) bytes.resize(kExcerptBytes);
    return platform::into_lossy_utf8(std::move(bytes));
}

}  // namespace tavrins::versioning
