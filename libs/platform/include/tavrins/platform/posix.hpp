// Small POSIX owners shared by everything that starts child processes.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <unistd.h>

#include <cerrno>
#include <expected>

#include <string>
#include <vector>

#include "tavrins/platform/fd.hpp"
#include "tavrins/platform/null_device.hpp"

namespace tavrins::platform {

// Owns the file actions of one posix_spawn call, and the null device the
// child's streams are put on (no child opens a file itself: what the parent
// opens is held here until the child is started).
class FileActions {
public:
    FileActions() { posix_spawn_file_actions_init(&actions_); }
    FileActions(const FileActions&) = delete;
    FileActions& operator=(const FileActions&) = delete;
    ~FileActions() { posix_spawn_file_actions_destroy(&actions_); }
    posix_spawn_file_actions_t* get() { return &actions_; }

    // The child's standard input reads the null device, so it never waits on
    // ours; its standard output goes to `out` and its standard error to
    // `err`. The error is errno's when the null device cannot be opened.
    [[nodiscard]] std::expected<void, int> read_nothing_and_write_to(int out, int err) {
        if (auto null = put_on_null_device(STDIN_FILENO); !null) return null;
        posix_spawn_file_actions_adddup2(&actions_, out, STDOUT_FILENO);
        posix_spawn_file_actions_adddup2(&actions_, err, STDERR_FILENO);
        return {};
    }

    // All three standard streams of the child on the null device.
    [[nodiscard]] std::expected<void, int> all_on_null_device() {
        for (const int stream : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) {
            if (auto null = put_on_null_device(stream); !null) return null;
        }
        return {};
    }

private:
    std::expected<void, int> put_on_null_device(int stream) {
        if (!null_) null_ = open_null_device();
        if (!null_) return std::unexpected(errno);
        posix_spawn_file_actions_adddup2(&actions_, null_.get(), stream);
        return {};
    }

    posix_spawn_file_actions_t actions_;
    Fd null_;
};

// Owns the attributes of one posix_spawn call.
class SpawnAttributes {
public:
    SpawnAttributes() { posix_spawnattr_init(&attributes_); }
    SpawnAttributes(const SpawnAttributes&) = delete;
    SpawnAttributes& operator=(const SpawnAttributes&) = delete;
    ~SpawnAttributes() { posix_spawnattr_destroy(&attributes_); }
    posix_spawnattr_t* get() { return &attributes_; }

    // Sets `flags` and starts the child with no signal blocked and every
    // signal at its default action: the program blocks its stop signals for
    // the one thread that waits for them, and a program it starts must not
    // go on with them blocked.
    void set_flags_with_plain_signals(short flags) {
        sigset_t none;
        sigset_t all;
        sigemptyset(&none);
        sigfillset(&all);
        posix_spawnattr_setflags(&attributes_,
                                 static_cast<short>(flags | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF));
        posix_spawnattr_setsigmask(&attributes_, &none);
        posix_spawnattr_setsigdefault(&attributes_, &all);
    }

private:
    posix_spawnattr_t attributes_;
};

// The null-terminated pointer array an exec call takes; valid while `items` lives.
// An item holding a NUL is EINVAL: the child would see it cut short there, a
// path or an option other than the one asked for.
[[nodiscard]] inline std::expected<std::vector<char*>, int> c_strings(const std::vector<std::string>& items) {
    std::vector<char*> out;
    out.reserve(items.size() + 1);
    for (const auto& s : items) {
        if (s.find('\0') != std::string::npos) return std::unexpected(EINVAL);
        out.push_back(const_cast<char*>(s.c_str()));
    }
    out.push_back(nullptr);
    return out;
}

}  // namespace tavrins::platform
