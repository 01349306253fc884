// The opener of reads: what it opens can only read, and its options refuse
// what they say.
#include "tavrins/platform/read_open.hpp"

#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "tavrins/platform/whole_file.hpp"
#include "tavrins/testing/files.hpp"
#include "tavrins/testing/temp_dir.hpp"

namespace tavrins::platform {
namespace {

namespace fs = std::filesystem;

TEST(ReadOpen, WhatItOpensReadsAndNeverWrites) {
    const testing::TempDir dir;
    testing::write_file(dir.path() / "brief.txt", "Schriftsatz");
    const Fd fd = open_to_read(dir.path() / "brief.txt");
    ASSERT_TRUE(fd);
    // The write fails because the descriptor was not opened for writing, whatever the file's
    // permissions would allow.
    EXPECT_LT(::write(fd.get(), "x", 1), 0);
    EXPECT_EQ(errno, EBADF);
    EXPECT_EQ(read_all(fd).value_or(""), "Schriftsatz");
    EXPECT_EQ(testing::read_file(dir.path() / "brief.txt"), "Schriftsatz");
}

TEST(ReadOpen, EachOptionRefusesWhatItSays) {
    const testing::TempDir dir;
    testing::write_file(dir.path() / "akte" / "brief.txt", "Schriftsatz");
    fs::create_symlink(dir.path() / "akte" / "brief.txt", dir.path() / "link");
    struct Case {
        const char* what;
        fs::path path;
        Reading how;
        int error;  // 0: it opens
    };
    // The two link rows name the same path: Plain follows the link to the file, while NoLinks
    // makes the open fail with ELOOP.
    const Case cases[] = {
        {"a folder as a folder", dir.path() / "akte", Reading::Folder, 0},
        {"a file as a folder", dir.path() / "akte" / "brief.txt", Reading::Folder, ENOTDIR},
        {"through a link", dir.path() / "link", Reading::Plain, 0},
        {"through a link, refused", dir.path() / "link", Reading::NoLinks | Reading::NoWait, ELOOP},
        {"a place only", dir.path() / "akte", Reading::PlaceOnly | Reading::Folder, 0},
        {"nothing there", dir.path() / "missing", Reading::Plain, ENOENT},
    };
    for (const Case& c : cases) {
        // A successful call need not reset errno, so it is cleared to keep an earlier row's error
        // from being taken for this one's.
        errno = 0;
        const Fd fd = open_to_read(c.path, c.how);
        EXPECT_EQ(static_cast<bool>(fd), c.error == 0) << c.what;
        if (c.error != 0) {
            EXPECT_EQ(errno, c.error) << c.what;
        }
    }
    const Fd folder = open_to_read(dir.path() / "akte", Reading::Folder);
    ASSERT_TRUE(folder);
    // The name is looked up from the open folder, not from the working directory, where no such
    // file is expected.
    EXPECT_TRUE(open_to_read_at(folder.get(), "brief.txt", Reading::NoLinks));
}

TEST(ReadOpen, APathBeneathAFolderStaysInIt) {
    const testing::TempDir dir;
    testing::write_file(dir.path() / "root" / "akte" / "brief.txt", "Schriftsatz");
    testing::write_file(dir.path() / "outside.txt", "not below");
    // The target is relative to the link's own folder, so it leads to root/akte and never leaves
    // root. That is why Inside lets it through and only NoLinks refuses it.
    fs::create_symlink("akte", dir.path() / "root" / "link");
    // PlaceOnly is enough here, as this descriptor only serves as the starting point for the opens
    // below it.
    const Fd root = open_to_read(dir.path() / "root", Reading::Folder | Reading::PlaceOnly);
    ASSERT_TRUE(root);
    const auto opens = [&](const fs::path& below, Beneath rules) {
        return static_cast<bool>(open_beneath_to_read(root.get(), below, Reading::Plain, rules));
    };
    // errno is looked at only when the open failed. This probe has to come first: without the
    // system call every open fails, and the two expected refusals would then hold for the wrong
    // reason.
    const bool has_openat2 = opens("akte/brief.txt", Beneath::Inside) || errno != ENOSYS;
    if (!has_openat2) GTEST_SKIP() << "this kernel has no openat2";
    EXPECT_TRUE(opens("akte/brief.txt", Beneath::Inside));
    // The file does exist one level above root, so the refusal comes from the rule and not from a
    // missing file.
    EXPECT_FALSE(opens("../outside.txt", Beneath::Inside));
    EXPECT_TRUE(opens("link/brief.txt", Beneath::Inside));
    EXPECT_FALSE(opens("link/brief.txt", Beneath::NoLinks));
}

}  // namespace
}  // namespace tavrins::platform
