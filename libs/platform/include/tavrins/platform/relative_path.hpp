// The one rule for relative paths that come from the page or from stored
// review packets (what a managed folder's file may be called on top of it is
// the workspace layout's, store/workspace_layout.hpp). Such a path names something inside a folder the program
// manages, and the same text may later be written there, so every reader of
// it applies the same, strict rule.
//
// Components are separated by "/". A component that begins with a drive
// ("C:", any ASCII letter) is refused wherever it stands: on the system the
// paths may come from or go to, "a/C:b" is not a plain name below "a".
#pragma once

#include <string_view>

namespace tavrins::platform {

// Whether `path` stays inside the folder it is relative to: it does not begin
// with "/", holds no NUL (which would end the path early where the system
// reads it, so that "a.txt\0.png" named a.txt), and no component is ".." or
// begins with a drive. Empty and "." components pass, and so does the empty
// path, which names the folder itself.
[[nodiscard]] bool stays_inside(std::string_view path);

}  // namespace tavrins::platform
