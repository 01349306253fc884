/*
 * Keeps libgit2's counted global state initialised while a GitLibrary object lives.
 */
#include "tavrins/versioning/git_library.hpp"

#include <git2.h>

namespace tavrins::versioning {

GitLibrary::GitLibrary() { git_libgit2_init(); }
GitLibrary::~GitLibrary() { git_libgit2_shutdown(); }

}  // namespace tavrins::versioning
