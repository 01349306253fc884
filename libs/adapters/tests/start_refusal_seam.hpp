// A fault seam for a system short of threads and processes, as under a
// process limit (which does not bind the superuser the tests may run as):
// this file defines `pthread_create` and `posix_spawn` in the test binary,
// where they stand in for the C library's for all code linked into it,
// std::thread included, and passes every call on unchanged, except while a
// RefusedStarts lives: then, past the starts it lets through, each answers
// EAGAIN, as the system does when no thread or process can be had. Include it
// in exactly one source file of a test binary.
#pragma once

#include <dlfcn.h>
#include <pthread.h>
#include <spawn.h>

#include <atomic>
#include <cerrno>

namespace tavrins::testing {

// How many more starts of each kind go through; -1: all of them.
inline std::atomic<int> threads_let_through{-1};
inline std::atomic<int> spawns_let_through{-1};

// Whether the next start is refused, counting it against what is let through.
inline bool refuse_next(std::atomic<int>& let_through) {
    int left = let_through.load();
    while (left > 0 && !let_through.compare_exchange_weak(left, left - 1)) {}
    return left == 0;
}

// While it lives, the starts after the first `threads` threads and `spawns`
// processes fail with EAGAIN; -1 lets every one of that kind through.
class RefusedStarts {
public:
    RefusedStarts(int threads, int spawns) {
        threads_let_through = threads;
        spawns_let_through = spawns;
    }
    ~RefusedStarts() {
        threads_let_through = -1;
        spawns_let_through = -1;
    }
    RefusedStarts(const RefusedStarts&) = delete;
    RefusedStarts& operator=(const RefusedStarts&) = delete;
};

template <class F>
F next_definition(const char* name) {
    return reinterpret_cast<F>(::dlsym(RTLD_NEXT, name));
}

}  // namespace tavrins::testing

extern "C" int pthread_create(pthread_t* thread, const pthread_attr_t* attributes, void* (*start)(void*),
                              void* argument) noexcept {
    if (tavrins::testing::refuse_next(tavrins::testing::threads_let_through)) return EAGAIN;
    using Create = int (*)(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*);
    static const auto create = tavrins::testing::next_definition<Create>("pthread_create");
    return create(thread, attributes, start, argument);
}

extern "C" int posix_spawn(pid_t* pid, const char* path, const posix_spawn_file_actions_t* actions,
                           const posix_spawnattr_t* attributes, char* const argv[], char* const envp[]) {
    if (tavrins::testing::refuse_next(tavrins::testing::spawns_let_through)) return EAGAIN;
    using Spawn = int (*)(pid_t*, const char*, const posix_spawn_file_actions_t*, const posix_spawnattr_t*,
                          char* const[], char* const[]);
    static const auto spawn = tavrins::testing::next_definition<Spawn>("posix_spawn");
    return spawn(pid, path, actions, attributes, argv, envp);
}
