#include "tavrins/store/workspace_payload.hpp"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <system_error>

#include <fmt/format.h>

#include "tavrins/platform/path_below.hpp"
#include "tavrins/platform/read_open.hpp"
#include "tavrins/platform/text.hpp"
#include "tavrins/store/shown_path.hpp"

namespace tavrins::store {

namespace {

using Code = WorkspaceRowError::Code;
using platform::is_blank;
namespace fs = std::filesystem;

bool has_dot_dot(const fs::path& p) {
    return std::ranges::any_of(p, [](const fs::path& part) { return part == ".."; });
}

// The steps of `path` below `root`, joined by "/"; nothing when the path
// does not lie at or below the root. The root itself gives ".".
std::optional<std::string> written_below(const fs::path& path, const fs::path& root) {
    const auto steps = platform::steps_below(path, root);
    if (!steps) return std::nullopt;
    std::string below;
    for (const auto& step : *steps) {
        if (!below.empty()) below.push_back('/');
        below += step;
    }
    return below.empty() ? std::string(".") : below;
}

std::unexpected<WorkspaceRowError> refused(Code code, std::string detail = {}) {
    return std::unexpected(WorkspaceRowError::of(code, std::move(detail)));
}

// The checks of a payload that look at the disk: the root resolves, and the
// managed path passes the test for its workspace's state.
std::expected<void, WorkspaceRowError> check_managed_path_on_disk(const fs::path& managed, StoreRoot& store_root,
                                                                  bool active) {
    const auto& root = store_root.canonical();
    if (!root) return refused(Code::CanonicalizeStoreRoot, root.error());
    if (store_root.opens_folder_beneath(managed)) return {};
    std::error_code ec;
    const fs::path resolved = fs::canonical(managed, ec);
    if (ec && active) {
        return refused(Code::CanonicalizeManagedPath, fmt::format("{}: {}", ec.message(), store::shown_path(managed)));
    }
    if (!ec) {
        if (!fs::is_directory(resolved) || !platform::lies_at_or_below(resolved, *root))
            return refused(Code::ManagedPathOutsideRoot);
    } else if (!platform::lies_at_or_below(managed, *root)) {
        // A workspace that is not active may have lost its tree; its
        // stored path must still lie inside the root as written.
        return refused(Code::ManagedPathOutsideRoot);
    }
    return {};
}

}  // namespace

std::string serialize_workspace_payload(const WorkspacePayload& payload) { return wire::to_json(payload); }

std::string serialize_workspace_source_mode(WorkspaceSourceModeDto mode) { return wire::to_value(mode).as_string(); }

StoreRoot::StoreRoot(fs::path canonical_root) : root_(std::move(canonical_root)) {}

const std::expected<fs::path, std::string>& StoreRoot::canonical() {
    if (canonical_) return *canonical_;
    folder_ = platform::open_to_read(root_, platform::Reading::PlaceOnly | platform::Reading::Folder);
    if (!folder_) {
        return canonical_.emplace(std::unexpected(fmt::format(
            "{}: {}", std::error_code(errno, std::generic_category()).message(), store::shown_path(root_))));
    }
    return canonical_.emplace(root_);
}

bool StoreRoot::opens_folder_beneath(const fs::path& managed) {
    const auto& root = canonical();
    if (!root || !folder_) return false;
    const auto below = written_below(managed, *root);
    if (!below) return false;
    // The kernel refuses any step, through a link or "..", that would leave
    // the root's folder, and an absolute link: what opens lies inside.
    const platform::Fd opened =
        platform::open_beneath_to_read(folder_.get(), *below, platform::Reading::PlaceOnly | platform::Reading::Folder);
    return static_cast<bool>(opened);
}

std::expected<WorkspacePayload, WorkspaceRowError> canonicalize_managed_path(std::string_view payload_json,
                                                                             const fs::path& store_root, bool active) {
    StoreRoot root(store_root);
    return canonicalize_managed_path(payload_json, root, active);
}

std::expected<WorkspacePayload, WorkspaceRowError> canonicalize_managed_path(std::string_view payload_json,
                                                                             StoreRoot& store_root, bool active) {
    auto parsed = wire::from_json<WorkspacePayload>(payload_json);
    if (!parsed) return refused(Code::PayloadUnparsed, std::move(parsed.error()));
    WorkspacePayload payload = std::move(*parsed);

    const fs::path managed(payload.managed_path);
    if (!managed.is_absolute()) return refused(Code::ManagedPathNotAbsolute);

    if (auto on_disk = check_managed_path_on_disk(managed, store_root, active); !on_disk)
        return std::unexpected(std::move(on_disk.error()));

    if (is_blank(payload.initial_checkpoint_id)) return refused(Code::MissingInitialCheckpoint);
    if (!payload.current_checkpoint_id || is_blank(*payload.current_checkpoint_id))
        payload.current_checkpoint_id = payload.initial_checkpoint_id;

    if (payload.source_path) {
        const fs::path source(*payload.source_path);
        if (!source.is_absolute() || has_dot_dot(source)) return refused(Code::SourcePathNotAbsolute);
    }
    return payload;
}

}  // namespace tavrins::store
