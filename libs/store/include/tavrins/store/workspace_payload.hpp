// The stored payload of a `workspaces` row and the rules that keep its
// managed path inside the store root.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "tavrins/platform/fd.hpp"
#include "tavrins/store/error.hpp"
#include "tavrins/wire/codec.hpp"

namespace tavrins::store {

// How a workspace's source was brought in; written "copy-in" or
// "reference-in-place" everywhere it appears.
enum class WorkspaceSourceModeDto : std::uint8_t { CopyIn, ReferenceInPlace };

constexpr auto wire_description(wire::Tag<WorkspaceSourceModeDto>) {
    return wire::enumeration<WorkspaceSourceModeDto>(
               "WorkspaceSourceModeDto", wire::variant(WorkspaceSourceModeDto::CopyIn, "CopyIn"),
               wire::variant(WorkspaceSourceModeDto::ReferenceInPlace, "ReferenceInPlace"))
        .cases(wire::Case::kebab, wire::Case::kebab);
}

// `workspaces.payload_json`: compact JSON with snake_case keys.
struct WorkspacePayload {
    std::string managed_path;
    std::string initial_checkpoint_id;
    std::optional<std::string> current_checkpoint_id;
    WorkspaceSourceModeDto source_mode = WorkspaceSourceModeDto::CopyIn;  // absent reads as copy-in
    std::optional<std::string> source_path;

    friend constexpr auto wire_description(wire::Tag<WorkspacePayload>) {
        return wire::record<WorkspacePayload>(
                   "WorkspacePayload", wire::field("managed_path", &WorkspacePayload::managed_path),
                   wire::field("initial_checkpoint_id", &WorkspacePayload::initial_checkpoint_id),
                   wire::field("current_checkpoint_id", &WorkspacePayload::current_checkpoint_id).skip_if_absent(),
                   wire::field("source_mode", &WorkspacePayload::source_mode).defaulted(),
                   wire::field("source_path", &WorkspacePayload::source_path).skip_if_absent())
            .cases(wire::Case::snake, wire::Case::snake);
    }

    bool operator==(const WorkspacePayload&) const = default;
};

[[nodiscard]] std::string serialize_workspace_payload(const WorkspacePayload& payload);
[[nodiscard]] std::string serialize_workspace_source_mode(WorkspaceSourceModeDto mode);

// The store root as the payload checks see it: the canonical form that
// start-up made of it, never resolved again. Its folder is opened at the
// first check that needs it and then kept, so that a list of rows opens the
// root once and each managed path written inside it is resolved beneath
// that folder in one step rather than one per component.
class StoreRoot {
public:
    explicit StoreRoot(std::filesystem::path canonical_root);

    // The canonical root while its folder opens, or the operating system's
    // text of why it does not (a root removed under the running program).
    [[nodiscard]] const std::expected<std::filesystem::path, std::string>& canonical();
    // Whether `managed`, written below the canonical root without "." or
    // ".." steps, opens as a folder without leaving the root on the way.
    // False whenever that cannot be shown this way; the caller then
    // resolves the path whole.
    [[nodiscard]] bool opens_folder_beneath(const std::filesystem::path& managed);

private:
    std::filesystem::path root_;
    std::optional<std::expected<std::filesystem::path, std::string>> canonical_;
    platform::Fd folder_;
};

// Parses a stored payload and checks it against the store root (canonical,
// as start-up made it): an active workspace's managed path must resolve to a
// folder inside the root; one that is not active may also name a vanished
// tree, checked as stored. On success "current_checkpoint_id" is always
// filled; every other key keeps its stored text. The first check that fails
// gives its row error.
[[nodiscard]] std::expected<WorkspacePayload, WorkspaceRowError> canonicalize_managed_path(
    std::string_view payload_json, StoreRoot& store_root, bool active);
[[nodiscard]] std::expected<WorkspacePayload, WorkspaceRowError> canonicalize_managed_path(
    std::string_view payload_json, const std::filesystem::path& store_root, bool active);

}  // namespace tavrins::store
