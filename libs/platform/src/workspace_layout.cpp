/*
 * Builds the paths of the versioning and imports folders below a workspace root by joining names
 * alone; the disk is neither read nor changed.
 */
#include "tavrins/platform/workspace_layout.hpp"

namespace tavrins::platform {

std::filesystem::path versioning_folder_of(const std::filesystem::path& workspace_root) {
    return workspace_root / kRecordsFolderName / "versioning";
}

std::filesystem::path imports_folder_of(const std::filesystem::path& workspace_root) {
    return workspace_root / kRecordsFolderName / "imports";
}

}  // namespace tavrins::platform
