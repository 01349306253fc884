#include "restored_stat_cache.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tavrins/versioning/tree_stat_cache.hpp"
#include "tree_scan.hpp"

namespace tavrins::versioning::detail {
namespace fs = std::filesystem;

void write_restored_tree_stat_cache(const VersioningStore& store, const fs::path& target,
                                    const StagedSnapshot& staged) {
    const SnapshotPlan& plan = staged.plan;
    if (!plan.manifest_exact) return;
    TreeStatCache cache{target, staged.ref, std::vector<CachedFile>(plan.files.size()), 0, {}};
    std::vector<unsigned char> known(plan.files.size(), 0);
    (void)run_on_pool(plan.files.size(), [&](std::size_t i) -> std::expected<void, VersioningError> {
        const PlannedFile& file = plan.files[i];
        FileStat stat = staged.read[i];
        if (file.size != staged.sizes[i] || stat.size != staged.sizes[i]) return {};
        if (staged.reused[i]) {
            struct stat st {};
            if (::lstat((target / file.relative).c_str(), &st) != 0) return {};
            FileStat now = file_stat_of(st);
            stat.changed_ns = now.changed_ns;
            if (now != stat) return {};
        }
        cache.files[i] = {std::string(file.relative), stat, file.digest};
        known[i] = 1;
        return {};
    });
    // A file it cannot vouch for is left out, and the next read takes its
    // digest; a resume stands only where no file before it was left out.
    std::size_t kept = 0;
    for (std::size_t i = 0; i < cache.files.size(); ++i) {
        if (!known[i]) continue;
        // Never moved onto itself: a text moved onto itself may be left empty.
        if (kept != i) cache.files[kept] = std::move(cache.files[i]);
        ++kept;
    }
    for (const HashResume& resume : staged.resumes) {
        if (std::find(known.begin(), known.begin() + static_cast<std::ptrdiff_t>(resume.file), 0) !=
            known.begin() + static_cast<std::ptrdiff_t>(resume.file)) {
            break;
        }
        cache.resumes.push_back(resume);
    }
    cache.files.resize(kept);
    write_own_tree_stat_cache(store, cache);
}

}  // namespace tavrins::versioning::detail
