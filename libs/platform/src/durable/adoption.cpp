// What another library wrote for a step, taken into the step's notes.
#include "failures.hpp"
#include "tavrins/platform/durable_changes.hpp"

namespace tavrins::platform {
namespace fs = std::filesystem;

std::expected<void, DiskError> DurableChanges::adopt_tree(const fs::path& root) {
    std::error_code ec;
    note(folder_of(root));
    note(root);
    for (fs::recursive_directory_iterator it(root, ec), end; it != end; it.increment(ec)) {
        if (ec) break;
        // A link is judged as itself, so it gets no note of its own; the note on its folder covers
        // its entry.
        const fs::file_status status = it->symlink_status(ec);
        if (ec) break;
        if (fs::is_directory(status)) {
            note(it->path());
        } else if (fs::is_regular_file(status)) {
            note(it->path().parent_path(), &it->path());
        }
    }
    // A walk that fails ends the loop just as a finished one does; only ec tells them apart.
    if (ec) return failed(DiskError::Action::Flush, root, ec);
    return {};
}

}  // namespace tavrins::platform
