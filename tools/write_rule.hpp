// The program changes the disk only through platform::DurableChanges:
// checked from the sources, as the include direction is.
//
// Outside libs/platform, no source of the program (apps/desktop/src) or of a
// library (libs/*/src, libs/*/include) makes a file, folder or link, renames
// or removes one itself: no open or openat with O_CREAT, O_WRONLY or O_RDWR
// (nor creat), no rename*, link*, symlink*, mkdir*, unlink* or rmdir, no
// std::filesystem create_directory, create_directories, create_symlink,
// create_hard_link, rename, remove, remove_all or copy*, no std::ofstream. A
// call of a member (`changes.rename(…)`) is the unit's own, and text in
// comments and string literals is no call. The few allowed exceptions are
// listed in write_rule.cpp, each with its reason; one that no longer matches
// a call is reported too, so that the list stays true.
//
// Tests and tools are out of its scope: a test builds the disk the program
// then reads (and the write-order test holds the program's own writes to the
// unit), and a tool runs only while the program is built, writing the
// generated sources of the build folder.
#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <vector>

namespace tavrins::tools {

struct WriteCall {
    std::string file;  // relative to the checked root, "/" between components
    std::size_t line = 0;
    std::string call;  // the name called, as written ("mkdir", "fs::remove_all")

    // `file:line: call: a write to the disk outside libs/platform; …`
    [[nodiscard]] std::string text() const;
    bool operator==(const WriteCall&) const = default;
};

struct WriteReport {
    std::size_t files_checked = 0;
    std::vector<WriteCall> calls;               // ordered by file and line
    std::vector<std::string> stale_exceptions;  // "file: call", matching no call any more
};

// The write calls in one source's text, comments and string literals left out.
[[nodiscard]] std::vector<WriteCall> find_write_calls(const std::string& file, const std::string& text);

// Reads every C++ source and header of apps/desktop/src and libs/*/{src,include}
// under `root`, libs/platform left out, and reports every write call that is
// no allowed exception. Fails, rather than passing on nothing, when either
// folder is missing or cannot be read.
[[nodiscard]] std::expected<WriteReport, std::string> check_write_calls(const std::filesystem::path& root);

}  // namespace tavrins::tools
