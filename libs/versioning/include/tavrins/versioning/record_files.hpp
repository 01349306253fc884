// Reading and writing the record files of a versioning store.
//
// Pretty records are replaced whole through a temporary sibling and a rename
// (platform::DurableChanges::write_file), so a reader, a killed process or a
// power cut sees either the old or the new record. Each is written as part
// of its caller's step, which the caller ends with its flush once every
// record of the step is written, after what they name is on the disk and
// before anything that names them is written (see src/durable_writes.hpp
// for the order). The operation log is flushed by each append itself: a
// later line is never on the disk without the earlier ones, and a power loss
// can tear only the last line, which the reader recognises and the next
// append drops.
#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "tavrins/platform/durable_changes.hpp"
#include "tavrins/versioning/error.hpp"
#include "tavrins/versioning/records.hpp"
#include "tavrins/versioning/store.hpp"
#include "tavrins/wire/codec.hpp"

namespace tavrins::versioning {

// Writes `text` to `target` through `temporary` as part of `changes`'s
// step, making the target's folder first. On failure the temporary is
// removed and the target is unchanged.
[[nodiscard]] std::expected<void, VersioningError> write_record_file(platform::DurableChanges& changes,
                                                                     const std::filesystem::path& target,
                                                                     const std::filesystem::path& temporary,
                                                                     std::string_view text);

// A record in the two-space pretty form, with no line break after the
// closing brace, through `temporary_record_path(target)`.
template <class Stored>
[[nodiscard]] std::expected<void, VersioningError> write_pretty_record(platform::DurableChanges& changes,
                                                                       const std::filesystem::path& target,
                                                                       const Stored& record) {
    return write_record_file(changes, target, temporary_record_path(target), wire::to_json_pretty(record));
}

// Appends one compact line to `oplog.jsonl` and flushes it to the disk (and
// the store's folder, when the log is new): the
// line and its line feed go out in one write on an append-only descriptor,
// and a write that stops short is cut back, so a failure never leaves half a
// line for every later reader to trip over. A last line without a line feed
// that does not read (an append a crash or power loss cut short) is dropped
// first, and said so on standard error; one that reads stays.
[[nodiscard]] std::expected<void, VersioningError> append_oplog_entry(const VersioningStore& store,
                                                                      const StoredOplogEntry& entry);

// The whole file as bytes: `Io` when it cannot be opened or read.
[[nodiscard]] std::expected<std::string, VersioningError> read_whole_file(const std::filesystem::path& path);

// One record from the bytes of a whole file or one log line: `Json` with the
// reader's text (and its line and column) when it does not decode.
template <class Stored>
[[nodiscard]] std::expected<Stored, VersioningError> decode_record(std::string_view text) {
    auto decoded = wire::from_json<Stored>(text);
    if (!decoded) return std::unexpected(VersioningError::json(std::move(decoded.error())));
    return std::move(*decoded);
}

template <class Stored>
[[nodiscard]] std::expected<Stored, VersioningError> read_record_file(const std::filesystem::path& path) {
    auto bytes = read_whole_file(path);
    if (!bytes) return std::unexpected(bytes.error());
    return decode_record<Stored>(*bytes);
}

// Every entry of the operation log in order; none when the log is missing.
// Blank lines are skipped, and so is a last line without a line feed that
// does not read (a torn append); any other line that is no UTF-8 fails the
// scan with `Io`, and one that does not decode with `Json`, each naming the
// log and the line ("<log> line N: ..."). Kinds are not parsed here, so an
// unknown kind still counts.
[[nodiscard]] std::expected<std::vector<StoredOplogEntry>, VersioningError> read_oplog(const VersioningStore& store);

}  // namespace tavrins::versioning
