#include "tavrins/store/workspace_payload.hpp"

#include <algorithm>
#include <system_error>

#include "tavrins/platform/text.hpp"

namespace tavrins::store {

namespace {

using Code = WorkspaceRowError::Code;
using platform::is_blank;
namespace fs = std::filesystem;

bool has_dot_dot(const fs::path& p) {
    return std::ranges::any_of(p, [](const fs::path& part) { return part == ".."; });
}

// Whole components, the root included: "/store/ws" is in "/store", "/storex" is not.
bool starts_with(const fs::path& path, const fs::path& root) {
    auto p = path.begin();
    for (auto r = root.begin(); r != root.end(); ++r, ++p) {
        if (r->empty() && std::next(r) == root.end()) break;  // a trailing separator on the root
        if (p == path.end() || *p != *r) return false;
    }
    return true;
}

std::unexpected<WorkspaceRowError> refused(Code code, std::string detail = {}) {
    return std::unexpected(WorkspaceRowError::of(code, std::move(detail)));
}

}  // namespace

std::string serialize_workspace_payload(const WorkspacePayload& payload) { return wire::to_json(payload); }

std::string serialize_workspace_source_mode(WorkspaceSourceModeDto mode) { return wire::to_value(mode).as_string(); }

std::expected<WorkspacePayload, WorkspaceRowError> canonicalize_managed_path(std::string_view payload_json,
                                                                             const fs::path& store_root, bool active) {
    auto parsed = wire::from_json<WorkspacePayload>(payload_json);
    if (!parsed) return refused(Code::PayloadUnparsed, std::move(parsed.error()));
    WorkspacePayload payload = std::move(*parsed);

    const fs::path managed(payload.managed_path);
    if (!managed.is_absolute()) return refused(Code::ManagedPathNotAbsolute);

    std::error_code ec;
    const fs::path root = fs::canonical(store_root, ec);
    if (ec) return refused(Code::CanonicalizeStoreRoot, ec.message());

    const fs::path resolved = fs::canonical(managed, ec);
    if (ec && active) return refused(Code::CanonicalizeManagedPath, ec.message());
    if (!ec) {
        if (!fs::is_directory(resolved) || !starts_with(resolved, root)) return refused(Code::ManagedPathOutsideRoot);
    } else if (has_dot_dot(managed) || !starts_with(managed, root)) {
        // A workspace that is not active may have lost its tree; its stored
        // path must still lie inside the root as written.
        return refused(Code::ManagedPathOutsideRoot);
    }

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
