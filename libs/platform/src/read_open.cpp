/*
 * Opens files and folders for reading only, by path, relative to a folder descriptor, or confined
 * below such a folder. All three turn their options into open flags through reading_flags, so
 * close-on-exec is set on each descriptor.
 */
#include "tavrins/platform/read_open.hpp"

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace tavrins::platform {

namespace {

bool has(Reading how, Reading option) { return (static_cast<unsigned>(how) & static_cast<unsigned>(option)) != 0; }
bool has(Beneath rules, Beneath rule) { return (static_cast<unsigned>(rules) & static_cast<unsigned>(rule)) != 0; }

// The flags of a read: O_RDONLY is no flag, and nothing else here writes.
int reading_flags(Reading how) {
    // O_NOFOLLOW guards only the last step of a path; O_NONBLOCK keeps the opening of a FIFO from
    // waiting for a writer.
    return O_RDONLY | O_CLOEXEC | (has(how, Reading::Folder) ? O_DIRECTORY : 0) |
           (has(how, Reading::NoLinks) ? O_NOFOLLOW : 0) | (has(how, Reading::NoWait) ? O_NONBLOCK : 0) |
           (has(how, Reading::NoTerminal) ? O_NOCTTY : 0) | (has(how, Reading::PlaceOnly) ? O_PATH : 0);
}

}  // namespace

Fd open_to_read(const std::filesystem::path& path, Reading how) { return Fd(::open(path.c_str(), reading_flags(how))); }

Fd open_to_read_at(int folder_fd, const char* name, Reading how) {
    return Fd(::openat(folder_fd, name, reading_flags(how)));
}

Fd open_beneath_to_read(int folder_fd, const std::filesystem::path& below, Reading how, Beneath rules) {
    open_how opening{};
    opening.flags = static_cast<unsigned>(reading_flags(how));
    // The kernel itself refuses absolute paths and any ".." or link that leads out of the folder,
    // during the lookup.
    opening.resolve = RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS |
                      (has(rules, Beneath::NoLinks) ? RESOLVE_NO_SYMLINKS : 0) |
                      (has(rules, Beneath::SameMount) ? RESOLVE_NO_XDEV : 0);
    // No C library wrapper yet.
    return Fd(static_cast<int>(::syscall(SYS_openat2, folder_fd, below.c_str(), &opening, sizeof opening)));
}

}  // namespace tavrins::platform
