#include "durable_writes.hpp"

#include "tavrins/platform/flush.hpp"

namespace tavrins::versioning::detail {

void note_written(const VersioningStore&, const std::filesystem::path& path) {
    if (auto* recorder = platform::RecordingScope::current()) recorder->wrote(path);
}

void note_flushed(const std::filesystem::path& path) {
    if (auto* recorder = platform::RecordingScope::current()) recorder->flushed(path, false);
}

std::expected<void, VersioningError> flush_writes(const VersioningStore& store) {
    if (auto flushed = platform::flush_file_system(store.root); !flushed) {
        return std::unexpected(VersioningError::io(flushed.error(), store.root.string()));
    }
    if (auto* recorder = platform::RecordingScope::current()) recorder->flushed(store.root, true);
    return {};
}

std::expected<void, VersioningError> flush_folder_entries(const VersioningStore&, const std::filesystem::path& folder) {
    if (auto flushed = platform::flush_path(folder); !flushed) {
        return std::unexpected(VersioningError::io(flushed.error(), folder.string()));
    }
    note_flushed(folder);
    return {};
}

}  // namespace tavrins::versioning::detail
