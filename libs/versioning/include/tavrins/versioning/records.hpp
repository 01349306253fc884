// The four records of a versioning store: their stored forms (exactly what the
// JSON files hold), their typed forms and the conversions between the two.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tavrins/versioning/error.hpp"
#include "tavrins/versioning/store.hpp"
#include "tavrins/wire/codec.hpp"

namespace tavrins::versioning {

// Records hold the text of a kind, not its number, so reordering these values leaves existing
// files readable, while changing the text of one makes records already written with it fail to
// parse. A new kind needs its text in both to_text and parse_oplog_kind, or a record written with
// it cannot be read back into its typed form.
enum class OplogKind : std::uint8_t {
    Import,
    AgentRun,
    TavrinRun,
    ApplyPacket,
    PartialApplyPacket,
    Restore,
    Writeback,
    ManualEdit,
    GridColumnRun,
    GridCellConfirm,
    PackageInstall,
};
enum class WorkspaceArchiveReason : std::uint8_t { ManualArchive, ArchiveOnFinish, CloseOut };
// Held beside the two recovered_* fields of an archive record. The types do not tie the three
// together, so code that changes the state has to keep them in step itself.
enum class WorkspaceArchiveState : std::uint8_t { Archived, Recovered };

// The stored and display texts, such as "ManualEdit".
[[nodiscard]] std::string_view to_text(OplogKind kind);
[[nodiscard]] std::string_view to_text(WorkspaceArchiveReason reason);
[[nodiscard]] std::string_view to_text(WorkspaceArchiveState state);

// Exact, case-sensitive matches of those texts.
[[nodiscard]] std::expected<OplogKind, VersioningError> parse_oplog_kind(std::string_view text);
// A text that matches no reason is an error, not a fallback to a default. In from_stored this runs
// before the state is parsed, so a record with both wrong reports the reason.
[[nodiscard]] std::expected<WorkspaceArchiveReason, VersioningError> parse_workspace_archive_reason(
    std::string_view text);
[[nodiscard]] std::expected<WorkspaceArchiveState, VersioningError> parse_workspace_archive_state(
    std::string_view text);

// The one stored form that is also used as the typed form (see CheckpointManifest below), so
// decoding it checks its JSON shape and nothing about what the references name.
struct StoredCheckpointManifest {
    // For a local checkpoint the id is built from four parts: workspace "w1", base "edit", clock
    // 1700000000000 and sequence 7 give "w1-edit-1700000000000-7".
    std::string id;
    std::string originating_device;
    std::uint64_t device_sequence = 0;
    // Names the snapshot a restore stages and proves against this value before it touches the
    // target. The same text finds the snapshot's digest manifest, `file_trees`/<ref>.files.
    std::string file_tree_ref;
    std::string structured_state_ref;
    std::string agent_memory_ref;
    std::string thread_context_ref;
    std::uint64_t db_event_position = 0;
    std::uint32_t schema_version = 0;
    std::vector<std::string> audit_refs;

    // Compares every field, including ones added later. The order of `audit_refs` counts: {"a",
    // "b"} and {"b", "a"} are different manifests.
    bool operator==(const StoredCheckpointManifest&) const = default;

    // Defined only inside the struct, so ordinary lookup does not see it. It is found through its
    // argument: wire::Tag<StoredCheckpointManifest> has this struct as template argument, which
    // makes the struct's friends candidates.
    friend constexpr auto wire_description(wire::Tag<StoredCheckpointManifest>) {
        using M = StoredCheckpointManifest;
        // The quoted names are the ones in the files, bound to members by pointer. Renaming a
        // member leaves the format alone; changing a quoted name changes what existing files must
        // contain.
        return wire::record<M>(
                   "StoredCheckpointManifest", wire::field("id", &M::id),
                   wire::field("originating_device", &M::originating_device),
                   wire::field("device_sequence", &M::device_sequence), wire::field("file_tree_ref", &M::file_tree_ref),
                   wire::field("structured_state_ref", &M::structured_state_ref),
                   wire::field("agent_memory_ref", &M::agent_memory_ref),
                   wire::field("thread_context_ref", &M::thread_context_ref),
                   wire::field("db_event_position", &M::db_event_position),
                   wire::field("schema_version", &M::schema_version), wire::field("audit_refs", &M::audit_refs))
            .cases(wire::Case::snake, wire::Case::snake);
    }
};

// One line of `oplog.jsonl`. Log scans return this form and not OplogEntry, because a kind this
// program does not know must not stop the scan.
struct StoredOplogEntry {
    std::string id;
    std::optional<std::string> parent;
    std::string workspace;
    std::string originating_device;
    std::uint64_t device_sequence = 0;
    std::string kind;
    std::int64_t at_unix_millis = 0;
    // The checkpoint the workspace was at before the entry; a local checkpoint puts the
    // workspace's current one here. Unlike `post`, it may be absent.
    std::optional<std::string> pre;
    std::string post;
    std::string audit_ref;

    bool operator==(const StoredOplogEntry&) const = default;

    friend constexpr auto wire_description(wire::Tag<StoredOplogEntry>) {
        using E = StoredOplogEntry;
        return wire::record<E>("StoredOplogEntry", wire::field("id", &E::id), wire::field("parent", &E::parent),
                               wire::field("workspace", &E::workspace),
                               wire::field("originating_device", &E::originating_device),
                               wire::field("device_sequence", &E::device_sequence), wire::field("kind", &E::kind),
                               wire::field("at_unix_millis", &E::at_unix_millis), wire::field("pre", &E::pre),
                               wire::field("post", &E::post), wire::field("audit_ref", &E::audit_ref))
            .cases(wire::Case::snake, wire::Case::snake);
    }
};

struct StoredSavePointRecord {
    // Also decides the file the record lies in, through the hex form of its bytes: "v1" is stored
    // as 7631.json. Changing the name inside a file would leave it under the old name's path.
    std::string name;
    std::string checkpoint_id;
    std::string workspace_id;
    std::string oplog_id;
    // Stays text until from_stored parses it. An unknown kind makes a save point unreadable in its
    // typed form, whereas in the log such an entry still counts.
    std::string kind;
    std::int64_t at_unix_millis = 0;
    std::string audit_ref;

    bool operator==(const StoredSavePointRecord&) const = default;

    friend constexpr auto wire_description(wire::Tag<StoredSavePointRecord>) {
        using S = StoredSavePointRecord;
        return wire::record<S>("StoredSavePointRecord", wire::field("name", &S::name),
                               wire::field("checkpoint_id", &S::checkpoint_id),
                               wire::field("workspace_id", &S::workspace_id), wire::field("oplog_id", &S::oplog_id),
                               wire::field("kind", &S::kind), wire::field("at_unix_millis", &S::at_unix_millis),
                               wire::field("audit_ref", &S::audit_ref))
            .cases(wire::Case::snake, wire::Case::snake);
    }
};

struct StoredWorkspaceArchiveRecord {
    std::string archive_id;
    std::string workspace_id;
    std::string checkpoint_id;
    std::string oplog_id;
    std::int64_t at_unix_millis = 0;
    std::string audit_ref;
    std::string reason;
    // Limited in bytes, not characters: 40 characters of three bytes each fill the 120 bytes
    // exactly, and a 41st makes 123 and is refused.
    std::string label;
    std::string state;
    std::optional<std::int64_t> recovered_at_unix_millis;
    std::optional<std::string> recovered_audit_ref;

    bool operator==(const StoredWorkspaceArchiveRecord&) const = default;

    friend constexpr auto wire_description(wire::Tag<StoredWorkspaceArchiveRecord>) {
        using A = StoredWorkspaceArchiveRecord;
        return wire::record<A>("StoredWorkspaceArchiveRecord", wire::field("archive_id", &A::archive_id),
                               wire::field("workspace_id", &A::workspace_id),
                               wire::field("checkpoint_id", &A::checkpoint_id), wire::field("oplog_id", &A::oplog_id),
                               wire::field("at_unix_millis", &A::at_unix_millis),
                               wire::field("audit_ref", &A::audit_ref), wire::field("reason", &A::reason),
                               wire::field("label", &A::label), wire::field("state", &A::state),
                               wire::field("recovered_at_unix_millis", &A::recovered_at_unix_millis),
                               wire::field("recovered_audit_ref", &A::recovered_audit_ref))
            .cases(wire::Case::snake, wire::Case::snake);
    }
};

// A manifest is used exactly as stored; its checks belong to the operations
// that rely on them (the composite check, the file tree reference check).
using CheckpointManifest = StoredCheckpointManifest;

// Differs from StoredOplogEntry only in `kind`, which here can hold known kinds alone.
struct OplogEntry {
    std::string id;
    std::optional<std::string> parent;
    std::string workspace;
    std::string originating_device;
    std::uint64_t device_sequence = 0;
    // An entry built without setting this is a valid ManualEdit, and nothing reports the omission.
    OplogKind kind = OplogKind::ManualEdit;
    std::int64_t at_unix_millis = 0;
    std::optional<std::string> pre;
    std::string post;
    std::string audit_ref;

    bool operator==(const OplogEntry&) const = default;
};

// A plain aggregate that enforces nothing itself: the name rule is applied by from_stored and
// validate_save_point_name, not by filling in the fields.
struct SavePointRecord {
    std::string name;
    std::string checkpoint_id;
    std::string workspace_id;
    std::string oplog_id;
    OplogKind kind = OplogKind::ManualEdit;
    std::int64_t at_unix_millis = 0;
    std::string audit_ref;

    bool operator==(const SavePointRecord&) const = default;
};

struct WorkspaceArchiveRecord {
    std::string archive_id;
    std::string workspace_id;
    std::string checkpoint_id;
    std::string oplog_id;
    std::int64_t at_unix_millis = 0;
    std::string audit_ref;
    WorkspaceArchiveReason reason = WorkspaceArchiveReason::ManualArchive;
    std::string label;
    // With the empty recovered_* fields, this default describes a fresh archive.
    WorkspaceArchiveState state = WorkspaceArchiveState::Archived;
    std::optional<std::int64_t> recovered_at_unix_millis;
    std::optional<std::string> recovered_audit_ref;

    bool operator==(const WorkspaceArchiveRecord&) const = default;
};

// Both types are the same one through the alias, so this converts nothing in kind; it lets
// manifests be stored through the same call as the other records.
[[nodiscard]] StoredCheckpointManifest into_stored(const CheckpointManifest& manifest);
[[nodiscard]] StoredOplogEntry into_stored(const OplogEntry& entry);
[[nodiscard]] StoredSavePointRecord into_stored(const SavePointRecord& record);
// Cannot fail, since every reason and state has a text. It therefore cannot report a bad id or
// label either; those checks come with from_stored or the validate functions.
[[nodiscard]] StoredWorkspaceArchiveRecord into_stored(const WorkspaceArchiveRecord& record);

// Re-checks the name, then the kind.
[[nodiscard]] std::expected<SavePointRecord, VersioningError> from_stored(const StoredSavePointRecord& stored);
// Re-checks the archive id, the label, the reason and the state, in that order.
[[nodiscard]] std::expected<WorkspaceArchiveRecord, VersioningError> from_stored(
    const StoredWorkspaceArchiveRecord& stored);

// The name rule of save points: "invalid save point name: {}".
[[nodiscard]] std::expected<void, VersioningError> validate_save_point_name(std::string_view name);
// Non-empty, not "." or "..", only ASCII letters, digits, "-" and "_":
// "invalid workspace archive id: {}".
[[nodiscard]] std::expected<void, VersioningError> validate_workspace_archive_id(std::string_view archive_id);
// The save point name rule with 120 bytes: "invalid workspace archive label: {}".
[[nodiscard]] std::expected<void, VersioningError> validate_workspace_archive_label(std::string_view label);

// `workspace_archives`/<record file name of the id>, after the id rule.
[[nodiscard]] std::expected<std::filesystem::path, VersioningError> workspace_archive_record_path(
    const VersioningStore& store, std::string_view archive_id);

// The id is looked up by its hex file name, so "a-1" means 612d31.json. The result is the typed
// form, so a file that decodes as JSON can still be refused for its id, label, reason or state.
[[nodiscard]] std::expected<WorkspaceArchiveRecord, VersioningError> read_workspace_archive(
    const VersioningStore& store, std::string_view archive_id);

}  // namespace tavrins::versioning
