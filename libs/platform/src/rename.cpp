#include "tavrins/platform/rename.hpp"

#include <fcntl.h>
#include <stdio.h>

#include <algorithm>
#include <cerrno>
#include <string>

namespace tavrins::platform {

namespace {

class RenameLackCategory final : public std::error_category {
public:
    [[nodiscard]] const char* name() const noexcept override { return "rename"; }
    [[nodiscard]] std::string message(int value) const override {
        switch (static_cast<RenameLack>(value)) {
            case RenameLack::NoReplace:
                return "the data folder's file system cannot rename a folder without the risk of replacing "
                       "another (it refuses RENAME_NOREPLACE)";
        }
        return "the data folder's file system cannot rename as needed";
    }
};

// EINVAL also answers a folder renamed below itself; that is the caller's
// mistake, not the file system's lack, and keeps its own text.
bool renames_into_itself(const std::filesystem::path& from, const std::filesystem::path& to) {
    const auto [f, t] = std::mismatch(from.begin(), from.end(), to.begin(), to.end());
    return f == from.end() && t != to.end();
}

}  // namespace

const std::error_category& rename_lack_category() {
    static const RenameLackCategory category;
    return category;
}

std::error_code make_error_code(RenameLack lack) { return {static_cast<int>(lack), rename_lack_category()}; }

std::error_code rename_no_replace(const std::filesystem::path& from, const std::filesystem::path& to) {
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return {};
    const int error = errno;
    if ((error == EINVAL && !renames_into_itself(from, to)) || error == ENOSYS) return RenameLack::NoReplace;
    return {error, std::generic_category()};
}

}  // namespace tavrins::platform
