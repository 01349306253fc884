/*
 * Tests how the data root is chosen from the environment, what random hex strings look like, and
 * how a data folder is made private to its owner. The environment belongs to the whole process, so
 * each case changes it through a scope object that puts the former values back. The folder tests
 * work on real folders in a temporary directory: they set known modes, call keep_private, and then
 * compare both the path it returns and the modes left on the disk.
 */
#include "tavrins/platform/data_folder.hpp"
#include "tavrins/platform/random.hpp"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "tavrins/testing/temp_dir.hpp"

namespace tavrins::platform {
namespace {

// Sets an environment variable for the life of the scope.
class ScopedEnv {
public:
    // A null value unsets the variable, which is not the same as setting it to an empty string.
    // The old value is copied before the change, because setenv may invalidate what getenv
    // returned. Only the pointer to the name is kept, so the name must outlive the object; the
    // tests pass literals.
    ScopedEnv(const char* name, const char* value) : name_(name) {
        if (const char* old = std::getenv(name)) old_ = old;
        if (value)
            setenv(name, value, 1);
        else
            unsetenv(name);
    }
    // A variable that was not set before is removed again, not left behind as an empty one.
    ~ScopedEnv() {
        if (old_)
            setenv(name_, old_->c_str(), 1);
        else
            unsetenv(name_);
    }

private:
    const char* name_;
    std::optional<std::string> old_;
};

// In xdg and home a nullptr means the variable is not set, while "" means it is set but empty; the
// table tries both.
struct DataRootCase {
    const char* xdg;
    const char* home;
    const char* expected;  // nullptr: "unknown path"
};

class UserDataRoot : public ::testing::TestWithParam<DataRootCase> {};

TEST_P(UserDataRoot, FollowsTheXdgRules) {
    // Both variables are set in every case, so the result does not depend on the environment the
    // tests run in.
    ScopedEnv xdg("XDG_DATA_HOME", GetParam().xdg);
    ScopedEnv home("HOME", GetParam().home);
    auto root = user_data_root();
    if (GetParam().expected == nullptr) {
        ASSERT_FALSE(root.has_value());
        EXPECT_EQ(root.error().kind, PlatformError::Kind::UnknownPath);
        EXPECT_EQ(root.error().text(), "unknown path");
    } else {
        ASSERT_TRUE(root.has_value());
        EXPECT_EQ(root->string(), GetParam().expected);
    }
}

// An absolute XDG path wins over HOME. A relative one is passed over as if it were not set, so
// "relative" with /home/u gives /home/u/.local/share. With both empty or both unset there is no
// root to name.
INSTANTIATE_TEST_SUITE_P(Table, UserDataRoot,
                         ::testing::Values(DataRootCase{"/x/data", "/home/u", "/x/data"},
                                           DataRootCase{"relative", "/home/u", "/home/u/.local/share"},
                                           DataRootCase{nullptr, "/home/u", "/home/u/.local/share"},
                                           DataRootCase{"", "", nullptr}, DataRootCase{nullptr, nullptr, nullptr}));

TEST(RandomHex, HasTheLengthAndDiffers) {
    const auto a = random_hex(32);
    ASSERT_TRUE(a.has_value());
    // The argument counts bytes, and each byte gives two digits: 32 become 64.
    EXPECT_EQ(a->size(), 64u);
    EXPECT_EQ(a->find_first_not_of("0123456789abcdef"), std::string::npos);
    EXPECT_NE(*a, random_hex(32).value());
}

TEST(KeepPrivate, MakesTheFolderOwnerOnlyAndLeavesWhatLiesInItAsItIs) {
    namespace fs = std::filesystem;
    testing::TempDir dir;
    const auto data = dir.path() / "data";
    fs::create_directories(data / "workspace-store" / "runs");
    std::ofstream(data / "workspace-store" / "store.sqlite") << "x";
    std::ofstream(data / "workspace-store" / "runs" / "run.sh") << "x";
    // Modes are set by hand, since those given at creation depend on the umask. None of the three
    // is 0700, so a change that ran down the tree would show in the last loop.
    const std::pair<fs::path, unsigned> inside[] = {{data / "workspace-store", 0775},
                                                    {data / "workspace-store" / "store.sqlite", 0644},
                                                    {data / "workspace-store" / "runs" / "run.sh", 0755}};
    fs::permissions(data, static_cast<fs::perms>(0755));
    for (const auto& [path, mode] : inside) fs::permissions(path, static_cast<fs::perms>(mode));

    EXPECT_EQ(keep_private(data), fs::canonical(data));
    // Neither "new" nor "data" exists yet: a missing folder is created along with its parent, and
    // is private as well.
    EXPECT_TRUE(keep_private(dir.path() / "new" / "data").has_value());
    EXPECT_EQ(static_cast<unsigned>(fs::status(data).permissions()), 0700u);
    EXPECT_EQ(static_cast<unsigned>(fs::status(dir.path() / "new" / "data").permissions()), 0700u);
    for (const auto& [path, mode] : inside)
        EXPECT_EQ(static_cast<unsigned>(fs::status(path).permissions()), mode) << path;
}

// A folder in `dir` that everybody may read, named in canonical form.
std::filesystem::path readable_folder(const testing::TempDir& dir, const char* name) {
    // The canonical form lets the result be compared directly with the path keep_private returns,
    // even if the temporary directory is itself reached through a link.
    const auto folder = std::filesystem::canonical(dir.path()) / name;
    std::filesystem::create_directories(folder);
    std::filesystem::permissions(folder, static_cast<std::filesystem::perms>(0755));
    return folder;
}

// Data written through a link lies in the folder the link leads to, so that
// folder is the one made private.
TEST(KeepPrivate, FollowsALinkAndNarrowsTheFolderItLeadsTo) {
    namespace fs = std::filesystem;
    testing::TempDir dir;
    const auto target = readable_folder(dir, "elsewhere");
    fs::create_directory_symlink(target, dir.path() / "data");
    // Two links in a row, twice to data to elsewhere, so stopping after the first would return the
    // wrong path.
    fs::create_directory_symlink(dir.path() / "data", dir.path() / "twice");
    std::ofstream(dir.path() / "file") << "x";
    fs::create_directory_symlink(dir.path() / "missing", dir.path() / "dangling");

    EXPECT_EQ(keep_private(dir.path() / "twice"), target);
    EXPECT_EQ(static_cast<unsigned>(fs::status(target).permissions()), 0700u);
    // symlink_status looks at the link itself, so this shows that the link was kept and not
    // replaced by a folder.
    EXPECT_TRUE(fs::is_symlink(fs::symlink_status(dir.path() / "data")));
    for (const char* name : {"file", "dangling"}) {
        const auto kept = keep_private(dir.path() / name);
        ASSERT_FALSE(kept.has_value()) << name;
        EXPECT_EQ(kept.error().kind, PrivateFolderError::Kind::Unavailable) << name;
    }
    // The failed call must not have created the folder that the dangling link names.
    EXPECT_FALSE(fs::exists(dir.path() / "missing"));
}

TEST(KeepPrivate, RefusesAnotherUsersFolderUntouched) {
    namespace fs = std::filesystem;
    testing::TempDir dir;
    const auto foreign = readable_folder(dir, "foreign");
    // Giving a folder away takes privileges an ordinary user lacks; without them the test is
    // skipped.
    if (::chown(foreign.c_str(), 65534, 65534) != 0) GTEST_SKIP() << "cannot give a folder to another user here";
    fs::create_directory_symlink(foreign, dir.path() / "linked");

    for (const auto& given : {foreign, dir.path() / "linked"}) {
        const auto kept = keep_private(given);
        ASSERT_FALSE(kept.has_value()) << given;
        // The error names the folder the link leads to, not the link, so both ways of giving it
        // yield the same error.
        EXPECT_EQ(kept.error(), (PrivateFolderError{PrivateFolderError::Kind::ForeignOwner, foreign, {}, 65534}));
        EXPECT_TRUE(kept.error().text().starts_with("the data folder " + foreign.string() +
                                                    " belongs to another user (uid 65534)"))
            << kept.error().text();
    }
    EXPECT_EQ(static_cast<unsigned>(fs::status(foreign).permissions()), 0755u);
}

}  // namespace
}  // namespace tavrins::platform
