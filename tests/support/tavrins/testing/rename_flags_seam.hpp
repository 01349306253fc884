// A fault seam for file systems whose renames refuse flags (exFAT through
// FUSE answers EINVAL to RENAME_NOREPLACE and RENAME_EXCHANGE): this file
// defines `renameat2` in the test binary, where it stands in for the C
// library's for all code linked into it, and passes every call on to the
// kernel unchanged, except while a RefusedRenameFlags lives: then a rename
// with flags answers EINVAL, as such a file system does. Include it in
// exactly one source file of a test binary.
#pragma once

#include <stdio.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

namespace tavrins::testing {

inline std::atomic<bool> rename_flags_refused{false};

// While it lives, renames with flags fail with EINVAL.
class RefusedRenameFlags {
public:
    RefusedRenameFlags() { rename_flags_refused = true; }
    ~RefusedRenameFlags() { rename_flags_refused = false; }
    RefusedRenameFlags(const RefusedRenameFlags&) = delete;
    RefusedRenameFlags& operator=(const RefusedRenameFlags&) = delete;
};

}  // namespace tavrins::testing

extern "C" int renameat2(int old_dir, const char* old_path, int new_dir, const char* new_path,
                         unsigned int flags) noexcept {
    if (flags != 0 && tavrins::testing::rename_flags_refused) {
        errno = EINVAL;
        return -1;
    }
    return static_cast<int>(::syscall(SYS_renameat2, old_dir, old_path, new_dir, new_path, flags));
}
