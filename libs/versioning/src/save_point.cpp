/*
 * Stores named save points, each a record file that points a name at a checkpoint. Creating and
 * reading both get the file's path from save_point_path, so a name is validated before it becomes
 * part of a path. Creation checks the checkpoint first, then takes the store's write lock for the
 * look at an existing record and the write.
 */
#include "tavrins/versioning/save_point.hpp"

#include <sys/stat.h>

#include <fmt/format.h>

#include "durable_writes.hpp"
#include "tavrins/versioning/checkpoint.hpp"
#include "tavrins/versioning/record_files.hpp"
#include "tavrins/versioning/write_lock.hpp"

namespace tavrins::versioning {
namespace fs = std::filesystem;

std::expected<fs::path, VersioningError> save_point_path(const VersioningStore& store, std::string_view name) {
    if (auto valid = validate_save_point_name(name); !valid) return std::unexpected(valid.error());
    return layout_of(store).save_points / record_file_name(name);
}

std::expected<SavePointRecord, VersioningError> read_save_point(const VersioningStore& store, std::string_view name) {
    auto path = save_point_path(store, name);
    if (!path) return std::unexpected(path.error());
    auto stored = read_record_file<StoredSavePointRecord>(*path);
    if (!stored) return std::unexpected(stored.error());
    return from_stored(*stored);
}

std::expected<fs::path, VersioningError> create_save_point(const VersioningStore& store,
                                                           const SavePointRecord& save_point) {
    auto path = save_point_path(store, save_point.name);
    if (!path) return std::unexpected(path.error());
    // The manifest's content is not used: reading it proves that the checkpoint can be found and
    // read, so no save point is written for one that cannot.
    if (auto manifest = read_checkpoint_manifest(store, save_point.checkpoint_id); !manifest) {
        return std::unexpected(manifest.error());
    }

    // Held until return, so that no other writer taking this lock can claim the name between the
    // look below and the end of the flush.
    const StoreWriteLock lock = lock_store_writes(store);
    struct stat st {};
    if (::stat(path->c_str(), &st) == 0) {
        auto existing = read_save_point(store, save_point.name);
        if (!existing) return std::unexpected(existing.error());
        // A name keeps its checkpoint once given. Saving "a" for checkpoint X twice passes and
        // writes the record again with the new call's fields; saving "a" for Y after X is refused.
        // An existing record that cannot be read ends the call above instead of being overwritten.
        if (existing->checkpoint_id != save_point.checkpoint_id) {
            return std::unexpected(VersioningError::invalid_layout(
                fmt::format("save point name already targets a different checkpoint: {}", save_point.name)));
        }
    }
    // The checkpoint it names was flushed when it was made.
    platform::DurableChanges changes;
    if (auto written = write_pretty_record(changes, *path, into_stored(save_point)); !written) {
        return std::unexpected(written.error());
    }
    // The path is returned after the step has ended, so a failed flush is reported even though the
    // record may already be in place.
    if (auto flushed = detail::end_step(changes); !flushed) return std::unexpected(flushed.error());
    return *path;
}

}  // namespace tavrins::versioning
