/*
 * Turns a package action into a review packet. resolve_package checks the ids and fetches the
 * workspace row and the catalog entry; stage_package_review_packet then works out the target
 * version and passes review_packet::stage a callback that builds the packet. The callback fills a
 * draft from the entry's reference fields, guards and badges, with fallbacks for absent fields.
 * The packet id is hashed from workspace and package under the action's word, so it comes out the
 * same on each call. Nothing is kept between calls.
 */
#include "customize/package_staging.hpp"

#include <algorithm>
#include <limits>
#include <utility>

#include <fmt/format.h>

#include "customize/catalog_seed.hpp"
#include "review_packet/staging.hpp"
#include "review_packet/version_text.hpp"
#include "runtime/ipc_error/contracts.hpp"
#include "runtime/ipc_error/platform.hpp"
#include "runtime/workspace_rows.hpp"
#include "tavrins/platform/fnv1a.hpp"
#include "tavrins/platform/text.hpp"
#include "workspace/path_checks.hpp"

namespace tavrins::app::customize {
namespace {

using wire::IpcErrorDto;

// The texts an action puts into its packet.
struct ActionTexts {
    // Part of package_packet_id, so changing a word gives the same action a new packet id, and a
    // packet already staged under the old id is no longer the one replaced.
    std::string_view id_word;  // in the packet and group ids, and the stored action
    std::string_view group_title_prefix;
    std::string_view summary_verb;
};

// Update is the one action whose words differ: ids carry "upgrade" while the title and summary say
// "update". An id for it therefore begins "packet-cc28-package-upgrade-".
ActionTexts action_texts(contracts::PackageLifecycleAction action) {
    switch (action) {
        case contracts::PackageLifecycleAction::Install:
            return {"install", "Review package install", "install"};
        case contracts::PackageLifecycleAction::Switch:
            return {"switch", "Review package switch", "switch"};
        case contracts::PackageLifecycleAction::Update:
            return {"upgrade", "Review package update", "update"};
        case contracts::PackageLifecycleAction::Rollback:
            return {"rollback", "Review package rollback", "rollback"};
    }
    // Reached only by a value outside the four enumerators, which is then worded as an install.
    return {"install", "Review package install", "install"};
}

// The pointer leads into the entry, so it holds only while the entry lives and its fields stay
// unchanged. Null means that the field is absent, which callers treat as an ordinary case with its
// own fallback; a field that is present but empty is returned as such. The search is linear and
// does not depend on the key order.
const std::string* ref_field(const CustomizeCatalogEntryDto& entry, std::string_view key) {
    const auto& fields = entry.canonical_ref.fields;
    const auto found = std::ranges::find(fields, key, &CustomizeCatalogRefFieldDto::key);
    return found == fields.end() ? nullptr : &found->value;
}

bool contains(std::string_view text, std::string_view word) { return text.find(word) != std::string_view::npos; }

std::string version_text(const contracts::SemanticVersion& v) {
    return fmt::format("{}.{}.{}", v.major, v.minor, v.patch);
}

// Only an absent field gives 1.0.0. A field that is present but does not parse is a failure, so a
// mistyped version stops the staging and does not pass as 1.0.0.
wire::CommandResult<contracts::SemanticVersion> target_version_of(const CustomizeCatalogEntryDto& entry) {
    const std::string* version = ref_field(entry, "version");
    if (version == nullptr) return contracts::SemanticVersion{1, 0, 0, {}, {}};
    return review_packet::parse_semver_text(*version);
}

// Prefers the entry's `content_hash_ref` exactly as written. The fallback depends on the package
// id alone, so it stays the same when the pack's version or other catalog data changes.
std::string content_hash_of(const CustomizeCatalogEntryDto& entry, std::string_view package_id) {
    // Only a label: the digits of the fallback are FNV-1a of the id, not a SHA-256 digest.
    if (const std::string* hash = ref_field(entry, "content_hash_ref")) return *hash;
    return fmt::format("sha256:{}", platform::fnv1a64_hex(package_id));
}

// Verified needs a guard with the key "publisher_verified" whose value is true. A missing guard
// and one set to false both give Unverified.
contracts::PublisherVerification verification_of(const CustomizeCatalogEntryDto& entry) {
    const bool verified = std::ranges::any_of(
        entry.guards, [](const CustomizeCatalogGuardDto& g) { return g.key == "publisher_verified" && g.value; });
    return {verified ? contracts::PublisherVerification::State::Verified
                     : contracts::PublisherVerification::State::Unverified,
            {}};
}

// Puts together the whole draft from resolved data and touches no store, so the same arguments
// give the same draft. The caller has already checked the package id and parsed the target.
contracts::ReviewPacketDraft package_packet_draft(const ResolvedPackage& resolved, std::string_view package_id,
                                                  contracts::PackageLifecycleAction action,
                                                  const contracts::SemanticVersion& target, std::int64_t stamp_ms) {
    const CustomizeCatalogEntryDto& entry = resolved.entry;
    const ActionTexts texts = action_texts(action);
    // Kept in a local because both the proposal and the packet's origin carry it, and the two must
    // name the same content.
    const std::string content_hash = content_hash_of(entry, package_id);
    // The reference field wins over the entry's publisher, which is the display text and serves as
    // the fallback here.
    const std::string* publisher_ref = ref_field(entry, "publisher_ref");
    // Previous version and changelog both follow from action and target. For an update to 2.3.4
    // the proposal holds 1.3.4 as previous version and the changelog ends in "2.3.4.".
    contracts::PackageLifecycleProposal proposal{
        .package_id = std::string(package_id),
        .publisher = publisher_ref != nullptr ? *publisher_ref : entry.publisher,
        .content_hash = content_hash,
        .affected_members = package_kinds_of_entry(entry),
        .capability_requirements = entry.capabilities,
        .retention_requirements = {"local-first review before Apply"},
        .changelog = package_review_title(action, entry, target),
        .publisher_verification = verification_of(entry),
        .target_version = target,
        .previous_version = previous_package_version(action, target),
        .action = action,
    };
    // A negative clock value is raised to 0 before the cast; without that, -1 would become the
    // largest unsigned 64-bit number. The single change item targets the package id, while the
    // evidence names the entry's catalog id. The audit reference hashes the package id alone, so
    // it is the same for each action and workspace, unlike the packet id.
    return {
        .staged_for_review = true,
        .created_at_ms = static_cast<std::uint64_t>(std::max<std::int64_t>(stamp_ms, 0)),
        .packet_id = package_packet_id(action, resolved.workspace.workspace_id, package_id),
        .change_items = {{fmt::format("group-package-{}", texts.id_word),
                          {contracts::ArtifactTarget{std::string(package_id)}},
                          fmt::format("{}: {}", texts.group_title_prefix, entry.title),
                          fmt::format("Stage a Review packet to {} {}. Apply remains the only mutation path.",
                                      texts.summary_verb, entry.title),
                          1,
                          contracts::ReviewItemKind::Artifacts}},
        .evidence_refs = {{entry.id, "customize-catalog"}},
        .checks = {{"catalog projection", "Package action resolved from local Customize catalog projection",
                    contracts::CheckStatus::Passed},
                   {"review packet required", "No package lifecycle mutation happens before Review packet Apply",
                    contracts::CheckStatus::Passed}},
        .approvals = {},
        .conflict_cards = {},
        .base_checkpoint_id = resolved.workspace.current_checkpoint_id,
        .audit_ref = fmt::format("audit-cc28-package-{}", platform::fnv1a64_hex(package_id)),
        .proposal = std::move(proposal),
        .origin = contracts::WorkspacePackageOrigin{entry.id, content_hash},
    };
}

}  // namespace

// An id such as "pack.one-2" passes, while "a/b", "a b" and "a:b" are refused. The ranges are
// spelled out so that the result does not depend on the locale, and bytes outside ASCII fail. The
// empty id needs its own test because all_of holds for an empty range.
wire::CommandResult<void> check_package_id_segment(std::string_view package_id) {
    const auto allowed = [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
               c == '_';
    };
    if (package_id.empty() || package_id == "." || package_id == ".." || !std::ranges::all_of(package_id, allowed)) {
        return std::unexpected(IpcErrorDto::forbidden());
    }
    return {};
}

// The catalog is a local copy, so the match can be moved out of it. The section test matters: an
// entry of another section with the same `package_id` is passed over. With two matching packs the
// first in document order wins.
wire::CommandResult<CustomizeCatalogEntryDto> find_customize_catalog_entry(std::string_view package_id) {
    auto catalog = load_customize_catalog_seed();
    if (!catalog) return std::unexpected(std::move(catalog.error()));
    for (auto& entry : *catalog) {
        const std::string* id = ref_field(entry, "package_id");
        // `id` points into `entry`, so the comparison has to be finished before the entry is
        // moved.
        if (entry.section == "packs" && id != nullptr && *id == package_id) return std::move(entry);
    }
    return std::unexpected(IpcErrorDto::not_found());
}

// The words are looked for inside each badge, so "Connectors" counts as connector. Badges
// "Compliance" and "Workflow pack" give tavrin, then compliance, since the order follows the tests
// below and not the badges. The result is never empty.
std::vector<contracts::PackageMemberKind> package_kinds_of_entry(const CustomizeCatalogEntryDto& entry) {
    std::vector<std::string> lowered;
    for (const auto& badge : entry.badges) lowered.push_back(platform::lower_case(badge));
    const auto any_holds = [&](std::initializer_list<std::string_view> words) {
        return std::ranges::any_of(lowered, [&](const std::string& badge) {
            return std::ranges::any_of(words, [&](std::string_view word) { return contains(badge, word); });
        });
    };
    std::vector<contracts::PackageMemberKind> kinds;
    if (any_holds({"workflow", "tavrin"})) kinds.push_back(contracts::PackageMemberKind::Tavrin);
    if (any_holds({"connector"})) kinds.push_back(contracts::PackageMemberKind::Connector);
    if (any_holds({"compliance"})) kinds.push_back(contracts::PackageMemberKind::Compliance);
    // Vertical stands in only when nothing matched; it is not added next to another kind.
    if (kinds.empty()) kinds.push_back(contracts::PackageMemberKind::Vertical);
    return kinds;
}

// The version is computed from the target, not read from any record of what the workspace holds.
// An update to 2.3.4 gives 1.3.4, and one to 0.3.4 gives 0.3.4 again. A rollback to 2.3.4 gives
// 2.4.4. Pre-release and build parts are left empty.
std::optional<contracts::SemanticVersion> previous_package_version(contracts::PackageLifecycleAction action,
                                                                   const contracts::SemanticVersion& target) {
    // Widened to 64 bits so that adding one to 4294967295 does not wrap to 0 before std::min caps
    // it.
    constexpr std::uint64_t kLargestPart = std::numeric_limits<std::uint32_t>::max();
    switch (action) {
        case contracts::PackageLifecycleAction::Install:
        case contracts::PackageLifecycleAction::Switch:
            return std::nullopt;
        case contracts::PackageLifecycleAction::Update:
            // The test for 0 comes before the subtraction because the parts are unsigned and 0 - 1
            // would wrap to a huge number.
            return contracts::SemanticVersion{
                target.major == 0 ? 0 : target.major - 1, target.minor, target.patch, {}, {}};
        case contracts::PackageLifecycleAction::Rollback:
            return contracts::SemanticVersion{
                target.major, std::min(target.minor + 1, kLargestPart), target.patch, {}, {}};
    }
    return std::nullopt;
}

// Shows major, minor and patch only, through version_text. An entry titled "Demo" with target
// 1.2.0 gives "Review package update to Demo 1.2.0." for an update.
std::string package_review_title(contracts::PackageLifecycleAction action, const CustomizeCatalogEntryDto& entry,
                                 const contracts::SemanticVersion& target) {
    const std::string version = version_text(target);
    switch (action) {
        case contracts::PackageLifecycleAction::Install:
            return fmt::format("Review initial package capability staging for {} {}.", entry.title, version);
        case contracts::PackageLifecycleAction::Switch:
            return fmt::format("Review switching active package capability set to {} {}.", entry.title, version);
        case contracts::PackageLifecycleAction::Update:
            return fmt::format("Review package update to {} {}.", entry.title, version);
        case contracts::PackageLifecycleAction::Rollback:
            return fmt::format("Review rollback of {} to {}.", entry.title, version);
    }
    return {};
}

// The workspace id goes into the hash, so the same package in two workspaces gets different ids.
// The action stays outside the hash as a readable word, so an install and a rollback of one
// package are separate packets. Changing the hashed text or its order would cut the link to
// packets already stored.
std::string package_packet_id(contracts::PackageLifecycleAction action, std::string_view workspace_id,
                              std::string_view package_id) {
    return fmt::format("packet-cc28-package-{}-{}", action_texts(action).id_word,
                       platform::fnv1a64_hex(fmt::format("{}:{}", workspace_id, package_id)));
}

// Both ids are checked for form before the store is read, so a malformed id is refused without a
// lookup. The workspace comes before the catalog: if both are unknown, the caller gets the
// workspace's failure.
wire::CommandResult<ResolvedPackage> resolve_package(const runtime::AppRuntime& runtime, std::string_view workspace_id,
                                                     std::string_view package_id) {
    if (auto valid = workspace::validate_identifier(workspace_id); !valid) return std::unexpected(valid.error());
    if (auto valid = check_package_id_segment(package_id); !valid) return std::unexpected(valid.error());
    auto workspace = runtime::load_workspace_row(runtime, workspace_id);
    if (!workspace) return std::unexpected(std::move(workspace.error()));
    auto entry = find_customize_catalog_entry(package_id);
    if (!entry) return std::unexpected(std::move(entry.error()));
    return ResolvedPackage{std::move(*workspace), std::move(*entry)};
}

// Everything that can fail without the staging stamp is settled first, so a bad id, an unknown
// pack or an unreadable version ends the call before review_packet::stage is entered.
wire::CommandResult<PackageResp> stage_package_review_packet(runtime::AppRuntime& runtime,
                                                             std::string_view workspace_id, std::string_view package_id,
                                                             contracts::PackageLifecycleAction action) {
    auto resolved = resolve_package(runtime, workspace_id, package_id);
    if (!resolved) return std::unexpected(std::move(resolved.error()));
    auto target = target_version_of(resolved->entry);
    if (!target) return std::unexpected(std::move(target.error()));
    const review_packet::StageRequest request{.workspace_id = resolved->workspace.workspace_id,
                                              .source_kind = "workspace_package",
                                              .existing = review_packet::ExistingPacketRule::ReplaceOpen};
    // The draft needs the time from the stamp, so it is built inside the callback. The lambda
    // captures by reference and must not outlive this call's locals.
    auto staged = review_packet::stage(
        runtime, request,
        [&](const review_packet::StagingStamp& stamp) -> wire::CommandResult<review_packet::StagedPacket> {
            auto packet = contracts::new_review_packet(
                package_packet_draft(*resolved, package_id, action, *target, stamp.now_ms));
            // The contract check may refuse the draft; its error is translated for the interface
            // and returned in place of a packet.
            if (!packet) return std::unexpected(runtime::into_ipc_error(packet.error()));
            return review_packet::staged_packet_from(*packet);
        });
    if (!staged) return std::unexpected(std::move(staged.error()));
    // Carries the value returned by stage as the review packet id and asks for review, because the
    // action has been described but not carried out.
    return PackageResp{std::string(package_id), std::move(*staged), wire::UiStateDto::NeedsReview};
}

}  // namespace tavrins::app::customize
