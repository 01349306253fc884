// The command catalogue: the one constant table of the commands in registry
// order. Dispatch, the exported command descriptions and the
// command-context audit all read this table, so index i names the same
// command everywhere. Every row has a body: the program's registry refuses
// to start with a row that none of the areas binds.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "ipc/command.hpp"
#include "tavrins/contracts/workspace_role.hpp"
#include "tavrins/wire/type_description.hpp"

namespace tavrins::ipc {

// One-byte scope codes of the command-context table, in the declared order of
// ActivePrincipalCommandScopeDto.
namespace scope {
inline constexpr std::uint8_t global = 0;
inline constexpr std::uint8_t active_principal = 1;
inline constexpr std::uint8_t team_account = 2;
inline constexpr std::uint8_t owner_admin = 3;
inline constexpr std::uint8_t developer_admin = 4;
}  // namespace scope

// One-byte minimum workspace role codes; `none`, one past the most trusted
// role, means no minimum role.
namespace role {
using contracts::role_code;
using contracts::WorkspaceRole;
inline constexpr std::uint8_t viewer = role_code(WorkspaceRole::Viewer);
inline constexpr std::uint8_t reviewer = role_code(WorkspaceRole::Reviewer);
inline constexpr std::uint8_t editor = role_code(WorkspaceRole::Editor);
inline constexpr std::uint8_t owner = role_code(WorkspaceRole::Owner);
inline constexpr std::uint8_t none = owner + 1;
}  // namespace role

struct CommandEntry {
    std::string_view name;
    ParamShape shape;
    std::uint8_t scope;
    std::uint8_t role;
    // The command's documentation: lines joined by "\n", each beginning with
    // a space; empty for a command without documentation.
    std::string_view docs;
};

// Registry order. The documentation texts are the commands' own words, as
// their descriptions carry them into the page's bindings: each begins with
// whether the command is real or a typed stub and the requirement it
// answers to, and they are kept byte for byte. The comments above the rows
// say what the commands are for. A command added to the system is added
// here, at its index, and nowhere else.
inline constexpr auto kCommandTable = [] {
    using enum ParamShape;
    return std::to_array<CommandEntry>({
        // Which principal and which role each command asks for.
        {"active_principal_command_context_audit", none, scope::global, role::none,
         " REAL (ID-15): returns the active-principal command-context audit table."},
        // The workspaces the store holds, and one of them.
        {"workspace_list", runtime, scope::active_principal, role::viewer,
         " REAL (AA-03): lists imported workspaces from the live Workspace Store."},
        {"workspace_get", runtime_req, scope::active_principal, role::viewer,
         " REAL (AA-03): reads an imported workspace from the live Workspace Store."},
        // New workspaces: a copy of a local folder, a quick-start template, or an RA-Micro
        // export, and the matter metadata an import proposes.
        {"workspace_create", app_runtime_req, scope::team_account, role::editor,
         " REAL (AA-03): imports a local source folder into a managed workspace copy and\n"
         " writes the initial hidden checkpoint. The original source is never mutated."},
        {"workspace_create_quick_start", app_runtime_req, scope::team_account, role::editor,
         " REAL (S-12): materializes a checked-in quick-start template into a new local folder, then\n"
         " imports it as a hidden workspace with the first Save Point. No network install or cloud\n"
         " resource is used."},
        {"workspace_import_ra_micro_track_a", runtime_req, scope::team_account, role::editor,
         " REAL (S-01): imports a synthetic RA-Micro Track A folder/ZIP into a hidden workspace.\n"
         " The source is local read-only input; nested ZIP entries are unpacked before the first\n"
         " Save Point, and import metadata is recorded outside the managed corpus."},
        {"matter_metadata_candidate", runtime_req, scope::team_account, role::editor,
         " REAL (S-02): derives an editable, provenance-anchored import metadata candidate from\n"
         " synthetic RA-Micro Track A paths/filenames. Proposal-only; canonical Import metadata still\n"
         " requires Review-packet Apply."},
        // A workspace's managed files: their tree, a preview of one, and showing them in
        // the desktop's file manager or in another program.
        {"workspace_file_tree", runtime_req, scope::active_principal, role::viewer,
         " REAL (PP-10): reads a bounded, read-only tree projection from the selected\n"
         " managed workspace. Symlinks are omitted; no workspace content is modified."},
        {"workspace_read_file", runtime_req, scope::active_principal, role::viewer,
         " REAL (PP-10): reads a bounded preview of a workspace-relative file from the\n"
         " local managed worktree. UTF-8 text opens in-app; binary files are classified\n"
         " without returning file bytes."},
        {"workspace_reveal_path", runtime_req, scope::active_principal, role::viewer,
         " REAL (PP-10): reveals a workspace-relative file tree path in native Finder.\n"
         " The backend resolves the managed workspace and rejects absolute and traversal paths\n"
         " before it invokes macOS `open` without a shell."},
        {"workspace_open_external", runtime_req, scope::active_principal, role::viewer,
         " REAL (PP-10): opens the selected managed workspace in one fixed external app.\n"
         " The webview supplies only a workspace id and allowlisted app id; the backend\n"
         " resolves the managed path and invokes `open` without a shell."},
        // A workspace closed out and taken back: archived, its copy reclaimed, deleted for
        // good, recovered, and the archives kept of it.
        {"workspace_archive", app_runtime_req, scope::team_account, role::editor,
         " REAL (WS-04): close out a finished workspace by archiving it \xE2\x80\x94 fully recoverable. Keeps the\n"
         " live copy and the recovery checkpoint and just moves it out of the active list. Any un-landed\n"
         " work is returned as non-blocking warnings, never a block."},
        {"workspace_reclaim", app_runtime_req, scope::team_account, role::editor,
         " REAL (WS-04): reclaim disk by removing a workspace's live copy while KEEPING the recovery\n"
         " checkpoint, so it stays recoverable. The pure gate guarantees this is never run on a workspace\n"
         " we do not own."},
        {"workspace_delete_permanently", app_runtime_req, scope::owner_admin, role::owner,
         " REAL (WS-04): permanently delete a workspace and its recovery snapshot. Irreversible, so it\n"
         " fails closed when work lives only here (uncaptured or unpushed) \xE2\x80\x94 surfaced as an actionable\n"
         " error, never a silent destruction."},
        {"workspace_recover", app_runtime_req, scope::team_account, role::editor,
         " REAL (WS-04): recover an archived workspace back into the active list, re-materializing its\n"
         " live copy from the recovery checkpoint if it was reclaimed."},
        {"workspace_list_archives", runtime_req, scope::team_account, role::editor,
         " REAL (WS-04): list the recovery-archive ids recorded for a workspace (most recent first)."},
        // Review packets: the changes staged for review, applied whole or by group
        // through the writeback, discarded, and moved through their lifecycle.
        {"review_packet_list", runtime_req, scope::active_principal, role::viewer,
         " REAL (AA-01): lists review packets from the live Workspace Store."},
        {"review_packet_get", runtime_req, scope::active_principal, role::viewer,
         " REAL (AA-01): reads a single review packet from the live Workspace Store."},
        {"review_packet_apply", runtime_req, scope::team_account, role::reviewer,
         " REAL (AA-06): applies a stored patch-set Review packet through the managed\n"
         " writeback path, creating R-05 checkpoints before and after mutation."},
        {"review_packet_apply_selected", runtime_req, scope::team_account, role::reviewer,
         " REAL (AA-06): applies only the named Review packet change groups."},
        {"review_packet_discard", runtime_req, scope::team_account, role::reviewer,
         " REAL (AA-06): discards a packet and restores its pre-apply checkpoint when it\n"
         " had already written an applied state."},
        {"review_packet_transition", req, scope::team_account, role::reviewer,
         " PENDING (AA-06): packet lifecycle transitions stay a typed stub."},
        // A workspace's history: a save point of its tree, a restore of one, the
        // difference between two.
        {"versioning_create_save_point", runtime_req, scope::team_account, role::editor,
         " REAL (PP-03): capture the selected workspace's current local tree as a named\n"
         " save point. This only snapshots local state and updates the workspace's current\n"
         " checkpoint after the snapshot is durable; it does not create a second Apply path."},
        {"versioning_restore", runtime_req, scope::team_account, role::editor,
         " REAL (PP-03): explicit restore to a checkpoint/save-point ref for the selected\n"
         " workspace. The runtime records a pre-restore save point before mutating the\n"
         " local managed tree, then advances the workspace checkpoint only after restore\n"
         " succeeds."},
        {"versioning_diff", runtime_req, scope::team_account, role::editor, ""},
        // The tabular review grid: made, a column run, a cell confirmed, a verdict set.
        {"tabular_create_grid", runtime_req, scope::active_principal, role::viewer,
         " REAL (PP-05): creates or reads the local/offline Tabular Review grid projection."},
        {"tabular_run_column", runtime_req, scope::team_account, role::editor,
         " REAL (PP-05): runs a deterministic local column transition through `crates/tabular`."},
        {"tabular_confirm_cell", runtime_req, scope::team_account, role::editor,
         " REAL (PP-05): confirms the addressed cell through the source-reader gate."},
        {"tabular_set_verdict", runtime_req, scope::team_account, role::editor,
         " REAL (PP-05): sets a confirm/correct/reject source-reader verdict."},
        // Whether the coding agent's CLI is signed in, and its sign-in when asked for.
        {"harness_auth_status", runtime_req, scope::developer_admin, role::none,
         " REAL: probes Claude Code auth state and optionally opens the interactive login flow."},
        // The desktop's session boundary: the product session, the local principal,
        // the customer's identity, the provider's connection and the runtime's
        // readiness, each told apart.
        {"auth_session_boundary", runtime, scope::active_principal, role::none,
         " REAL (AUTH-04): reads the desktop authority/session boundary. Product session,\n"
         " local principal, customer identity, provider connection, and runtime readiness\n"
         " remain separate axes."},
        // The coding-agent harness: its settings file, whether it runs live, and its
        // runs started, listed and cancelled.
        {"harness_open_claude_settings", runtime, scope::developer_admin, role::none,
         " REAL: opens the local Claude Code settings file when it already exists."},
        {"harness_get_live_runtime", runtime, scope::developer_admin, role::none,
         " REAL: reads the local live-runtime preference mirrored from the Harnesses panel."},
        {"harness_set_live_runtime", runtime_req, scope::developer_admin, role::none,
         " REAL: updates the local live-runtime preference without requiring app restart."},
        {"harness_start_run", app_runtime_req, scope::team_account, role::editor,
         " REAL (AA-05): starts a controller-backed offline Claude Code run and returns\n"
         " the normalized worker roster row plus event channel metadata."},
        {"harness_list_runs", runtime_req, scope::active_principal, role::viewer,
         " REAL (AA-05): reads worker roster state from the live controller registry."},
        {"harness_cancel_run", app_runtime_req, scope::team_account, role::editor,
         " REAL (AA-05): interrupts an active controller-held run."},
        // The program's own updates: what is available, and when to install it.
        {"update_status", runtime, scope::global, role::none,
         " REAL (offline updater scaffold): reads deterministic update availability and\n"
         " pending install intent. No live endpoint, key, manifest, or network check."},
        {"update_submit_intent", runtime_req, scope::developer_admin, role::none,
         " REAL (offline updater scaffold): records user update intent. `WhileIdle`\n"
         " waits while any harness run is active; `Now` starts the mocked flow\n"
         " immediately. Actual signed updater execution remains human-gated."},
        // The Customize catalog, and one entry of it.
        {"customize_catalog_list", runtime_req, scope::global, role::none,
         " REAL (CC-27): reads the bundled/imported local Customize catalog projection.\n"
         " Projection-only: no install, enablement, connector auth, network, or package\n"
         " lifecycle mutation happens here."},
        {"customize_catalog_get", runtime_req, scope::global, role::none,
         " REAL (CC-27): fetches one local Customize catalog projection by stable id."},
        // The built-in tavrins: listed, one fetched, one run into a review packet.
        {"tavrin_registry_list", runtime_req, scope::global, role::none,
         " REAL (C-07): lists bundled published tavrins as guided actions."},
        {"tavrin_registry_get", runtime_req, scope::global, role::none,
         " REAL (C-07): fetches one bundled published tavrin action by version pin."},
        {"tavrin_run", runtime_req, scope::team_account, role::editor,
         " REAL (C-08): runs the bundled transcript tavrin deterministically and\n"
         " stages its output as one Review packet; no canonical file changes happen here."},
        // Drafting a brief: put together from its sections, checked against the form
        // rules, exported as .docx, and an edited .docx taken back as a review packet.
        {"draft_generate", runtime_req, scope::team_account, role::editor,
         " REAL (T-12a): deterministically grounds already-authored draft section text\n"
         " into a local-only DraftArtifact. No model, Review packet, canonical workspace\n"
         " write, cloud call, or external send happens here."},
        {"draft_validate_form", runtime_req, scope::team_account, role::editor,
         " REAL (T-13a): validates a local DraftArtifact against the deterministic\n"
         " Formstrenge gate and returns export readiness. No model, Review packet,\n"
         " canonical workspace write, cloud call, or external send happens here."},
        {"draft_export_docx", runtime_req, scope::team_account, role::editor,
         " REAL (T-09a): renders a local-only DraftArtifact to deterministic .docx\n"
         " bytes. This is a file-drop export only: no canonical workspace write, no\n"
         " Review packet staging, no cloud, and no external send."},
        {"draft_reimport_docx", runtime_req, scope::team_account, role::editor,
         " REAL (T-10a): re-imports edited .docx bytes, diffs them against the exported\n"
         " DraftArtifact, and stages the result as a Review packet. No canonical\n"
         " workspace content changes before Review packet Apply."},
        // Payment reconciliation: the grid, and what may leave it.
        {"reconcile_payments", runtime_req, scope::team_account, role::editor,
         " REAL (T-11a): returns the read-only, derived payment reconciliation grid from\n"
         " the committed local fixture. No workspace content, Review packet, export, or\n"
         " external accounting system is mutated."},
        {"reconciliation_leave_grid", runtime_req, scope::team_account, role::editor,
         " REAL (T-07c-a): gates every reconciliation grid egress path through the\n"
         " tabular leave-grid report. Unclear grids return no Review packet and no\n"
         " download bytes."},
        // Tavrin Studio: a candidate made from a transcript or a build brief, its dry run
        // and adversarial check, and its publication.
        {"studio_create_from_transcript", runtime_req, scope::team_account, role::editor,
         " REAL (D-12): turns the deterministic Idrena transcript fixture into a Tavrin\n"
         " Studio candidate. The output is proposal-only and does not write canonical\n"
         " tasks, files, or Review packet rows."},
        {"studio_draft_from_build_brief", runtime_req, scope::team_account, role::editor,
         " REAL (D-11): drafts a deterministic tavrin candidate from the Idrena Build\n"
         " Brief using the explicit agent-self-serve path. This is proposal-only and\n"
         " cannot publish without the D-13/D-14 gates."},
        {"studio_dry_run", runtime_req, scope::team_account, role::editor,
         " REAL (D-13): runs deterministic dry-run checks against the D-12 Studio\n"
         " candidate. The dry-run policy forbids Apply and never writes canonical state."},
        {"studio_adversarial_check", runtime_req, scope::team_account, role::editor,
         " REAL (D-13): runs a deterministic adversarial check over the D-12 candidate\n"
         " and reports an L-04 INVEST badge. Human sign-off remains required."},
        {"studio_publish_to_personal_registry", runtime_req, scope::team_account, role::editor,
         " REAL (D-14): validates the D-13-gated Studio candidate for personal registry\n"
         " publish and stages the publish intent as a Review packet. It does not mutate\n"
         " the personal registry until the Review packet apply path runs."},
        // Handoffs between colleagues: the inbox, one opened, accepted, rejected, or sent
        // for review.
        {"handoff_inbox_list", runtime_req, scope::active_principal, role::viewer,
         " REAL (B-26): lists deterministic handoff fixture manifests through the\n"
         " teamwork service. No archive IO, network, or canonical mutation happens here."},
        {"handoff_open", runtime_req, scope::active_principal, role::viewer,
         " REAL (B-26): validates and opens a deterministic handoff manifest fixture."},
        {"handoff_accept", runtime_req, scope::team_account, role::editor,
         " REAL (B-26): stages an accepted handoff as a Review packet row. Canonical\n"
         " writes still require the existing AA-06 Review packet Apply path."},
        {"handoff_reject", runtime_req, scope::team_account, role::editor,
         " REAL (B-26): rejects a handoff fixture without mutating the unit of work."},
        {"handoff_send_for_review", req, scope::team_account, role::editor,
         " PENDING (B-27): send-for-review will package an encrypted handoff later. This\n"
         " stub exposes a deterministic bundle id and preserves the Review packet id."},
        // Pairing with a teammate, and the team's presence and activity.
        {"pairing_begin", req, scope::developer_admin, role::none,
         " REAL (B-28): starts the deterministic pairing state machine. No QR image\n"
         " generation, LAN discovery, sockets, or live key exchange happens here."},
        {"pairing_approve", req, scope::developer_admin, role::none,
         " REAL (B-28): host approval over deterministic fixture key material creates a\n"
         " Trusted teammate state through the frozen pairing contract."},
        {"pairing_status", req, scope::developer_admin, role::none,
         " REAL (B-28): reads the deterministic pairing fixture state for the workspace."},
        {"presence_list", req, scope::developer_admin, role::none,
         " REAL (B-24/B-29): deterministic advisory team-view status projection.\n"
         " Presence/share-store status never authorizes Apply or sync; those gates stay\n"
         " in Review packet/trust paths."},
        {"activity_list", req, scope::developer_admin, role::none,
         " REAL (B-29): deterministic teamwork activity projection with identifiers only\n"
         " and no unit-of-work content."},
        // Packages: installed or updated, verified, rolled back, each through a review
        // packet.
        {"package_install", runtime_req, scope::developer_admin, role::none,
         " REAL (CC-28): stages install/update as package lifecycle Review packets."},
        {"package_verify", runtime_req, scope::developer_admin, role::none, ""},
        {"package_rollback", runtime_req, scope::developer_admin, role::none,
         " REAL (CC-28): stages rollback as a package lifecycle Review packet."},
        // The workspace folders no row of the store named at the start. Last,
        // so that every earlier command keeps its index.
        {"workspace_folders_without_rows", runtime, scope::active_principal, role::viewer,
         " REAL (AA-03): names the workspace folders that no row of the live Workspace Store named\n"
         " when the program started. Read-only: the folders and the store are left as they are."},
    });
}();

inline constexpr std::size_t kCommandCount = kCommandTable.size();

[[nodiscard]] const std::array<CommandEntry, kCommandCount>& command_table();

// The registry index of a command name, if it is one.
[[nodiscard]] std::optional<std::size_t> command_index(std::string_view name);
[[nodiscard]] std::string_view command_name_by_index(std::size_t index);

// The parameter names a shape declares, in declaration order.
[[nodiscard]] std::span<const std::string_view> parameter_names(ParamShape shape);

// The name of a command in the page's bindings: lower camel case.
[[nodiscard]] std::string binding_function_name(std::string_view command);

struct CommandArgument {
    std::string_view name;
    wire::TypeDescription type;
};

// One command's description, as the page's bindings are generated from it.
struct CommandSignature {
    bool is_async = true;
    std::string_view name;
    std::vector<CommandArgument> arguments;
    // Result<Resp, IpcErrorDto>; absent only in a registry assembled without
    // the command's body (a test's: the program binds every row).
    std::optional<wire::TypeDescription> result;
    std::string_view docs;
    std::optional<std::string> deprecation;
};

// Describes one command from its table row and its binding (null when it has
// no body), registering its request and result records on first use.
[[nodiscard]] CommandSignature describe_command_signature(const CommandEntry& entry, const CommandBinding* binding,
                                                          wire::TypeCollection& collection);

// The descriptions in registry order. `bindings` holds at most one
// binding per command, indexed by registry index.
[[nodiscard]] std::vector<CommandSignature> command_type_list(
    const std::array<const CommandBinding*, kCommandCount>& bindings, wire::TypeCollection& collection);

}  // namespace tavrins::ipc
