/*
 * Gives RenameLack its own error category, so that a file system's missing rename ability travels
 * as a plain std::error_code with a readable message.
 */
#include "tavrins/platform/rename.hpp"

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
        // Reached for values that match no case, since an error_code can carry any int.
        return "the data folder's file system cannot rename as needed";
    }
};

}  // namespace

const std::error_category& rename_lack_category() {
    // Error codes compare categories by address, so there must be one instance.
    static const RenameLackCategory category;
    return category;
}

std::error_code make_error_code(RenameLack lack) { return {static_cast<int>(lack), rename_lack_category()}; }

}  // namespace tavrins::platform
