#include "tavrins/versioning/file_tree.hpp"

#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <csignal>
#include <string>
#include <string_view>
#include <system_error>

#include "snapshot_build.hpp"
#include "tavrins/platform/durable_changes.hpp"

namespace tavrins::versioning {
namespace fs = std::filesystem;

using namespace detail;

void sweep_snapshot_builds(const VersioningStore& store) {
    std::error_code ec;
    for (fs::directory_iterator it(layout_of(store).file_trees, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        bool stale = false;
        if (name.starts_with(kBuildPrefix)) {
            // A build whose process is gone, or one of this process's that
            // could not be removed; another live process's build stays.
            const std::string_view rest = std::string_view(name).substr(kBuildPrefix.size());
            pid_t pid = 0;
            const auto [end_of_pid, failed] = std::from_chars(rest.data(), rest.data() + rest.size(), pid);
            stale = failed != std::errc{} || pid <= 0 || pid == ::getpid() || (::kill(pid, 0) != 0 && errno == ESRCH);
        } else {
            // Left by earlier versions, which named builds after their tree.
            stale = name.starts_with('.') && name.find(".partial-") != std::string::npos;
        }
        if (!stale) continue;
        // Nothing waits for a dead build to go: what stays is swept again.
        platform::DurableChanges scratch(platform::Flushing::None);
        (void)scratch.remove_tree(it->path());
    }
}

}  // namespace tavrins::versioning
