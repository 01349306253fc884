// A step: what its changes note, and its flush.
#include "tavrins/platform/durable_changes.hpp"

#include <utility>

#include "flush_strategy.hpp"
#include "step_notes.hpp"
#include "tavrins/platform/write_recorder.hpp"

namespace tavrins::platform {
namespace fs = std::filesystem;

// With Flushing::None both recorder_ and notes_ stay null, and the null notes_ is what turns note,
// note_file, forget_removed and flush into no-ops. The recorder is looked up once, here, so it is
// the constructing thread's even when the changes are made on another.
DurableChanges::DurableChanges(Flushing flushing)
    : flushing_(flushing),
      recorder_(flushing == Flushing::Steps ? RecordingScope::current() : nullptr),
      notes_(flushing == Flushing::Steps ? std::make_unique<StepNotes>() : nullptr) {}

// Defaulted here because unique_ptr can only destroy StepNotes where that type is complete.
DurableChanges::~DurableChanges() = default;

void DurableChanges::record_write(const fs::path& path) const {
    if (recorder_ != nullptr) recorder_->wrote(path);
}

void DurableChanges::note(const fs::path& folder, const fs::path* file, Kept kept) {
    if (!notes_) return;
    if (file != nullptr) record_write(*file);
    record_write(folder);
    notes_->add(folder.native(), file != nullptr ? &file->native() : nullptr, kept == Kept::Inode);
}

void DurableChanges::note_file(const fs::path& file, Kept kept) {
    if (!notes_) return;
    record_write(file);
    notes_->add_file(file.native(), kept == Kept::Inode);
}

void DurableChanges::forget_removed(const fs::path& path, bool with_all_below) {
    if (notes_) notes_->drop(path.native(), with_all_below);
}

// A step made with Flushing::None is never pending, whatever it changed.
bool DurableChanges::pending() const { return notes_ && !notes_->empty(); }

std::expected<void, DiskError> DurableChanges::flush() {
    if (!notes_) return {};
    // The notes are taken out first, so a flush after a successful one covers only what was noted
    // since.
    NotedPaths paths = notes_->take();
    paths.settle();
    if (paths.empty()) return {};
    const auto flushed = flush_noted(paths, recorder_);
    if (!flushed) {
        // A failed flush keeps the step noted for a retry.
        notes_->keep(std::move(paths));
        return std::unexpected(flushed.error());
    }
    if (recorder_ != nullptr) {
        // A flush of whole file systems carries each file's inode too, so whole_inode is then true
        // even for files noted for their bytes alone.
        const bool file_systems = *flushed == FlushedBy::FileSystems;
        for (std::size_t i = 0; i < paths.file_count(); ++i) {
            recorder_->flushed(paths.file_path(i), file_systems || paths.keeps_whole_inode(i));
        }
        for (const std::string& folder : paths.settled_folders()) recorder_->flushed(folder, true);
    }
    return {};
}

std::expected<void, DiskError> write_file_durably(const fs::path& target, const fs::path& temporary,
                                                  std::string_view bytes, mode_t mode) {
    // A failed write returns before the flush, so its own error is the one reported.
    DurableChanges changes;
    if (auto written = changes.write_file(target, temporary, bytes, mode); !written) return written;
    return changes.flush();
}

std::expected<void, DiskError> replace_file_unflushed(const fs::path& target, const fs::path& temporary,
                                                      std::string_view bytes) {
    // Without notes nothing is held for a later flush, so success here does not promise that the
    // bytes outlast a power cut.
    DurableChanges scratch(Flushing::None);
    return scratch.write_file(target, temporary, bytes);
}

}  // namespace tavrins::platform
