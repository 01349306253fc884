// Opening a file or folder to read it: the one way the program opens
// anything that it does not change. No option here asks for writing,
// making, emptying or appending, so a descriptor opened here can only read
// (or, with PlaceOnly, only name a place), and the write rule
// (tools/write_rule.hpp), which cannot tell an open's flags from the call,
// lets the opening calls stand here alone, beside the durable unit's.
//
// Each gives an invalid Fd on failure with errno as the system left it, as
// the open call it stands for does, so that a caller tells ELOOP or ENOENT
// apart as before.
#pragma once

#include <filesystem>

#include "tavrins/platform/fd.hpp"

namespace tavrins::platform {

// How a read opens, beside reading (and closing on exec, always).
enum class Reading : unsigned {
    Plain = 0,
    Folder = 1U << 0,      // only a folder (O_DIRECTORY)
    NoLinks = 1U << 1,     // never through a link at the last step (O_NOFOLLOW)
    NoWait = 1U << 2,      // a FIFO or device does not hold the open (O_NONBLOCK)
    NoTerminal = 1U << 3,  // a terminal does not become ours (O_NOCTTY)
    PlaceOnly = 1U << 4,   // a place to start from or to compare, no reading (O_PATH)
};

[[nodiscard]] constexpr Reading operator|(Reading a, Reading b) {
    return static_cast<Reading>(static_cast<unsigned>(a) | static_cast<unsigned>(b));
}

// How a path below a folder may be walked (openat2's resolve rules): never
// out of the folder, through ".." or an absolute link, and never through a
// link of /proc's; with NoLinks through no link at all, with SameMount onto
// no other file system.
enum class Beneath : unsigned {
    Inside = 0,
    NoLinks = 1U << 0,
    SameMount = 1U << 1,
};

[[nodiscard]] constexpr Beneath operator|(Beneath a, Beneath b) {
    return static_cast<Beneath>(static_cast<unsigned>(a) | static_cast<unsigned>(b));
}

[[nodiscard]] Fd open_to_read(const std::filesystem::path& path, Reading how = Reading::Plain);
// `name` (or a relative path) inside the folder open as `folder_fd`.
[[nodiscard]] Fd open_to_read_at(int folder_fd, const char* name, Reading how = Reading::Plain);
// `below` inside the folder open as `folder_fd`, walked by the kernel under
// `rules`; a kernel without openat2 answers ENOSYS.
[[nodiscard]] Fd open_beneath_to_read(int folder_fd, const std::filesystem::path& below, Reading how,
                                      Beneath rules = Beneath::Inside);

}  // namespace tavrins::platform
