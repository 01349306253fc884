/*
 * Turns records into the form they are stored in and back, with enum values written as text. Three
 * tables pair each enum value with its text and serve both directions, so writing and parsing
 * cannot drift apart. The into_stored functions check nothing, while the from_stored ones validate
 * names and parse kinds before they build a record. Reading an archive runs from its id to a
 * checked path, then to the decoded file, and last through from_stored; the first error ends it.
 */
#include "tavrins/versioning/records.hpp"

#include <array>
#include <utility>

#include <fmt/format.h>

#include "tavrins/platform/text.hpp"
#include "tavrins/versioning/record_files.hpp"
#include "tavrins/versioning/record_name.hpp"

namespace tavrins::versioning {
namespace {

// These texts are what the stored records hold, so respelling one makes records already written
// with it fail to parse. The array length must match the entries: a length too large compiles, but
// the spare slots pair the enum's zero value with an empty text, which would then parse.
constexpr std::array<std::pair<OplogKind, std::string_view>, 11> kOplogKinds = {{
    {OplogKind::Import, "Import"},
    {OplogKind::AgentRun, "AgentRun"},
    {OplogKind::TavrinRun, "TavrinRun"},
    {OplogKind::ApplyPacket, "ApplyPacket"},
    {OplogKind::PartialApplyPacket, "PartialApplyPacket"},
    {OplogKind::Restore, "Restore"},
    {OplogKind::Writeback, "Writeback"},
    {OplogKind::ManualEdit, "ManualEdit"},
    {OplogKind::GridColumnRun, "GridColumnRun"},
    {OplogKind::GridCellConfirm, "GridCellConfirm"},
    {OplogKind::PackageInstall, "PackageInstall"},
}};
constexpr std::array<std::pair<WorkspaceArchiveReason, std::string_view>, 3> kReasons = {{
    {WorkspaceArchiveReason::ManualArchive, "ManualArchive"},
    {WorkspaceArchiveReason::ArchiveOnFinish, "ArchiveOnFinish"},
    {WorkspaceArchiveReason::CloseOut, "CloseOut"},
}};
constexpr std::array<std::pair<WorkspaceArchiveState, std::string_view>, 2> kStates = {{
    {WorkspaceArchiveState::Archived, "Archived"},
    {WorkspaceArchiveState::Recovered, "Recovered"},
}};

// A value missing from its table yields an empty text rather than an error, so a new enum value
// needs its row before it is ever stored.
template <class E, std::size_t N>
std::string_view text_of(const std::array<std::pair<E, std::string_view>, N>& table, E value) {
    for (const auto& [v, text] : table) {
        if (v == value) return text;
    }
    return {};
}

// The match is exact, case included: "Import" gives OplogKind::Import, while "import" is an error
// that quotes the text and uses `what` to say which kind of value was expected.
template <class E, std::size_t N>
std::expected<E, VersioningError> parse_of(const std::array<std::pair<E, std::string_view>, N>& table,
                                           std::string_view text, std::string_view what) {
    for (const auto& [v, t] : table) {
        if (t == text) return v;
    }
    return std::unexpected(VersioningError::invalid_layout(fmt::format("unknown {}: {}", what, text)));
}

std::expected<void, VersioningError> refuse_unless(bool ok, std::string_view what, std::string_view text) {
    if (ok) return {};
    return std::unexpected(VersioningError::invalid_layout(fmt::format("invalid {}: {}", what, text)));
}

}  // namespace

std::string_view to_text(OplogKind kind) { return text_of(kOplogKinds, kind); }
std::string_view to_text(WorkspaceArchiveReason reason) { return text_of(kReasons, reason); }
std::string_view to_text(WorkspaceArchiveState state) { return text_of(kStates, state); }

std::expected<OplogKind, VersioningError> parse_oplog_kind(std::string_view text) {
    return parse_of(kOplogKinds, text, "oplog operation kind");
}
std::expected<WorkspaceArchiveReason, VersioningError> parse_workspace_archive_reason(std::string_view text) {
    return parse_of(kReasons, text, "workspace archive reason");
}
std::expected<WorkspaceArchiveState, VersioningError> parse_workspace_archive_state(std::string_view text) {
    return parse_of(kStates, text, "workspace archive state");
}

std::expected<void, VersioningError> validate_save_point_name(std::string_view name) {
    // The limit is in bytes: 27 characters of three bytes each make 81 and are refused, though 80
    // ASCII letters pass.
    return refuse_unless(is_valid_record_name(name, 80), "save point name", name);
}

std::expected<void, VersioningError> validate_workspace_archive_id(std::string_view archive_id) {
    // The id becomes part of a file name in workspace_archive_record_path, which is why it has a
    // rule of its own, apart from the label's.
    const bool ok = !archive_id.empty() && platform::is_ascii_name(archive_id);
    return refuse_unless(ok, "workspace archive id", archive_id);
}

std::expected<void, VersioningError> validate_workspace_archive_label(std::string_view label) {
    // An empty label is refused too, so an archive record stored without one does not read back
    // through from_stored.
    return refuse_unless(is_valid_record_name(label, 120), "workspace archive label", label);
}

StoredCheckpointManifest into_stored(const CheckpointManifest& manifest) { return manifest; }

StoredOplogEntry into_stored(const OplogEntry& e) {
    return {.id = e.id,
            .parent = e.parent,
            .workspace = e.workspace,
            .originating_device = e.originating_device,
            .device_sequence = e.device_sequence,
            .kind = std::string(to_text(e.kind)),
            .at_unix_millis = e.at_unix_millis,
            .pre = e.pre,
            .post = e.post,
            .audit_ref = e.audit_ref};
}

StoredSavePointRecord into_stored(const SavePointRecord& r) {
    // The members are filled by position, so this list must follow their declared order; swapping
    // two of the same type would still compile and store each under the other's name.
    return {r.name,           r.checkpoint_id, r.workspace_id, r.oplog_id, std::string(to_text(r.kind)),
            r.at_unix_millis, r.audit_ref};
}

StoredWorkspaceArchiveRecord into_stored(const WorkspaceArchiveRecord& r) {
    return {r.archive_id,
            r.workspace_id,
            r.checkpoint_id,
            r.oplog_id,
            r.at_unix_millis,
            r.audit_ref,
            std::string(to_text(r.reason)),
            r.label,
            std::string(to_text(r.state)),
            r.recovered_at_unix_millis,
            r.recovered_audit_ref};
}

// The name is checked before the kind, so a record wrong in both reports its name. The ids, time
// and audit reference are copied as they stand.
std::expected<SavePointRecord, VersioningError> from_stored(const StoredSavePointRecord& s) {
    if (auto named = validate_save_point_name(s.name); !named) return std::unexpected(named.error());
    auto kind = parse_oplog_kind(s.kind);
    if (!kind) return std::unexpected(kind.error());
    return SavePointRecord{s.name, s.checkpoint_id, s.workspace_id, s.oplog_id, *kind, s.at_unix_millis, s.audit_ref};
}

// The stored record goes through the same id and label checks as a caller's values would, then
// both enum texts must parse. The recovery time and audit reference are copied without being
// compared with the state.
std::expected<WorkspaceArchiveRecord, VersioningError> from_stored(const StoredWorkspaceArchiveRecord& s) {
    if (auto id = validate_workspace_archive_id(s.archive_id); !id) return std::unexpected(id.error());
    if (auto label = validate_workspace_archive_label(s.label); !label) return std::unexpected(label.error());
    auto reason = parse_workspace_archive_reason(s.reason);
    if (!reason) return std::unexpected(reason.error());
    auto state = parse_workspace_archive_state(s.state);
    if (!state) return std::unexpected(state.error());
    return WorkspaceArchiveRecord{
        s.archive_id,         s.workspace_id, s.checkpoint_id, s.oplog_id, s.at_unix_millis,
        s.audit_ref,          *reason,        s.label,         *state,     s.recovered_at_unix_millis,
        s.recovered_audit_ref};
}

std::expected<std::filesystem::path, VersioningError> workspace_archive_record_path(const VersioningStore& store,
                                                                                    std::string_view archive_id) {
    // Checked before the id is joined to the folder, so a refused id never yields a path. Whether
    // a file stands there is left to the reader.
    if (auto id = validate_workspace_archive_id(archive_id); !id) return std::unexpected(id.error());
    return layout_of(store).workspace_archives / record_file_name(archive_id);
}

std::expected<WorkspaceArchiveRecord, VersioningError> read_workspace_archive(const VersioningStore& store,
                                                                              std::string_view archive_id) {
    auto path = workspace_archive_record_path(store, archive_id);
    if (!path) return std::unexpected(path.error());
    auto stored = read_record_file<StoredWorkspaceArchiveRecord>(*path);
    if (!stored) return std::unexpected(stored.error());
    // A file that decodes can still be refused here, for instance over a reason text the table
    // lacks.
    return from_stored(*stored);
}

}  // namespace tavrins::versioning
