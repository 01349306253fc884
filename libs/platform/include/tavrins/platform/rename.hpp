// The error that names a file system unable to rename without replacing
// (DurableChanges::rename_no_replace answers it).
//
// Some file systems (exFAT and others reached through FUSE, some network
// file systems) refuse the flag with EINVAL. A caller that relies on the
// rename to keep two makers apart cannot go on without it, and a plain
// rename in its place could replace another's folder; so the lack is
// reported as an error of its own, whose text says what the file system
// cannot do, before anything that depends on the rename is changed.
#pragma once

#include <system_error>

namespace tavrins::platform {

enum class RenameLack {
    NoReplace = 1,  // the file system refuses RENAME_NOREPLACE
};

[[nodiscard]] const std::error_category& rename_lack_category();
[[nodiscard]] std::error_code make_error_code(RenameLack lack);

}  // namespace tavrins::platform

template <>
struct std::is_error_code_enum<tavrins::platform::RenameLack> : std::true_type {};
