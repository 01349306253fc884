/*
 * Runs the write rule at two depths: on literal strings, for the symbol classifier and the
 * path-to-source mapping, and on real object files that the tests compile themselves. ObjectTree
 * turns a snippet of code into an object placed as CMake would place it under a temporary
 * directory. That directory is then handed to check_write_calls as the build root, so the sources
 * in its report read like those of the program's own build. The compiler, nm and objdump come in
 * through the macros TAVRINS_CXX, TAVRINS_NM and TAVRINS_OBJDUMP, which must be defined when this
 * is compiled.
 */
#include "write_rule.hpp"

#include <sys/syscall.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "tavrins/platform/process.hpp"
#include "tavrins/testing/files.hpp"
#include "tavrins/testing/temp_dir.hpp"

namespace tavrins::tools {
namespace {

namespace fs = std::filesystem;

struct SymbolCase {
    const char* symbol;
    bool writes;
};

class WritingCalls : public ::testing::TestWithParam<SymbolCase> {};

// The symbol is printed on failure because the case's name holds only its index.
TEST_P(WritingCalls, AreTheCallsThatChangeTheDisk) {
    EXPECT_EQ(is_writing_call(GetParam().symbol), GetParam().writes) << GetParam().symbol;
}

// Near twins sit on both sides. last_write_time counts only with a time among its arguments,
// basic_filebuf counts for open but not for close, and "open" counts while "open(Value)", a C++
// function with a parameter list, does not. Cases are named by index since gtest allows only
// letters, digits and underscores there, so a case put in the middle renames those after it.
INSTANTIATE_TEST_SUITE_P(
    Symbols, WritingCalls,
    ::testing::Values(
        SymbolCase{"open", true}, SymbolCase{"__open_2", true}, SymbolCase{"openat", true}, SymbolCase{"fopen", true},
        SymbolCase{"mkstemp", true}, SymbolCase{"unlink", true}, SymbolCase{"renameat2", true},
        SymbolCase{"chmod", true}, SymbolCase{"fchmod", true}, SymbolCase{"ftruncate", true},
        SymbolCase{"copy_file_range", true}, SymbolCase{"fdatasync", true},
        SymbolCase{"posix_spawn_file_actions_addopen", true}, SymbolCase{"ioctl", true},
        SymbolCase{"std::filesystem::permissions(std::filesystem::__cxx11::path const&, std::filesystem::perms, "
                   "std::filesystem::perm_options, std::error_code&)",
                   true},
        SymbolCase{"std::filesystem::resize_file(std::filesystem::__cxx11::path const&, unsigned long)", true},
        SymbolCase{"std::filesystem::remove_all(std::filesystem::__cxx11::path const&, std::error_code&)", true},
        SymbolCase{"std::filesystem::last_write_time(std::filesystem::__cxx11::path const&, "
                   "std::chrono::time_point<std::filesystem::__file_clock, std::chrono::duration<long, "
                   "std::ratio<1l, 1000000000l> > >)",
                   true},
        SymbolCase{"vtable for std::basic_ifstream<char, std::char_traits<char> >", true},
        SymbolCase{"std::basic_filebuf<char, std::char_traits<char> >::open(char const*, std::_Ios_Openmode)", true},
        // Reads, and writes where only an open descriptor leads.
        SymbolCase{"read", false}, SymbolCase{"write", false}, SymbolCase{"fwrite", false},
        SymbolCase{"opendir", false}, SymbolCase{"lstat", false}, SymbolCase{"syscall", false},
        SymbolCase{"std::filesystem::status(std::filesystem::__cxx11::path const&, std::error_code&)", false},
        SymbolCase{"std::filesystem::last_write_time(std::filesystem::__cxx11::path const&)", false},
        SymbolCase{"std::basic_filebuf<char, std::char_traits<char> >::close()", false},
        SymbolCase{"tavrins::platform::rename_no_replace(std::filesystem::__cxx11::path const&, "
                   "std::filesystem::__cxx11::path const&)",
                   false},
        SymbolCase{"open(Value)", false}),
    [](const auto& info) { return fmt::format("case_{}", info.index); });

// The CMakeFiles/<target>.dir pair drops out wherever it stands, and so do the build root and the
// final ".o". A path without that pair loses only the root and the suffix.
TEST(WriteRule, NamesEachObjectByItsSource) {
    const fs::path build = "/b";
    EXPECT_EQ(source_of_object("/b/libs/versioning/CMakeFiles/tavrins_versioning.dir/src/folder_modes.cpp.o", build),
              "libs/versioning/src/folder_modes.cpp");
    EXPECT_EQ(source_of_object("/b/apps/desktop/CMakeFiles/tavrins.dir/src/main.cpp.o", build),
              "apps/desktop/src/main.cpp");
    EXPECT_EQ(source_of_object("/b/loose/a.cpp.o", build), "loose/a.cpp");
}

// A tree of objects compiled as the build compiles the program's, each
// where the build would put the object of its source.
class ObjectTree {
public:
    // Compiles `code` as `source` of `target` (at `folder` of the build).
    fs::path compile(std::string_view folder, std::string_view target, std::string_view source, std::string_view code) {
        const fs::path source_path = dir_.path() / "sources" / folder / source;
        testing::write_file(source_path, std::string(code));
        // For example "libs/store", "tavrins_store" and "src/direct.cpp" give
        // libs/store/CMakeFiles/tavrins_store.dir/src/direct.cpp.o under the root, which the rule
        // names libs/store/src/direct.cpp. The "sources" folder the code was written to never
        // shows in that name.
        const fs::path object =
            dir_.path() / folder / "CMakeFiles" / fmt::format("{}.dir", target) / fmt::format("{}.o", source);
        // The compiler does not create missing directories for its -o path.
        fs::create_directories(object.parent_path());
        // Stopping at -c leaves calls into the libraries as undefined symbols, which is what the
        // rule reads, and lets a snippet do without main.
        const auto compiled =
            platform::run_process({TAVRINS_CXX, "-std=c++23", "-O2", "-c", source_path.string(), "-o", object.string()},
                                  platform::current_environment());
        // An EXPECT, because gtest's ASSERT macros need a function returning void. After a failed
        // compile the test therefore goes on with a path to no object.
        EXPECT_TRUE(compiled && compiled->succeeded()) << source << ": " << (compiled ? compiled->stderr_bytes : "");
        return object;
    }
    [[nodiscard]] const fs::path& root() const { return dir_.path(); }

private:
    // Holds sources and objects alike, so the tree has to live as long as the paths compile
    // returned are in use.
    testing::TempDir dir_;
};

const Binutils kTools{TAVRINS_NM, TAVRINS_OBJDUMP};

// Its unlink is needed: check_write_calls refuses a unit whose objects show no writing call.
constexpr std::string_view kUnit = R"(#include <unistd.h>
int gone(const char* p) { return ::unlink(p); }
)";

// Keeps the report's order and leaves out the explanation text() adds, so that a test can match on
// "source: call" alone.
std::vector<std::string> found(const WriteReport& report) {
    std::vector<std::string> out;
    for (const WriteCall& call : report.calls) out.push_back(fmt::format("{}: {}", call.source, call.call));
    return out;
}

// A raw write in every shape a text could hide it in, and the reads and
// waits beside it that change nothing: the objects show each write.
TEST(WriteRule, FindsAWriteHoweverTheSourceSpellsIt) {
    ObjectTree tree;
    ObjectList objects;
    objects.unit.push_back(tree.compile("libs/platform", "tavrins_durable", "src/durable/removals.cpp", kUnit));
    objects.checked.push_back(tree.compile("libs/store", "tavrins_store", "src/direct.cpp", R"(#include <unistd.h>
int drop(const char* p) { return ::unlink(p); }
)"));
    // Taking the function's address leaves the same undefined symbol as calling it.
    objects.checked.push_back(tree.compile("libs/store", "tavrins_store", "src/pointer.cpp", R"(#include <cstdio>
auto renaming = ::rename;
)"));
    // A wrapper outside the unit, in the unit's own library: its name is no pass.
    objects.checked.push_back(tree.compile("libs/platform", "tavrins_platform", "src/rename.cpp", R"(#include <fcntl.h>
#include <stdio.h>
namespace tavrins::platform {
int rename_no_replace(const char* from, const char* to) {
    return ::renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE);
}
}
)"));
    // Its callers call no system write themselves.
    objects.checked.push_back(tree.compile("apps/desktop", "tavrins_desktop_core", "src/caller.cpp", R"(
namespace tavrins::platform { int rename_no_replace(const char* from, const char* to); }
int place(const char* a, const char* b) { return tavrins::platform::rename_no_replace(a, b); }
)"));
    // Each statement hides its write differently: flags known only at run time, a macro, a
    // namespace alias, a stream, a bare system call number. The global at the end puts syscall's
    // address into data, outside the code, so it must be reported apart from the numbered call.
    objects.checked.push_back(tree.compile("libs/versioning", "tavrins_versioning", "src/hidden.cpp", R"(
#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <filesystem>
#include <fstream>
#define TAKE_AWAY(p) std::filesystem::remove_all(p)
namespace files = std::filesystem;
void hidden(const char* p, int flags_given) {
    const int flags = O_WRONLY | O_CREAT | flags_given;
    ::close(::open(p, flags, 0644));
    TAKE_AWAY(p);
    files::permissions(p, files::perms::owner_all);
    files::resize_file(p, 0);
    std::ofstream(p) << "x";
    ::syscall(SYS_unlink, p);
    ::copy_file_range(0, nullptr, 1, nullptr, 1, 0);
}
long (*raw_call)(long, ...) = ::syscall;
)"));
    // The atomic's wait and notify_all are here for the futex: they reach the kernel through
    // syscall, with the one number the rule lets pass.
    objects.checked.push_back(tree.compile("libs/wire", "tavrins_wire", "src/harmless.cpp", R"(
#include <unistd.h>
#include <atomic>
#include <cstdio>
#include <filesystem>
std::atomic<int> ready{0};
bool harmless(const char* p) {
    ::write(2, "x", 1);
    std::fwrite("x", 1, 1, stderr);
    ready.wait(0);
    ready.notify_all();
    return std::filesystem::exists(std::filesystem::status(p));
}
)"));
    // The reading opener's opens are its own, listed exception.
    objects.checked.push_back(
        tree.compile("libs/platform", "tavrins_platform", "src/read_open.cpp", R"(#include <fcntl.h>
int open_to_read(const char* p, int how) { return ::open(p, O_RDONLY | (how & O_NOFOLLOW)); }
)"));

    const auto report = check_write_calls(kTools, tree.root(), objects);
    ASSERT_TRUE(report.has_value()) << report.error();
    // Seven objects; the unit's is not counted.
    EXPECT_EQ(report->objects_checked, objects.checked.size());
    const auto calls = found(*report);
    // Compares only the start, since a demangled C++ call goes on with an argument list whose
    // spelling belongs to the standard library.
    const auto has = [&](std::string_view prefix) {
        return std::ranges::any_of(calls, [&](const std::string& call) { return call.starts_with(prefix); });
    };
    EXPECT_TRUE(has("libs/store/src/direct.cpp: unlink")) << fmt::format("{}", fmt::join(calls, "\n"));
    EXPECT_TRUE(has("libs/store/src/pointer.cpp: rename"));
    EXPECT_TRUE(has("libs/platform/src/rename.cpp: renameat2"));
    EXPECT_TRUE(has("libs/versioning/src/hidden.cpp: open"));
    EXPECT_TRUE(has("libs/versioning/src/hidden.cpp: std::filesystem::remove_all("));
    EXPECT_TRUE(has("libs/versioning/src/hidden.cpp: std::filesystem::permissions("));
    EXPECT_TRUE(has("libs/versioning/src/hidden.cpp: std::filesystem::resize_file("));
    // Loose on purpose: the stream may appear as a constructor of basic_ofstream or, once inlined,
    // as basic_filebuf::open.
    EXPECT_TRUE(has("libs/versioning/src/hidden.cpp: std::basic_"));
    // The number depends on the machine, so it comes from the system header; on x86-64 the entry
    // reads "syscall (number 87)".
    EXPECT_TRUE(has(fmt::format("libs/versioning/src/hidden.cpp: syscall (number {})", SYS_unlink)));
    EXPECT_TRUE(has("libs/versioning/src/hidden.cpp: copy_file_range"));
    EXPECT_TRUE(has("libs/versioning/src/hidden.cpp: syscall (its address kept)"));
    EXPECT_FALSE(has("apps/desktop/src/caller.cpp")) << fmt::format("{}", fmt::join(calls, "\n"));
    EXPECT_FALSE(has("libs/wire/src/harmless.cpp")) << fmt::format("{}", fmt::join(calls, "\n"));
    // Its open is matched by an exception, which is also why that exception is not among the stale
    // ones below.
    EXPECT_FALSE(has("libs/platform/src/read_open.cpp"));
    EXPECT_FALSE(has("libs/platform/src/durable/"));
    // Guards the front() that follows.
    ASSERT_FALSE(report->calls.empty());
    EXPECT_NE(report->calls.front().text().find("platform::DurableChanges"), std::string::npos);
    // The exceptions this tree has no call for are named as matching none.
    ASSERT_EQ(report->stale_exceptions.size(), 2U);
    // The order is fixed here as well as the count, so a new exception in write_rule.cpp that
    // matches nothing in this tree changes these expectations.
    EXPECT_TRUE(report->stale_exceptions[0].starts_with("libs/platform/src/null_device.cpp"));
    EXPECT_TRUE(report->stale_exceptions[1].starts_with("apps/desktop/src/shell/serve_*"));
}

TEST(WriteRule, ReadsNothingIntoAListItCannotCheck) {
    ObjectTree tree;
    const fs::path unit = tree.compile("libs/platform", "tavrins_durable", "src/durable/removals.cpp", kUnit);
    const fs::path quiet = tree.compile("libs/wire", "tavrins_wire", "src/quiet.cpp", "int quiet() { return 1; }\n");
    struct Case {
        const char* name;
        ObjectList objects;
    };
    // Each case breaks one condition. In the last, the quiet object stands in for the unit too, so
    // no writing call is seen where one must be.
    for (const Case& c : {Case{"no unit", {{}, {quiet}}}, Case{"nothing to check", {{unit}, {}}},
                          Case{"an object not built", {{unit}, {tree.root() / "missing.cpp.o"}}},
                          Case{"a unit that writes nothing", {{quiet}, {quiet}}}}) {
        EXPECT_FALSE(check_write_calls(kTools, tree.root(), c.objects).has_value()) << c.name;
    }
    // The same two objects in their proper roles pass, which shows that the failures above come
    // from the lists and not from the tools or the compile.
    EXPECT_TRUE(check_write_calls(kTools, tree.root(), {{unit}, {quiet}}).has_value());
}

TEST(WriteRule, ReadsTheListTheBuildWrites) {
    testing::TempDir dir;
    // A target without objects leaves its word alone on a line.
    testing::write_file(dir.path() / "list.txt", "unit /b/u.o\nunit /b/v.o\nchecked \nchecked /b/c.o\n");
    const auto list = read_object_list(dir.path() / "list.txt");
    ASSERT_TRUE(list.has_value()) << list.error();
    EXPECT_EQ(list->unit, (std::vector<fs::path>{"/b/u.o", "/b/v.o"}));
    // The bare "checked " line must add no empty path.
    EXPECT_EQ(list->checked, (std::vector<fs::path>{"/b/c.o"}));
    // One unknown word fails the whole list, though the line before it is valid.
    testing::write_file(dir.path() / "odd.txt", "unit /b/u.o\nother /b/c.o\n");
    EXPECT_FALSE(read_object_list(dir.path() / "odd.txt").has_value());
}

}  // namespace
}  // namespace tavrins::tools
