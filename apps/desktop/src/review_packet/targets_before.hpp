// What an apply's writeback targets held before it wrote them, kept so that
// a failed apply can put them back in place when the pre-apply tree cannot
// be restored from its snapshot. A restore copies a whole tree and so needs
// room on the disk; writing the old bytes back into the files that held
// them needs no new inode, and removing the files the apply added frees
// theirs. So a full disk that cut the apply short does not also keep its
// edits in the tree for a later call to undo.
#pragma once

#include <sys/types.h>

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "tavrins/platform/durable_changes.hpp"
#include "tavrins/writeback/writeback.hpp"

namespace tavrins::app::review_packet {

class TargetsBefore {
public:
    // Reads every target under `managed_source` as it stands, each path once.
    // Nothing when one is neither a regular file nor missing, or cannot be
    // read: then there is nothing to put back in place.
    [[nodiscard]] static std::optional<TargetsBefore> read(const std::filesystem::path& managed_source,
                                                           const std::vector<writeback::WritebackItem>& items);

    // Writes each file's old bytes and permission bits back into it, removes
    // the files that were missing and then the folders made for them, and
    // flushes what it changed. Stops at the first step that fails, naming
    // its path.
    [[nodiscard]] std::expected<void, platform::DiskError> put_back() const;

private:
    struct Target {
        std::filesystem::path path;
        std::optional<std::string> content;  // none: the file was missing
        mode_t mode = 0;
    };
    std::vector<Target> targets_;
    std::vector<std::filesystem::path> made_folders_;  // missing before, each after its parent
};

}  // namespace tavrins::app::review_packet
