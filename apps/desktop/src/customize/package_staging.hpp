// Package lifecycle actions on the catalog's packs, staged as review packets.
//
// Staging never installs, switches or rolls back anything: it resolves the
// pack in the local catalog and writes one "workspace_package" review
// packet that describes the change. Such a packet can be read and discarded
// but never applied. Ids are pure functions of workspace, package and action,
// so staging the same action again refreshes the same packet while it is
// still open for review.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "customize/records.hpp"
#include "runtime/app_runtime.hpp"
#include "tavrins/contracts/review_packet.hpp"
#include "tavrins/store/workspace_rows.hpp"
#include "tavrins/wire/ipc_types.hpp"

namespace tavrins::app::customize {

// A package id usable as one name: not empty, not "." or "..", only ASCII
// letters, digits, "-", "." and "_"; anything else `forbidden`.
[[nodiscard]] wire::CommandResult<void> check_package_id_segment(std::string_view package_id);

// The first entry of section "packs" whose canonical reference has a
// `package_id` field of exactly this text; `notFound` without one, the
// catalog's own failure unchanged.
[[nodiscard]] wire::CommandResult<CustomizeCatalogEntryDto> find_customize_catalog_entry(std::string_view package_id);

// What the pack touches, read from its badges in full lower case: tavrin
// ("workflow" or "tavrin"), connector, compliance, in that order and each
// once; the vertical kind alone when none matches.
[[nodiscard]] std::vector<contracts::PackageMemberKind> package_kinds_of_entry(const CustomizeCatalogEntryDto& entry);

// The version the action moves from: none for install and switch; for an
// update one major below (0 stays 0); for a rollback one minor above
// (4294967295 stays). A rollback names the later version it leaves.
[[nodiscard]] std::optional<contracts::SemanticVersion> previous_package_version(
    contracts::PackageLifecycleAction action, const contracts::SemanticVersion& target);

// The changelog sentence of the action for the pack and its target version.
[[nodiscard]] std::string package_review_title(contracts::PackageLifecycleAction action,
                                               const CustomizeCatalogEntryDto& entry,
                                               const contracts::SemanticVersion& target);

// "packet-cc28-package-<word>-<fnv1a64 of "<workspace>:<package>">", the
// word being "install", "switch", "upgrade" or "rollback".
[[nodiscard]] std::string package_packet_id(contracts::PackageLifecycleAction action, std::string_view workspace_id,
                                            std::string_view package_id);

// The checks every package command makes first, in this order: the
// workspace id's form (`forbidden`), the package id's form (`forbidden`), the
// workspace row (`notFound`, store failures as they come), the pack
// (`notFound`, catalog failures as they come).
struct ResolvedPackage {
    store::WorkspaceRecord workspace;
    CustomizeCatalogEntryDto entry;
};
[[nodiscard]] wire::CommandResult<ResolvedPackage> resolve_package(const runtime::AppRuntime& runtime,
                                                                   std::string_view workspace_id,
                                                                   std::string_view package_id);

// Resolves the pack, then writes its one review packet, "ready_for_review",
// stamped with the clock. The pack's `version` field is the target (1.0.0
// without one; `gateBlocked` when it is not three decimal numbers). An
// earlier packet of the same id still open for review is replaced; one that
// was applied or discarded keeps its record and the call is `conflict`.
[[nodiscard]] wire::CommandResult<PackageResp> stage_package_review_packet(runtime::AppRuntime& runtime,
                                                                           std::string_view workspace_id,
                                                                           std::string_view package_id,
                                                                           contracts::PackageLifecycleAction action);

}  // namespace tavrins::app::customize
