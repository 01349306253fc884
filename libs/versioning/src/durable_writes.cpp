#include "durable_writes.hpp"

#include "tavrins/platform/flush.hpp"

namespace tavrins::versioning::detail {

void note_written(const VersioningStore& store, const std::filesystem::path& path) {
    if (store.recorder) store.recorder->wrote(path);
}

std::expected<void, VersioningError> flush_writes(const VersioningStore& store) {
    if (auto flushed = platform::flush_file_system(store.root); !flushed) {
        return std::unexpected(VersioningError::io(flushed.error(), store.root.string()));
    }
    if (store.recorder) store.recorder->flushed(store.root, true);
    return {};
}

std::expected<void, VersioningError> flush_folder_entries(const VersioningStore& store,
                                                          const std::filesystem::path& folder) {
    if (auto flushed = platform::flush_path(folder); !flushed) {
        return std::unexpected(VersioningError::io(flushed.error(), folder.string()));
    }
    if (store.recorder) store.recorder->flushed(folder, false);
    return {};
}

}  // namespace tavrins::versioning::detail
