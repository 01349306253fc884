#include "write_rule.hpp"

#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "tavrins/testing/temp_dir.hpp"

namespace tavrins::tools {
namespace {

namespace fs = std::filesystem;

struct Case {
    const char* name;
    const char* code;
    // The calls found, as "line: call".
    std::vector<std::string> found;
};

std::vector<std::string> found_in(const char* code) {
    std::vector<std::string> out;
    for (const WriteCall& call : find_write_calls("a.cpp", code))
        out.push_back(fmt::format("{}: {}", call.line, call.call));
    return out;
}

class WriteCalls : public ::testing::TestWithParam<Case> {};

TEST_P(WriteCalls, FindsEveryCallThatChangesTheDiskItself) { EXPECT_EQ(found_in(GetParam().code), GetParam().found); }

INSTANTIATE_TEST_SUITE_P(
    Cases, WriteCalls,
    ::testing::Values(
        Case{"system_calls",
             "void f() {\n  ::mkdir(p.c_str(), 0755);\n  if (rename(a, b) != 0) {}\n  linkat(d, n, e, m, 0);\n"
             "  ::symlink(t, l);\n  unlinkat(d, n, 0);\n  ::rmdir(x);\n  renameat2(a, b, c, d, 0);\n}\n",
             {"2: ::mkdir", "3: rename", "4: linkat", "5: ::symlink", "6: unlinkat", "7: ::rmdir", "8: renameat2"}},
        Case{"a_system_call_handed_on",
             "gone(path, ::unlink);\nremove_with(::rmdir, path);\n",
             {"1: ::unlink", "2: ::rmdir"}},
        Case{"filesystem_calls",
             "fs::create_directories(p, ec);\nstd::filesystem::remove_all(p);\nfs::rename(a, b);\n"
             "fs::remove(p, ec);\ncreate_directory(p);\nfs::copy_file(a, b);\nstd::filesystem::copy(a, b);\n"
             "fs::create_symlink(t, l);\nstd::ofstream out(p);\n",
             {"1: fs::create_directories", "2: filesystem::remove_all", "3: fs::rename", "4: fs::remove",
              "5: create_directory", "6: fs::copy_file", "7: filesystem::copy", "8: fs::create_symlink",
              "9: std::ofstream"}},
        Case{"opening_to_write_only",
             "Fd a(::open(p, O_RDONLY | O_CLOEXEC));\nFd b(::open(p,\n    O_WRONLY | O_CREAT, 0644));\n"
             "Fd c(openat(d, n, O_RDWR));\nFd e(::open(p, O_PATH | O_DIRECTORY));\n",
             {"2: ::open", "4: openat"}},
        Case{"the_units_own_calls_and_other_names",
             "changes.rename(a, b);\nchanges->remove(p);\nscratch.make_folder(p);\nauto link = x;\n"
             "std::remove(v.begin(), v.end(), 0);\nConnection::open(file, options);\nbool open(Value v);\n"
             "platform::rename_no_replace(a, b);\nremove(target.path);\n",
             {}},
        Case{"comments_and_literals",
             "// ::unlink(p) once stood here\n/* fs::remove_all(p); */\nconst char* s = \"mkdir(\";\n"
             "auto r = R\"(rename(a, b))\";\nchar c = '(';\n::unlink(p);\n",
             {"6: ::unlink"}}),
    [](const auto& info) { return std::string(info.param.name); });

void write(const fs::path& root, const std::vector<std::pair<std::string, std::string>>& files) {
    for (const auto& [path, text] : files) {
        fs::create_directories((root / path).parent_path());
        std::ofstream(root / path, std::ios::binary) << text;
    }
}

TEST(WriteRule, HoldsTheProgramAndTheLibrariesButNotThePlatformTestsOrTools) {
    testing::TempDir dir;
    write(dir.path(), {
                          {"apps/desktop/src/area/a.cpp", "void f() { ::unlink(p); }\n"},
                          {"apps/desktop/tests/area/a_test.cpp", "void f() { ::unlink(p); }\n"},
                          {"libs/store/src/b.cpp", "void g() { fs::remove_all(p); }\n"},
                          {"libs/store/include/tavrins/store/c.hpp", "inline void h() { ::mkdir(p, 0); }\n"},
                          {"libs/store/tests/b_test.cpp", "void g() { fs::remove_all(p); }\n"},
                          {"libs/platform/src/durable.cpp", "void k() { ::rename(a, b); }\n"},
                          {"tools/gen.cpp", "void t() { std::ofstream out(p); }\n"},
                      });
    const auto report = check_write_calls(dir.path());
    ASSERT_TRUE(report.has_value()) << report.error();
    std::vector<std::string> texts;
    for (const WriteCall& call : report->calls) texts.push_back(fmt::format("{}:{}", call.file, call.call));
    EXPECT_EQ(texts, (std::vector<std::string>{"apps/desktop/src/area/a.cpp:::unlink",
                                               "libs/store/include/tavrins/store/c.hpp:::mkdir",
                                               "libs/store/src/b.cpp:fs::remove_all"}));
    EXPECT_EQ(report->files_checked, 3U);
    ASSERT_FALSE(report->calls.empty());
    EXPECT_NE(report->calls.front().text().find("platform::DurableChanges"), std::string::npos);
}

TEST(WriteRule, AMissingSourceFolderFailsTheCheck) {
    testing::TempDir dir;
    EXPECT_FALSE(check_write_calls(dir.path()).has_value());
}

}  // namespace
}  // namespace tavrins::tools
