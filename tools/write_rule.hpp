// The program changes the disk only through platform's durable unit
// (libs/platform/include/tavrins/platform/durable_changes.hpp, built as the
// target tavrins_durable): checked from what the program's objects call,
// since no reading of the sources can see through a macro, a function
// pointer, a namespace alias or flags kept in a variable.
//
// Every object file the program `tavrins` is linked from (its own and its
// libraries', tools/CMakeLists.txt lists them), the unit's left out, is read
// for the calls it makes: the symbols it leaves undefined, as nm lists them.
// None may call what changes the disk:
//   - what opens a file, since a read and a write cannot be told apart by the
//     call: open, openat, creat, fopen, tmpfile, mkstemp and their kin,
//     mkfifo, mknod, posix_spawn_file_actions_addopen, and the standard
//     library's file streams (an ifstream too: one opened with `out` writes,
//     and one the compiler inlines calls the same basic_filebuf::open as an
//     ofstream). A read opens through platform/read_open.hpp, which can only
//     read.
//   - what makes, renames, links or removes an entry, or changes a file's
//     mode, owner, times, size or attributes, by path or by descriptor;
//   - what only ever writes into a file (pwrite, copy_file_range, fallocate),
//     and every flush: the unit decides what a step waits for;
//   - std::filesystem's changes (create_directory, copy, remove, rename,
//     permissions, resize_file, last_write_time with a time, …);
//   - ioctl, through which clones and a file's attributes change, and
//     syscall, which can make any call: a syscall is a write unless its
//     number is read from the code right before it and is the futex's.
// Not listed: write, writev, send, fwrite and their kin. They write only
// where a descriptor or a stream is open for writing, and no object outside
// the unit can open a file so: what they write goes to a pipe, a socket, a
// standard stream (the log's lines on standard error), or a file the unit
// made and noted.
//
// The few exceptions stand in write_rule.cpp, each with its reason; one that
// no longer matches a call is reported too, so that the list stays true.
// Tests and tools are out of the rule's scope: a test builds the disk the
// program then reads (the write-order tests hold the program's own writes to
// the unit), and a tool runs only while the program is built.
#pragma once

#include <cstddef>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tavrins::tools {

// A call of an object outside the unit that changes the disk.
struct WriteCall {
    std::string source;  // the object's source, as the build names it ("libs/versioning/src/folder_modes.cpp")
    std::string call;    // as nm shows it, demangled ("chmod"), or "syscall (number 87)"

    // `source: call: a write to the disk outside platform's durable unit; …`
    [[nodiscard]] std::string text() const;
    bool operator==(const WriteCall&) const = default;
};

struct WriteReport {
    std::size_t objects_checked = 0;
    std::vector<WriteCall> calls;               // ordered by source and call
    std::vector<std::string> stale_exceptions;  // "source: calls (reason)", matching no call any more
};

// Whether a symbol an object leaves undefined (as `nm -C` shows it) is a call
// of the system's or the standard library's that changes the disk. syscall
// is none here: whether it is depends on its number.
[[nodiscard]] bool is_writing_call(std::string_view symbol);

// The number each call of syscall in `disassembly` (objdump -dr of one
// object) is made with, in order; nothing for a call whose number is not
// set just before it (or for which this machine's code cannot be read).
[[nodiscard]] std::vector<std::optional<long>> syscall_numbers(std::string_view disassembly);

// How many references to syscall `relocations` (objdump -r of one object)
// holds outside its code: its address kept in data, to be called with any
// number.
[[nodiscard]] std::size_t syscall_references_outside_code(std::string_view relocations);

// The source an object was built from, from its path in the build tree
// `build_root` (".../libs/x/CMakeFiles/tavrins_x.dir/src/a.cpp.o" is
// "libs/x/src/a.cpp").
[[nodiscard]] std::string source_of_object(const std::filesystem::path& object,
                                           const std::filesystem::path& build_root);

// The objects the rule reads: the unit's, and those it holds to the unit.
struct ObjectList {
    std::vector<std::filesystem::path> unit;
    std::vector<std::filesystem::path> checked;
};

// Reads the list the build writes: one "unit <object>" or "checked <object>"
// a line.
[[nodiscard]] std::expected<ObjectList, std::string> read_object_list(const std::filesystem::path& file);

// The programs the rule runs, from binutils.
struct Binutils {
    std::string nm;
    std::string objdump;
};

// Reads every checked object and reports each writing call that is no listed
// exception. Fails, rather than passing on nothing, when the list names no
// object of either kind, an object is missing (the program is not built),
// a tool fails, or the unit's own objects show no writing call at all (the
// rule would then be reading nothing).
[[nodiscard]] std::expected<WriteReport, std::string> check_write_calls(const Binutils& tools,
                                                                        const std::filesystem::path& build_root,
                                                                        const ObjectList& objects);

}  // namespace tavrins::tools
