// One reference to the git library's process-wide state, which the library
// counts.
//
// The first reference sets the library up (with its TLS backend that means
// reading the system's certificate bundle, some milliseconds) and the last
// one tears it down. Every opening of a repository takes a reference of its
// own; a long-lived owner (the application's runtime) keeps one more, so that
// an opening costs an increment, not a set-up.
#pragma once

namespace tavrins::versioning {

class GitLibrary {
public:
    GitLibrary();
    ~GitLibrary();
    GitLibrary(const GitLibrary&) = delete;
    GitLibrary& operator=(const GitLibrary&) = delete;
};

}  // namespace tavrins::versioning
