// The removal of a replaced tree with a file system mounted inside it: the
// mount's content is another file system's, and stays. A real mount needs
// the right to mount, so the test skips where it is not given.

#include "tavrins/versioning/tree_removal.hpp"

#include <sys/mount.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include <gtest/gtest.h>

#include "tavrins/testing/files.hpp"
#include "tavrins/testing/temp_dir.hpp"

namespace tavrins::versioning {
namespace {

namespace fs = std::filesystem;
using testing::read_file;
using testing::TempDir;
using testing::write_file;

// A tmpfs mounted at a folder for the test's length.
class MountedFolder {
public:
    explicit MountedFolder(const fs::path& at) : at_(at) {
        fs::create_directories(at_);
        mounted_ = ::mount("tavrins-test", at_.c_str(), "tmpfs", 0, "size=1m") == 0;
        error_ = errno;
    }
    ~MountedFolder() {
        if (mounted_) ::umount2(at_.c_str(), MNT_DETACH);
    }
    MountedFolder(const MountedFolder&) = delete;
    MountedFolder& operator=(const MountedFolder&) = delete;

    [[nodiscard]] bool mounted() const { return mounted_; }
    [[nodiscard]] int error() const { return error_; }

private:
    fs::path at_;
    bool mounted_ = false;
    int error_ = 0;
};

TEST(TreeRemovalTest, AFileSystemMountedInsideTheTreeKeepsItsContent) {
    const TempDir tmp;
    const fs::path tree = tmp.path() / "restore-replaced-0001";
    write_file(tree / "letter.txt", "ours");
    write_file(tree / "deep" / "notes.txt", "ours too");
    const MountedFolder share(tree / "deep" / "share");
    if (!share.mounted()) GTEST_SKIP() << "no tmpfs mount here: " << std::strerror(share.error());
    write_file(tree / "deep" / "share" / "client.txt", "theirs");

    {
        TreeRemoval removal;
        removal.remove_later(tree);
        removal.wait_idle();
    }

    EXPECT_EQ(read_file(tree / "deep" / "share" / "client.txt"), "theirs");
    EXPECT_FALSE(fs::exists(tree / "letter.txt"));
    EXPECT_FALSE(fs::exists(tree / "deep" / "notes.txt"));
}

TEST(TreeRemovalTest, ATreeWithoutMountsGoesWhole) {
    const TempDir tmp;
    const fs::path tree = tmp.path() / "restore-replaced-0002";
    write_file(tree / "letter.txt", "ours");
    write_file(tree / "a" / "b" / "c.txt", "deep");
    fs::create_symlink(tmp.path(), tree / "a" / "outside");

    {
        TreeRemoval removal;
        removal.remove_later(tree);
        removal.wait_idle();
    }

    EXPECT_FALSE(fs::exists(tree));
    EXPECT_TRUE(fs::exists(tmp.path()));
}

}  // namespace
}  // namespace tavrins::versioning
